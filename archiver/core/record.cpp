#include "record.hpp"

#include "json_events.hpp"

#include <array>
#include <cstring>

namespace tarvelo {
namespace {

// The members of `text`, which is valid JSON, in its order.
outcome visitMembers(std::string_view text, const memberVisitor& visit) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (text[first] == 'n') return {};  // the body null decodes like {}
  if (text[first] != '{') return error("json: o corpo não é um objeto");
  struct visitor {
    std::string_view text;
    const memberVisitor& visit;
    outcome failed;
    std::string name;
    bool member(std::size_t from, std::size_t to) {
      auto unescaped = stringValue(text.substr(from, to - from));
      if (!unescaped) {
        failed = unescaped.error();
        return false;
      }
      name = std::move(*unescaped);
      return true;
    }
    std::size_t valueAt(std::size_t) { return 0; }
    bool longString(std::size_t, std::size_t) { return false; }
    void loneSurrogate(std::size_t) {}
    bool value(std::size_t from, std::size_t to) {
      failed = visit(tarvelo::member{name, text.substr(from, to - from)});
      return failed.ok();
    }
  } walk{text, visit, {}, {}};
  json::walkMembers(text, walk);
  return walk.failed;
}

bool holdsEscapes(std::string_view text) { return std::memchr(text.data(), '\\', text.size()) != nullptr; }

// The unescaped parts of the one string that a literal holds.
struct stringGatherer : json::handlerBase {
  std::string text;
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    text.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
    return on_string_part(s, n, ec);
  }
};

}  // namespace

result<std::string> stringValue(std::string_view literal) {
  if (literal.find('\\') == std::string_view::npos) return std::string(literal.substr(1, literal.size() - 2));
  stringGatherer gatherer;
  if (!json::parseEvents(literal, gatherer, json::loneSurrogate::readAsReplacement)) return error("json: texto inválido");
  return std::move(gatherer.text);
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
  return visitMembers(body, visit);
}

result<std::string> readTextLiteral(std::string_view literal) {
  if (literal == "null") return std::string();
  if (literal.front() != '"') return error("json: not a string");
  return stringValue(literal);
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
    TRY_ASSIGN(*fields[*index].target, readTextLiteral(m.literal));
    return {};
  });
}

}  // namespace tarvelo
