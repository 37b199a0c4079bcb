#pragma once
// Reading JSON text without building a document tree: Boost.JSON's parser
// reporting events to a handler, and the one scan of a string's extent.
// The record reader, the index reader and the lone-surrogate search all
// read through here.

#include <boost/json/basic_parser_impl.hpp>
#include <cstring>
#include <string_view>
#include <utility>

#include "json.hpp"

namespace tarvelo::json {

// A handler that accepts every JSON value and keeps nothing, with no size
// limits beyond those of the text itself; comments are refused. A reader
// extends it and hides the events it acts on.
struct handlerBase {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Fails the parse from inside an event.
  static bool refuse(boost::system::error_code& ec) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return false;
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_key_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_key(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_string_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_double(double, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_bool(bool, boost::system::error_code&) { return true; }
  bool on_null(boost::system::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return false; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return false; }
};

// What a lone surrogate escape does in parseEvents.
enum class loneSurrogate { refused, readAsReplacement };

// Parses all of `text` as one JSON value, nested up to 1000 levels,
// reporting its events to `handler`, which is moved in and back out. False
// when the text is no JSON value, holds anything but white space after it,
// or an event refused it. With readAsReplacement, a lone surrogate escape
// (a browser's string cut inside an emoji) reads as \ufffd: the parser is
// given the text in pieces with that escape in its place, and nothing of
// the text is copied. A caller that knows the text holds no backslash
// passes refused and spares the search.
template <class Handler>
bool parseEvents(std::string_view text, Handler& handler, loneSurrogate lone = loneSurrogate::refused) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::json::basic_parser<Handler> parser(options, std::move(handler));
  boost::system::error_code ec;
  const auto feed = [&](std::string_view piece, bool more) {
    return parser.write_some(more, piece.data(), piece.size(), ec) == piece.size() && !ec;
  };
  bool ok = true;
  std::size_t from = 0;
  if (lone == loneSurrogate::readAsReplacement) {
    for (const std::size_t at : loneSurrogates(text)) {
      if (!(ok = feed(text.substr(from, at - from), true) && feed("\\ufffd", true))) break;
      from = at + 6;
    }
  }
  ok = ok && feed(text.substr(from), false);
  handler = std::move(parser.handler());
  return ok;
}

// Where the string whose opening quote stands at `open` ends: the place
// after its closing quote, or the text's end when it has none. Calls
// `onEscape(at)` for each backslash inside, and goes on after the
// character it escapes; a text known to hold no backslash (`escapes`
// false) is not searched for one. Long strings (a PDF in Base64) hold no
// quote or backslash, so the scan jumps from one to the next.
template <class OnEscape>
std::size_t stringEnd(std::string_view text, std::size_t open, bool escapes, OnEscape onEscape) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  while (i < n) {
    const void* quote = std::memchr(base + i, '"', n - i);
    const std::size_t close = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - base) : n;
    const void* slash = escapes ? std::memchr(base + i, '\\', close - i) : nullptr;
    if (slash == nullptr) return close == n ? n : close + 1;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(slash) - base);
    onEscape(at);
    i = at + 2;
  }
  return n;
}

}  // namespace tarvelo::json
