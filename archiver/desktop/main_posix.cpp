// The Linux entry point: runs the mode of the first argument and shows any
// error that ends it. The exit code is 0 in every case, as on Windows.
#include <string>
#include <vector>

#include "modes.hpp"
#include "system.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto ran = tarvelo::desktop::run(arguments); !ran) tarvelo::notify(ran.error().message());
  return 0;
}
