#pragma once
// The configuration file: the link token and the archive root.
//
// config.json holds one object, written as exactly four lines:
//   {
//     "token": "<43 characters>",
//     "root": "<absolute path>"
//   }
// with no line break after the closing brace.

#include <string>
#include <string_view>

#include "error.hpp"
#include "fs.hpp"

namespace tarvelo {

struct config {
  std::string Token;  // the link code; exactly 43 characters
  std::string Root;   // the archive root; an absolute path
};

inline constexpr std::size_t tokenLength = 43;
inline constexpr std::string_view invalidConfigMessage = "Configuração inválida; não foi alterada.";

// A fresh token: 32 bytes of the OS's secure random source, URL-safe Base64
// without padding.
result<std::string> newToken();

// Reads the configuration at `path`. When no file exists, creates one with a
// new token and `defaultRoot` and returns it. An existing file that does not
// parse, whose token is not 43 bytes or whose root is not absolute gives
// invalidConfigMessage and is left exactly as it was: an existing file is
// never repaired or replaced. Other read errors are returned unchanged.
// REQUIRES: no other writer of `path` runs (it is called once, at start).
result<config> loadConfig(fileSystem& fs, const std::string& path, const std::string& defaultRoot);

// Creates the folder of `path` with its parents (0700) and writes both fields
// through atomicWrite; on failure the previous file stays as it was.
// REQUIRES: callers serialise writers (at start, or holding the work turn).
outcome saveConfig(fileSystem& fs, const std::string& path, const std::string& token, const std::string& root);

// The file's exact text for these fields.
std::string configText(const std::string& token, const std::string& root);

}  // namespace tarvelo
