#pragma once
// Reading JSON text without building a document tree: Boost.JSON's parser
// reporting events to a handler, fed in pieces; the one scan of a string's
// extent; and the walk over an object's top-level members. The record
// reader, the index reader, the archive body and the lone-surrogate search
// all read through here, and every scan here moves forward only.

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "json.hpp"
#include "text.hpp"

namespace tarvelo::json {

// How deep any JSON text the program reads may nest. The panel's editable
// copy nests as its quote does; Boost.JSON's own default of 32 is too few.
inline constexpr std::size_t maxDepth = 1000;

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

// Appends `part` to `text`, keeping no more than `cap` + 1 bytes: a text
// cut so still differs from every text of `cap` bytes or fewer, and a
// name or value that only needs comparing costs no more memory however long
// it is.
inline void appendCapped(std::string& text, std::string_view part, std::size_t cap) {
  if (text.size() > cap) return;
  text.append(part.substr(0, cap + 1 - text.size()));
}

// Boost.JSON's parser over one JSON value given in pieces, however split,
// nested up to maxDepth levels; each piece is read once and never kept.
// After a failure every call fails.
template <class Handler>
class eventParser {
 public:
  explicit eventParser(Handler handler) : parser_(options(), std::move(handler)) {}

  // The next piece of the text; more follows.
  bool write(std::string_view piece) { return feed(piece, true); }
  // U+FFFD, in place of a lone surrogate escape (a browser's string cut
  // inside an emoji), which Boost.JSON refuses.
  bool writeReplacement() { return feed("\\ufffd", true); }
  // The last piece: true when all of it was one JSON value, with nothing
  // but white space after it, and no event refused it.
  bool finish(std::string_view last) { return feed(last, false); }

  Handler& handler() { return parser_.handler(); }

 private:
  static boost::json::parse_options options() {
    boost::json::parse_options o;
    o.max_depth = maxDepth;
    return o;
  }
  bool feed(std::string_view piece, bool more) {
    if (ok_) ok_ = parser_.write_some(more, piece.data(), piece.size(), ec_) == piece.size() && !ec_;
    return ok_;
  }

  boost::json::basic_parser<Handler> parser_;
  boost::system::error_code ec_;
  bool ok_ = true;
};

// Where the string whose opening quote stands at `open` ends: the place
// after its closing quote, or the text's end when it has none. Calls
// `onEscape(at)` for each backslash inside, and goes on after the
// character it escapes. The scan jumps from one quote or backslash to the
// next, and the closing quote is looked for again only when an escape took
// the one found, so a string with many escapes costs one pass, not one per
// escape.
template <class OnEscape>
std::size_t stringEnd(std::string_view text, std::size_t open, OnEscape onEscape) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  const auto find = [&](char c, std::size_t from, std::size_t to) {
    const void* at = std::memchr(base + from, c, to - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - base) : to;
  };
  std::size_t i = open + 1;
  if (i >= n) return n;
  std::size_t close = find('"', i, n);
  for (;;) {
    const std::size_t slash = find('\\', i, close);
    if (slash == close) return close == n ? n : close + 1;
    onEscape(slash);
    i = slash + 2;
    if (i > n) return n;
    if (i > close) close = find('"', i, n);
  }
}

namespace detail {

// The code unit of the escape `\uXXXX` at `at`, or -1 when none stands there.
inline long escapeAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long code = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hexValue(static_cast<unsigned char>(text[k]));
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

}  // namespace detail

// stringEnd for the string opening at `open`, calling `onLone(at)` for
// each lone surrogate escape inside it, in order; each is six bytes, as
// "\ufffd" is. The second escape of a valid pair is no lone surrogate.
template <class OnLone>
std::size_t scanString(std::string_view text, std::size_t open, OnLone&& onLone) {
  std::size_t pairEnd = 0;
  return stringEnd(text, open, [&](std::size_t at) {
    if (at < pairEnd) return;
    const long code = detail::escapeAt(text, at);
    if (code >= 0xD800 && code <= 0xDBFF) {
      const long next = detail::escapeAt(text, at + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        pairEnd = at + 12;
        return;
      }
      onLone(at);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      onLone(at);
    }
  });
}

// Calls `onLone(at)` for each lone surrogate escape inside a string of
// `text`, in order.
template <class OnLone>
void forEachLoneSurrogate(std::string_view text, OnLone&& onLone) {
  std::size_t i = 0;
  while (i < text.size()) {
    const void* open = std::memchr(text.data() + i, '"', text.size() - i);
    if (open == nullptr) return;
    i = scanString(text, static_cast<std::size_t>(static_cast<const char*>(open) - text.data()), onLone);
  }
}

// What a lone surrogate escape does in parseEvents.
enum class loneSurrogate { refused, readAsReplacement };

// Parses all of `text` as one JSON value, reporting its events to
// `handler`, which is moved in and back out. False when the text is no JSON
// value, holds anything but white space after it, or an event refused it.
// With readAsReplacement, a lone surrogate escape reads as \ufffd: the
// parser is given the text in pieces with that escape in its place, and
// nothing of the text is copied. A caller that knows the text holds no
// backslash passes refused and spares the search.
template <class Handler>
bool parseEvents(std::string_view text, Handler& handler, loneSurrogate lone = loneSurrogate::refused) {
  eventParser<Handler> parser(std::move(handler));
  bool ok = true;
  std::size_t from = 0;
  if (lone == loneSurrogate::readAsReplacement) {
    forEachLoneSurrogate(text, [&](std::size_t at) {
      ok = ok && parser.write(text.substr(from, at - from)) && parser.writeReplacement();
      from = at + 6;
    });
  }
  ok = ok && parser.finish(text.substr(from));
  handler = std::move(parser.handler());
  return ok;
}

// From this length on a string counts as long: a reader that needs no
// more of it than that it is valid may take it from the walk (longString
// below) and give the parser a shorter one in its place.
inline constexpr std::size_t longString = 1024;

// What one scan of a string found: where it ends (as stringEnd says),
// whether it is a valid JSON string, a lone surrogate escape aside, and
// whether it holds any surrogate escape at all.
struct stringCheck {
  std::size_t end;
  bool valid;
  bool surrogates;
};

// Checks the string whose opening quote stands at `open` as a JSON reader
// does: no raw control character, every escape one of JSON's, and valid
// UTF-8 (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF).
// Eight bytes at a time, up to the first that needs a look.
inline stringCheck checkString(std::string_view text, std::size_t open) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const auto continuation = [&](std::size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
  bool surrogates = false;
  std::size_t i = open + 1;
  for (;;) {
    if (i >= n) return {n, false, surrogates};
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // A plain byte: the run it begins is passed over whole.
      ++i;
      while (n - i >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        // A quote, a backslash, a control character or a byte of a sequence;
        // the lowest byte marked is the first such (a borrow marks only
        // bytes above a true one).
        const std::uint64_t special =
            (zeroByte(x ^ (ones * '"')) | zeroByte(x ^ (ones * '\\')) | ((x - ones * 0x20) & ~x) | x) & highs;
        if (special != 0) {
          i += static_cast<std::size_t>(__builtin_ctzll(special)) / 8;
          break;
        }
        i += 8;
      }
      continue;
    }
    if (c == '"') return {i + 1, true, surrogates};
    if (c < 0x20) return {i + 1, false, surrogates};
    if (c == '\\') {
      if (i + 1 >= n) return {n, false, surrogates};
      const unsigned char e = p[i + 1];
      if (e == 'u') {
        if (n - i < 6) return {n, false, surrogates};
        for (std::size_t k = i + 2; k < i + 6; ++k) {
          if (hexValue(p[k]) < 0) return {k, false, surrogates};
        }
        surrogates = surrogates || ((p[i + 2] | 0x20) == 'd' && hexValue(p[i + 3]) >= 8);
        i += 6;
        continue;
      }
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          i += 2;
          continue;
        default:
          return {i + 2, false, surrogates};
      }
    }
    // A sequence of two to four bytes, by the table of well-formed UTF-8.
    std::size_t length = 0;
    bool second = false;
    const unsigned char b = i + 1 < n ? p[i + 1] : 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, second = (b & 0xC0) == 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      second = c == 0xE0 ? (b >= 0xA0 && b <= 0xBF) : c == 0xED ? (b >= 0x80 && b <= 0x9F) : (b & 0xC0) == 0x80;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      second = c == 0xF0 ? (b >= 0x90 && b <= 0xBF) : c == 0xF4 ? (b >= 0x80 && b <= 0x8F) : (b & 0xC0) == 0x80;
    }
    if (length == 0 || !second || i + length > n) return {i + 1, false, surrogates};
    for (std::size_t k = i + 2; k < i + length; ++k) {
      if (!continuation(k)) return {k, false, surrogates};
    }
    i += length;
  }
}

// JSON's white space, and the place after the run of it that begins at `i`.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

namespace detail {

// Walks the string at `open` for walkMembers: a long valid one is offered
// to the visitor whole; the lone surrogates of any other are reported.
template <class Visitor>
std::size_t walkString(std::string_view text, std::size_t open, Visitor& visit) {
  const auto onLone = [&](std::size_t at) { visit.loneSurrogate(at); };
  const stringCheck check = checkString(text, open);
  if (!check.valid) return scanString(text, open, onLone);
  if (check.end - open >= longString && visit.longString(open, check.end)) return check.end;
  if (check.surrogates) scanString(text, open, onLone);
  return check.end;
}

// Where the value that begins at `i` ends, for valid JSON; for any other
// text some place after `i`, or the text's end.
template <class Visitor>
std::size_t valueEnd(std::string_view text, std::size_t i, Visitor& visit) {
  const std::size_t n = text.size();
  if (i >= n) return n;
  const char first = text[i];
  if (first == '"') return walkString(text, i, visit);
  if (first != '{' && first != '[') {
    while (i < n && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
  }
  // Between strings only brackets matter: a quote of many items is mostly
  // numbers, commas and short strings.
  std::size_t depth = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      i = walkString(text, i, visit);
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i;
    }
  }
  return n;
}

}  // namespace detail

// Walks the members of the object that `text` holds, without checking
// it: `visit.member(from, to)` for the extent of a member's name,
// `visit.valueAt(from)` where its value begins, `visit.loneSurrogate(at)`
// for each lone surrogate escape in a name or value, and then
// `visit.value(from, to)` for the extent of the member's value; all in the
// text's order, until the text ends or `member` or `value` returns false.
// A visitor that reads a value itself returns from valueAt where it ended,
// and the walk goes on from there; 0 lets the walk find the end. A long
// valid string inside a value is offered to `visit.longString(from, to)`
// first: true takes it whole, and its lone surrogates are not reported.
// For valid JSON the extents are exact; for any other text the walk stops
// somewhere, and every call still names places in order and inside the
// text. A text that is no object has no members.
template <class Visitor>
void walkMembers(std::string_view text, Visitor& visit) {
  const std::size_t n = text.size();
  const auto onLone = [&](std::size_t at) { visit.loneSurrogate(at); };
  std::size_t i = skipSpace(text, 0);
  if (i >= n || text[i] != '{') return;
  i = skipSpace(text, i + 1);
  while (i < n && text[i] == '"') {
    const std::size_t nameEnd = scanString(text, i, onLone);
    if (!visit.member(i, nameEnd)) return;
    i = skipSpace(text, nameEnd);
    if (i >= n || text[i] != ':') return;
    const std::size_t from = skipSpace(text, i + 1);
    const std::size_t read = visit.valueAt(from);
    const std::size_t to = read != 0 ? std::min(read, n) : detail::valueEnd(text, from, visit);
    if (!visit.value(from, to)) return;
    i = skipSpace(text, to);
    if (i >= n || text[i] != ',') return;
    i = skipSpace(text, i + 1);
  }
}

}  // namespace tarvelo::json
