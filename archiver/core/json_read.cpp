// Reading JSON text: strict and browser-tolerant parses, lone surrogate
// escapes.
#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <cstring>

#include "json.hpp"
#include "json_events.hpp"

namespace tarvelo::json {

// Syntax errors come back through `ec` and leave as an error result carrying Boost's message, not
// as an exception.
result<boost::json::value> parse(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return error(ec.message());
  return value;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape `\uXXXX` at `at`, or -1 when none stands there.
long escapeAt(std::string_view text, std::size_t at) {
  // The length test comes first, so neither the indexing here nor the loop below reads past the
  // text's end. With the digits 00e9 the code grows 0, 0, 14, 14 * 16 + 9 = 233.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long code = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hexValue(text[k]);
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

}  // namespace

// `stringEnd` returns the place after a closing quote, so the next quote found always opens a
// string.
std::vector<std::size_t> loneSurrogates(std::string_view text) {
  std::vector<std::size_t> found;
  std::size_t i = 0;
  while (i < text.size()) {
    const void* open = std::memchr(text.data() + i, '"', text.size() - i);
    if (open == nullptr) break;
    // The second escape of a valid pair is no lone surrogate.
    std::size_t pairEnd = 0;
    i = stringEnd(text, static_cast<std::size_t>(static_cast<const char*>(open) - text.data()), true,
                  [&](std::size_t at) {
                    if (at < pairEnd) return;
                    const long code = escapeAt(text, at);
                    if (code >= 0xD800 && code <= 0xDBFF) {
                      const long next = escapeAt(text, at + 6);
                      if (next >= 0xDC00 && next <= 0xDFFF) {
                        pairEnd = at + 12;
                        return;
                      }
                      found.push_back(at);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                      found.push_back(at);
                    }
                  });
  }
  return found;
}

result<boost::json::value> parseTolerant(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::system::error_code ec;
  boost::json::value value;
  if (const auto lone = loneSurrogates(text); !lone.empty()) {
    // Only a member's own text comes here, never a whole body.
    std::string replaced(text);
    // Both escapes are six bytes long, so the later positions in `lone` stay right after each
    // replacement.
    for (const std::size_t at : lone) replaced.replace(at, 6, "\\ufffd");
    value = boost::json::parse(replaced, ec, {}, options);
  } else {
    value = boost::json::parse(text, ec, {}, options);
  }
  // Tested before the general case, so that text left after a complete value gets its own message.
  if (ec == boost::json::error::extra_data) return error("Dados extras");
  if (ec) return error(ec.message());
  return value;
}

}  // namespace tarvelo::json
