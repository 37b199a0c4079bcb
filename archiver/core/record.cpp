#include "record.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <array>
#include <cstring>

namespace tarvelo {
namespace {

// Checks that a text is one JSON value and builds nothing, so a 28 MB body
// costs one pass and no copy of its PDF.
struct validatingHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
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

// Whether `text` is one JSON value, a lone surrogate escape allowed: the
// parser refuses those, so it is given the text in pieces with \ufffd in the
// place of each, and nothing of the text is copied.
bool validJson(std::string_view text, bool escapes) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::json::basic_parser<validatingHandler> parser(options);
  boost::system::error_code ec;
  const auto feed = [&](std::string_view piece, bool more) {
    return parser.write_some(more, piece.data(), piece.size(), ec) == piece.size() && !ec;
  };
  std::size_t from = 0;
  if (escapes) {
    for (const std::size_t at : json::loneSurrogates(text)) {
      if (!feed(text.substr(from, at - from), true) || !feed("\\ufffd", true)) return false;
      from = at + 6;
    }
  }
  return feed(text.substr(from), false);
}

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
    ++pos_;
    for (;;) {
      // Long strings (the PDF) hold no quote or backslash until their end.
      const char* base = text_.data() + pos_;
      const std::size_t left = text_.size() - pos_;
      const void* quote = std::memchr(base, '"', left);
      const std::size_t quoteAt = quote ? static_cast<const char*>(quote) - base : left;
      const void* slash = escapes_ ? std::memchr(base, '\\', quoteAt) : nullptr;
      if (slash == nullptr) {
        pos_ += quoteAt + 1;
        return;
      }
      escaped_ = true;
      pos_ += static_cast<std::size_t>(static_cast<const char*>(slash) - base) + 2;
    }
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
  if (!validJson(body, escapes)) return error("json: corpo inválido");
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
