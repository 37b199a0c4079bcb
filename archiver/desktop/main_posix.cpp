// The Linux entry point. The program's modes are wired in here as they land;
// for now it only proves that the program links against the library.
int main() { return 0; }
