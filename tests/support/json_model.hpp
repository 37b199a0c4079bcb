#pragma once
// A plain model of how the program reads browser-written JSON, for tests
// and fuzzers to hold the program's event readers against: the whole text
// as a Boost.JSON value tree, after every lone surrogate escape is put as
// \ufffd by a character-by-character search of its own.

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::test {

// Where each lone surrogate escape inside a string of `text` begins.
inline std::vector<std::size_t> loneSurrogatesByModel(std::string_view text) {
  const auto unit = [&](std::size_t at) -> long {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    const std::string digits(text.substr(at + 2, 4));
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return -1;
    return std::stol(digits, nullptr, 16);
  };
  std::vector<std::size_t> found;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!inString) {
      inString = text[i] == '"';
      continue;
    }
    if (text[i] == '"') {
      inString = false;
    } else if (text[i] == '\\') {
      const long code = unit(i);
      if (code >= 0xD800 && code <= 0xDBFF && unit(i + 6) >= 0xDC00 && unit(i + 6) <= 0xDFFF) {
        i += 11;  // a pair
        continue;
      }
      if (code >= 0xD800 && code <= 0xDFFF) found.push_back(i);
      ++i;  // the escaped character
    }
  }
  return found;
}

// The value tree of `text`, nested up to 1000 levels, lone surrogates read
// as U+FFFD; none when the text is no JSON.
inline std::optional<boost::json::value> parseByModel(std::string_view text) {
  std::string replaced(text);
  for (const std::size_t at : loneSurrogatesByModel(text)) replaced.replace(at, 6, "\\ufffd");
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(replaced, ec, {}, options);
  if (ec) return std::nullopt;
  return value;
}

// archives.json's entries, quote number to folder.
using indexEntries = std::map<std::string, std::string>;

// The index's entries as a plain JSON reader reads them: null as an empty
// path, of a repeated name the last; none for a text that is no JSON
// object of strings and nulls.
inline std::optional<indexEntries> indexByModel(std::string_view text) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  indexEntries entries;
  for (const auto& [name, folder] : value.as_object()) {
    if (!folder.is_string() && !folder.is_null()) return std::nullopt;
    entries[std::string(name)] = folder.is_string() ? std::string(folder.as_string()) : std::string();
  }
  return entries;
}

}  // namespace tarvelo::test
