// Writing JSON text: strings escaped as the header says, the compact form
// of answers and the indented form of the files.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "json.hpp"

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

// A container's items, each on a line of its own, between `open` and
// `close`; an empty one is the two together.
template <class Items, class AppendItem>
void appendIndentedItems(std::string& out, const Items& items, int depth, char open, char close,
                         AppendItem appendItem) {
  out.push_back(open);
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    appendIndent(out, depth + 1);
    appendItem(out, item, depth + 1);
  }
  if (!first) appendIndent(out, depth);
  out.push_back(close);
}

void appendIndented(std::string& out, const boost::json::value& value, int depth) {
  if (value.is_object()) {
    appendIndentedItems(out, value.get_object(), depth, '{', '}', [](std::string& o, const auto& member, int d) {
      appendQuoted(o, member.key());
      o += ": ";
      appendIndented(o, member.value(), d);
    });
  } else if (value.is_array()) {
    appendIndentedItems(out, value.get_array(), depth, '[', ']',
                        [](std::string& o, const auto& item, int d) { appendIndented(o, item, d); });
  } else {
    appendScalar(out, value);
  }
}

// The bytes that a string holds as they are: no control character, quote,
// backslash, `<`, `>`, `&` or non-ASCII byte.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

bool plainByte(char c) { return plainBytes[static_cast<unsigned char>(c)]; }

// Where the run of characters from `i` that need no escape ends.
std::size_t plainRunEnd(std::string_view text, std::size_t i) {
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

std::string indented(std::span<const std::pair<std::string_view, std::string_view>> members) {
  std::string out;
  std::size_t size = 2;
  for (const auto& [key, value] : members) size += key.size() + value.size() + 10;
  out.reserve(size + size / 8);
  appendIndentedItems(out, members, 0, '{', '}', [](std::string& o, const auto& member, int) {
    appendQuoted(o, member.first);
    o += ": ";
    appendQuoted(o, member.second);
  });
  return out;
}

}  // namespace tarvelo::json
