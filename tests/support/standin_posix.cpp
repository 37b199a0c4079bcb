/*
 * Passes the arguments to recordStart unchanged and exits with its result.
 */
#include "standin.hpp"

int main(int argc, char** argv) { return tarvelo::test::recordStart(std::vector<std::string>(argv, argv + argc)); }
