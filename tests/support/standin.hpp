#pragma once
// A stand-in for the programs that the companion starts (a browser opener,
// a file manager, PowerShell, the command interpreter's helpers): it appends
// its name and arguments to the file named by TARVELO_STANDIN_LOG, one line
// per start with fields separated by a tab, and ends with the code in
// TARVELO_STANDIN_EXIT (0 by default). Arguments arrive as UTF-8.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvelo::test {

inline int recordStart(const std::vector<std::string>& argv) {
  const char* log = std::getenv("TARVELO_STANDIN_LOG");
  if (log != nullptr && *log != '\0') {
    if (std::FILE* out = std::fopen(log, "ab")) {
      std::string name = argv.empty() ? std::string() : argv[0];
      const auto slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name.erase(0, slash + 1);
      std::string line = name;
      for (std::size_t i = 1; i < argv.size(); ++i) line += "\t" + argv[i];
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
      std::fclose(out);
    }
  }
  const char* code = std::getenv("TARVELO_STANDIN_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}

}  // namespace tarvelo::test
