#include "json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvelo::json {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out.push_back(hexDigits[(code >> 12) & 0xF]);
  out.push_back(hexDigits[(code >> 8) & 0xF]);
  out.push_back(hexDigits[(code >> 4) & 0xF]);
  out.push_back(hexDigits[code & 0xF]);
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it
// does not begin one (overlong forms, surrogates and values past U+10FFFF
// are invalid).
std::size_t utf8SequenceLength(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return s.size() >= 2 && isContinuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (s.size() < 3 || !isContinuation(at(1)) || !isContinuation(at(2))) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;
    if (lead == 0xED && at(1) >= 0xA0) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (s.size() < 4 || !isContinuation(at(1)) || !isContinuation(at(2)) || !isContinuation(at(3))) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;
    if (lead == 0xF4 && at(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void appendNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char buffer[64];
  const double magnitude = std::fabs(number);
  // Plain decimals in the usual range, exponents outside it, each in its
  // shortest form that reads back as the same value.
  const bool fixed = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number,
                                       fixed ? std::chars_format::fixed : std::chars_format::scientific);
  (void)ec;
  std::string text(buffer, end);
  if (!fixed) {
    // 1e-07 reads better as 1e-7.
    const std::size_t e = text.find('e');
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0') text.erase(e + 2, 1);
  }
  out += text;
}

void appendScalar(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      out += std::to_string(value.get_int64());
      break;
    case boost::json::kind::uint64:
      out += std::to_string(value.get_uint64());
      break;
    case boost::json::kind::double_:
      appendNumber(out, value.get_double());
      break;
    case boost::json::kind::string:
      appendQuoted(out, value.get_string());
      break;
    case boost::json::kind::array:
    case boost::json::kind::object:
      break;
  }
}

void appendCompact(std::string& out, const boost::json::value& value) {
  if (value.is_object()) {
    const auto& object = value.get_object();
    std::vector<const boost::json::key_value_pair*> members;
    members.reserve(object.size());
    for (const auto& member : object) members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](auto* a, auto* b) { return std::string_view(a->key()) < std::string_view(b->key()); });
    out.push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i != 0) out.push_back(',');
      appendQuoted(out, members[i]->key());
      out.push_back(':');
      appendCompact(out, members[i]->value());
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value.get_array()) {
      if (!first) out.push_back(',');
      first = false;
      appendCompact(out, item);
    }
    out.push_back(']');
  } else {
    appendScalar(out, value);
  }
}

void appendIndent(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void appendIndented(std::string& out, const boost::json::value& value, int depth) {
  if (value.is_object()) {
    const auto& object = value.get_object();
    if (object.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& member : object) {
      if (!first) out.push_back(',');
      first = false;
      appendIndent(out, depth + 1);
      appendQuoted(out, member.key());
      out += ": ";
      appendIndented(out, member.value(), depth + 1);
    }
    appendIndent(out, depth);
    out.push_back('}');
  } else if (value.is_array()) {
    const auto& array = value.get_array();
    if (array.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& item : array) {
      if (!first) out.push_back(',');
      first = false;
      appendIndent(out, depth + 1);
      appendIndented(out, item, depth + 1);
    }
    appendIndent(out, depth);
    out.push_back(']');
  } else {
    appendScalar(out, value);
  }
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// The bytes that a string holds as they are: no control character, quote,
// backslash, `<`, `>`, `&` or non-ASCII byte.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

bool plainByte(char c) { return plainBytes[static_cast<unsigned char>(c)]; }

// The bytes of `w` that need an escape, each marked by its high bit. Each
// test finds the bytes below a bound (or, on w ^ c, equal to c); a borrow
// can mark a byte above a marked one, but the lowest mark is always exact.
constexpr std::uint64_t escapedBytes(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto below = [](std::uint64_t x, std::uint64_t bound) { return (x - ones * bound) & ~x & highs; };
  const auto equal = [&](unsigned char c) { return below(w ^ (ones * c), 1); };
  return (w & highs) | below(w, 0x20) | equal('"') | equal('\\') | equal('<') | equal('>') | equal('&');
}

// Where the run of characters from `i` that need no escape ends, judged
// eight bytes at a time while they last: a long index is megabytes of them.
std::size_t plainRunEnd(std::string_view text, std::size_t i) {
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const std::uint64_t marked = escapedBytes(w);
    if (marked != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
      }
      break;
    }
    i += 8;
  }
  while (i < text.size() && plainByte(text[i])) ++i;
  return i;
}

// The length of the non-ASCII character at `i` when it is written as it
// is: valid UTF-8, and neither U+2028 nor U+2029, which end lines in
// JavaScript source; 0 otherwise.
std::size_t keptSequenceLength(std::string_view text, std::size_t i) {
  const std::size_t length = utf8SequenceLength(text.substr(i));
  if (length == 3 && static_cast<unsigned char>(text[i]) == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
    return 0;
  }
  return length;
}

// Appends the escaped form of the one character at `i`, which begins no
// plain run, and moves `i` past it.
void appendEscaped(std::string& out, std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        appendUnicodeEscape(out, c);
        break;
    }
    ++i;
    return;
  }
  if (const std::size_t kept = keptSequenceLength(text, i); kept != 0) {
    out.append(text, i, kept);
    i += kept;
  } else if (utf8SequenceLength(text.substr(i)) == 0) {
    out += "\\ufffd";
    ++i;
  } else {
    appendUnicodeEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
    i += 3;
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy runs of characters that need no escape in one step.
    const std::size_t run = plainRunEnd(text, i);
    out.append(text, i, run - i);
    i = run;
    if (i < text.size()) appendEscaped(out, text, i);
  }
  out.push_back('"');
}

std::size_t quotedPrefix(std::string_view text, std::string_view s) {
  if (text.empty() || text[0] != '"') return 0;
  // A long index holds 200,000 strings, checked on every archive: runs of
  // plain bytes and of non-ASCII characters are compared as they stand, and
  // only the rest is escaped to be compared.
  std::size_t at = 1;
  std::size_t i = 0;
  std::string escaped;
  while (i < s.size()) {
    const std::size_t run = plainRunEnd(s, i);
    // When `s` is a view of the text itself (a parser's view of a string
    // without escapes), its plain bytes are there already.
    if (s.data() + i != text.data() + at && text.substr(at, run - i) != s.substr(i, run - i)) return 0;
    at += run - i;
    i = run;
    if (i == s.size()) break;
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      if (const std::size_t kept = keptSequenceLength(s, i); kept != 0) {
        if (text.substr(at, kept) != s.substr(i, kept)) return 0;
        at += kept;
        i += kept;
        continue;
      }
    }
    escaped.clear();
    appendEscaped(escaped, s, i);
    if (text.substr(at, escaped.size()) != escaped) return 0;
    at += escaped.size();
  }
  if (at >= text.size() || text[at] != '"') return 0;
  return at + 1;
}

std::string compact(const boost::json::value& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

std::string indented(const boost::json::value& value) {
  std::string out;
  appendIndented(out, value, 0);
  return out;
}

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
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long code = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hexValue(text[k]);
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

// Calls `onLone(offset)` for each lone surrogate escape inside a string.
// Long strings (a PDF in Base64) hold no quote or backslash, so the scan
// jumps from one to the next.
template <class F>
void forEachLoneSurrogate(std::string_view text, F onLone) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  const auto find = [&](char c, std::size_t from, std::size_t to) -> std::size_t {
    const void* hit = std::memchr(base + from, c, to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : to;
  };
  std::size_t i = 0;
  while (i < n) {
    const std::size_t open = find('"', i, n);  // a string begins
    if (open == n) return;
    i = open + 1;
    for (;;) {
      if (i >= n) return;
      const std::size_t close = find('"', i, n);
      const std::size_t slash = find('\\', i, close);
      if (slash == close) {
        i = close + 1;  // the string ends
        break;
      }
      i = slash;
      const long code = escapeAt(text, i);
      if (code < 0) {
        i += 2;  // a two-character escape, or an invalid one the parser refuses
        continue;
      }
      if (code >= 0xD800 && code <= 0xDBFF) {
        const long next = escapeAt(text, i + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          i += 12;
          continue;
        }
        onLone(i);
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        onLone(i);
      }
      i += 6;
    }
  }
}

}  // namespace

bool hasLoneSurrogates(std::string_view text) {
  bool found = false;
  forEachLoneSurrogate(text, [&](std::size_t) { found = true; });
  return found;
}

std::string replaceLoneSurrogates(std::string_view text) {
  std::string out(text);
  forEachLoneSurrogate(text, [&](std::size_t at) { out.replace(at, 6, "\\ufffd"); });
  return out;
}

result<boost::json::value> parseTolerant(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::system::error_code ec;
  boost::json::value value;
  if (hasLoneSurrogates(text)) {
    value = boost::json::parse(replaceLoneSurrogates(text), ec, {}, options);
  } else {
    value = boost::json::parse(text, ec, {}, options);
  }
  if (ec == boost::json::error::extra_data) return error("Dados extras");
  if (ec) return error(ec.message());
  return value;
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::size_t> fieldFor(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equalFoldAscii(names[i], name)) return i;
  }
  return std::nullopt;
}

outcome readText(const boost::json::value& value, std::string& out) {
  if (value.is_null()) {
    out.clear();
  } else if (value.is_string()) {
    out = value.get_string();
  } else {
    return error("json: not a string");
  }
  return {};
}

outcome readTextFields(const boost::json::object& object, std::span<const textField> fields, bool ignoreUnknown) {
  // Records have a handful of fields.
  std::array<std::string_view, 8> names{};
  if (fields.size() > names.size()) return error("json: too many fields");
  for (std::size_t i = 0; i < fields.size(); ++i) names[i] = fields[i].name;
  return readFields(
      object, std::span(names.data(), fields.size()), ignoreUnknown,
      [&](std::size_t index, const boost::json::value& value) { return readText(value, *fields[index].target); });
}

}  // namespace tarvelo::json
