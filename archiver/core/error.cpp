/*
 * Builds message texts and sorts Windows error codes into the kinds that callers branch on.
 */
#include "error.hpp"

namespace tarvelo {

std::string formatMessage(std::string_view message, std::string_view detail) {
  // The bound adds to i because size() - 1 would wrap around for an empty message.
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    if (message[i] == '%' && (message[i + 1] == 'w' || message[i + 1] == 's')) {
      std::string out(message.substr(0, i));
      out += detail;
      // Skips the marker's two characters; a marker inside `detail` stays as text.
      out += message.substr(i + 2);
      return out;
    }
  }
  return std::string(message);
}

errorKind windowsErrorKind(unsigned long code) {
  switch (code) {
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 53:  // ERROR_BAD_NETPATH
      return errorKind::notFound;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return errorKind::alreadyExists;
    default:
      return errorKind::other;
  }
}

}  // namespace tarvelo
