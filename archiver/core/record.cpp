#include "record.hpp"

#include "json_events.hpp"

#include <array>
#include <cstring>

namespace tarvelo {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Walks a text already known to be valid JSON; `escapes` says whether it
// holds any backslash at all.
class scanner {
 public:
  scanner(std::string_view text, bool escapes) : text_(text), escapes_(escapes) {}

  // Whether the last value() held an escape.
  bool escaped() const { return escaped_; }

  std::size_t pos() const { return pos_; }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }
  void expect(char) { ++pos_; }

  // Moves past one value and returns its exact text.
  std::string_view value() {
    escaped_ = false;
    const std::size_t start = pos_;
    const char c = peek();
    if (c == '"') {
      skipString();
    } else if (c == '{' || c == '[') {
      skipNested();
    } else {
      while (pos_ < text_.size() && std::strchr(",}] \t\r\n", text_[pos_]) == nullptr) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  void skipString() {
    pos_ = json::stringEnd(text_, pos_, escapes_, [&](std::size_t) { escaped_ = true; });
  }
  void skipNested() {
    int depth = 0;
    do {
      const char c = peek();
      if (c == '"') {
        skipString();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++pos_;
    } while (depth > 0);
  }

  std::string_view text_;
  bool escapes_;
  bool escaped_ = false;
  std::size_t pos_ = 0;
};

// The members of `text`, which is valid JSON; `escapes` says whether it
// holds any backslash.
outcome walkMembers(std::string_view text, bool escapes, const memberVisitor& visit) {
  scanner scan(text, escapes);
  scan.skipSpace();
  if (scan.peek() == 'n') return {};  // the body null decodes like {}
  if (scan.peek() != '{') return error("json: o corpo não é um objeto");
  scan.expect('{');
  scan.skipSpace();
  while (scan.peek() != '}') {
    TRY_ASSIGN(const std::string name, stringValue(scan.value()));
    scan.skipSpace();
    scan.expect(':');
    scan.skipSpace();
    member m{name, {}, scan.pos(), false};
    m.literal = scan.value();
    m.escaped = scan.escaped();
    TRY(visit(m));
    scan.skipSpace();
    if (scan.peek() == ',') {
      scan.expect(',');
      scan.skipSpace();
    }
  }
  return {};
}

bool holdsEscapes(std::string_view text) { return std::memchr(text.data(), '\\', text.size()) != nullptr; }

}  // namespace

// The text of a JSON string literal, unescaped.
result<std::string> stringValue(std::string_view literal) {
  if (literal.find('\\') == std::string_view::npos) return std::string(literal.substr(1, literal.size() - 2));
  TRY_ASSIGN(const auto parsed, json::parseTolerant(literal));
  return std::string(parsed.get_string());
}

outcome readMembers(std::string_view body, const memberVisitor& visit) {
  // The panel's bodies hold no escape at all; knowing that up front spares
  // the passes that look for escapes inside the 28 MB of a PDF.
  const bool escapes = holdsEscapes(body);
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return error("EOF");
  // Checked whole first, building nothing, so a 28 MB body costs one pass
  // and no copy of its PDF.
  json::handlerBase validator;
  const auto lone = escapes ? json::loneSurrogate::readAsReplacement : json::loneSurrogate::refused;
  if (!json::parseEvents(body, validator, lone)) return error("json: corpo inválido");
  return walkMembers(body, escapes, visit);
}

outcome readNestedMembers(std::string_view literal, const memberVisitor& visit) {
  return walkMembers(literal, holdsEscapes(literal), visit);
}

outcome readTextLiteral(std::string_view literal, std::string& out) {
  if (literal == "null") {
    out.clear();
    return {};
  }
  if (literal.front() != '"') return error("json: not a string");
  TRY_ASSIGN(out, stringValue(literal));
  return {};
}

outcome decode(std::string_view body, std::span<const json::textField> fields, unknownMembers unknown) {
  // Records have a handful of fields.
  std::array<std::string_view, 8> names{};
  if (fields.size() > names.size()) return error("json: too many fields");
  for (std::size_t i = 0; i < fields.size(); ++i) names[i] = fields[i].name;
  const std::span<const std::string_view> known(names.data(), fields.size());
  return readMembers(body, [&](const member& m) -> outcome {
    const auto index = json::fieldFor(known, m.name);
    if (!index) {
      if (unknown == unknownMembers::ignored) return {};
      return error("json: unknown field \"" + m.name + "\"");
    }
    return readTextLiteral(m.literal, *fields[*index].target);
  });
}

}  // namespace tarvelo
