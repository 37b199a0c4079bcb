// The editable copy's header check. The input is the quote number, a line
// break, then the editable copy. The check is held against a model of its
// rule on the events of Boost.JSON's parser, and white space around the
// copy must never change the answer, nor reading the copy with the archive
// body that brings it.
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive_request.hpp"
#include "json.hpp"
#include "json_model.hpp"
#include "quote_header.hpp"
#include "text.hpp"

namespace {

// The header record by the rule of every record, as Boost.JSON's parser
// reports the copy's members in their order: a member named `type` in any
// case sets the type (a string; null empties it), one named `quote` sets
// the number anew from its own `number` members (an object; null empties
// it), and a member of the wrong JSON type fails. Everything else is
// passed over.
struct headerModel {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  int depth = 0;           // of the value being read: 1 is a member of the copy
  std::string key, parts;  // the last name; a string arriving in parts
  bool inQuote = false;    // inside a `quote` object
  std::string type, number;
  bool failed = false;

  static bool named(std::string_view a, std::string_view b) { return tarvelo::equalFoldAscii(a, b); }
  // A scalar value (a string, null, a number or a boolean) at the place of
  // `type`, `quote` or a quote's `number`.
  void value(bool isNull, bool isString, std::string_view text = {}) {
    std::string* field = nullptr;
    if (depth == 1 && named(key, "type")) field = &type;
    if (depth == 2 && inQuote && named(key, "number")) field = &number;
    if (depth == 1 && named(key, "quote")) {
      if (isNull)
        number.clear();
      else
        failed = true;
      return;
    }
    if (field == nullptr) return;
    if (isNull)
      field->clear();
    else if (isString)
      *field = text;
    else
      failed = true;
  }
  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    if (depth == 1 && named(key, "type")) failed = true;
    if (depth == 1 && named(key, "quote")) {
      number.clear();
      inQuote = true;
    }
    if (depth == 2 && inQuote && named(key, "number")) failed = true;
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth;
    if (depth == 1) inQuote = false;
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    if ((depth == 1 && (named(key, "type") || named(key, "quote"))) || (depth == 2 && inQuote && named(key, "number")))
      failed = true;
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    --depth;
    key.clear();
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    parts.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    key = parts + std::string(s);
    parts.clear();
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    parts.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    value(false, true, parts + std::string(s));
    parts.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) {
    return value(false, false), true;
  }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) {
    return value(false, false), true;
  }
  bool on_double(double, boost::json::string_view, boost::system::error_code&) { return value(false, false), true; }
  bool on_bool(bool, boost::system::error_code&) { return value(false, false), true; }
  bool on_null(boost::system::error_code&) { return value(true, false), true; }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return false; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return false; }
};

bool matchesByModel(std::string_view quote, std::string_view number) {
  if (quote.size() > tarvelo::maxQuoteBytes) return false;
  // A lone surrogate escape reads as U+FFFD, which the parser would refuse.
  std::string text(quote);
  for (const std::size_t at : tarvelo::test::loneSurrogatesByModel(quote)) text.replace(at, 6, "\\ufffd");
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  // The copy null is a record without members; any other non-object fails.
  if (text[first] != '{' && text.compare(first, 4, "null") != 0) return false;
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::json::basic_parser<headerModel> parser(options);
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || used != text.size()) return false;
  const headerModel& m = parser.handler();
  return !m.failed && m.type == "tarvelo-estimate" && m.number == number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  const std::string_view number = input.substr(0, split);
  const std::string_view quote = input.substr(split + 1);
  const bool matches = tarvelo::quoteHeaderMatches(quote, number);
  if (matchesByModel(quote, number) != matches) std::abort();
  // Far below the size limit, so that the variants stay on the same side of it.
  if (quote.size() > 1024 * 1024) return 0;
  if (matches != tarvelo::quoteHeaderMatches(" \r\n\t" + std::string(quote) + "\n ", number)) std::abort();
  // Read with the body that brings it, a copy that is JSON gives the same
  // header. (A copy that is not may still close a body that is.)
  if (!tarvelo::test::parseByModel(quote)) return 0;
  const auto request = tarvelo::decodeArchiveRequest(tarvelo::bodyString("{\"quote\":" + std::string(quote) + "}"));
  // Only a copy nested 1,000 levels, as deep as any text may go, makes
  // the body that holds it too deep.
  if (!request) {
    if (quote.size() < 1000) std::abort();
    return 0;
  }
  if (request->Header->matches(number) != matches) std::abort();
  return 0;
}
