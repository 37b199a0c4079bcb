/*
 * Fills the first placeholder of a message template.
 */
#include "error.hpp"

namespace tarvelo {

std::string formatMessage(std::string_view message, std::string_view detail) {
  // Comparing i + 1 keeps an empty message from wrapping size() - 1.
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    if (message[i] == '%' && (message[i + 1] == 'w' || message[i + 1] == 's')) {
      std::string out(message.substr(0, i));
      out += detail;
      out += message.substr(i + 2);
      return out;
    }
  }
  return std::string(message);
}

}  // namespace tarvelo
