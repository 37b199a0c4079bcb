// Archive request bodies: strict decoding, raw capture of the editable copy
// and the in-place Base64 decode, held against a plain model of the same
// rules built on a Boost.JSON value tree and the reference Base64 reading.
// The program's decoder, one pass of the parser's events over the body's
// own memory, shares none of that code.
#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "archive_request.hpp"
#include "base64_reference.hpp"
#include "json_model.hpp"
#include "text.hpp"

namespace {

struct model {
  std::string number;
  std::string pdf;
  std::optional<boost::json::value> quote;  // the last `quote` member's value
};

bool sameName(std::string_view field, std::string_view name) { return tarvelo::equalFoldAscii(field, name); }

std::optional<std::string> pdfOf(const boost::json::value& v) {
  if (v.is_null()) return std::string();
  if (v.is_string()) return tarvelo::test::referenceBase64Decode(v.get_string());
  if (!v.is_array()) return std::nullopt;
  std::string bytes;
  for (const auto& item : v.get_array()) {
    if (item.is_null()) {
      bytes.push_back('\0');
    } else if (item.is_int64() && item.get_int64() >= 0 && item.get_int64() <= 255) {
      bytes.push_back(static_cast<char>(item.get_int64()));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// The rules as the decoder documents them: one JSON object or null; names
// exactly or without regard to case; the last of repeated members wins, and
// only the last `pdf` is decoded.
std::optional<model> decodeByModel(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  auto parsed = tarvelo::test::parseByModel(body);
  if (!parsed) return std::nullopt;
  model m;
  if (parsed->is_null()) return m;
  if (!parsed->is_object()) return std::nullopt;
  const boost::json::value* pdf = nullptr;
  for (const auto& member : parsed->get_object()) {
    const std::string_view name = member.key();
    const auto& value = member.value();
    if (sameName("number", name)) {
      if (value.is_null()) {
        m.number.clear();
      } else if (value.is_string()) {
        m.number = value.get_string();
      } else {
        return std::nullopt;
      }
    } else if (sameName("pdf", name)) {
      pdf = &value;
    } else if (sameName("quote", name)) {
      m.quote = value;
    } else {
      return std::nullopt;
    }
  }
  if (pdf != nullptr) {
    auto bytes = pdfOf(*pdf);
    if (!bytes) return std::nullopt;
    m.pdf = std::move(*bytes);
  }
  return m;
}

// True when the top-level object of `body` names a member twice, in any
// case, or is no valid JSON at all.
bool repeatsANameAtTheTop(std::string_view body) {
  auto parsed = tarvelo::test::parseByModel(body);
  if (!parsed || !parsed->is_object()) return false;
  // Members are counted in the raw text: the tree has one per distinct name.
  std::size_t members = 0;
  int depth = 0;
  bool inString = false, escaped = false, expectKey = false;
  for (const char c : body) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      if (depth == 1 && expectKey) ++members;
      expectKey = false;
    } else if (c == '{' || c == '[') {
      ++depth;
      expectKey = c == '{' && depth == 1;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expectKey = true;
    }
  }
  std::size_t distinct = 0;
  const auto& object = parsed->get_object();
  for (auto a = object.begin(); a != object.end(); ++a) {
    bool seen = false;
    for (auto b = object.begin(); b != a; ++b) seen = seen || sameName(a->key(), b->key());
    if (!seen) ++distinct;
  }
  return distinct != members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  tarvelo::bodyString owned(body);
  const auto decoded = tarvelo::decodeArchiveRequest(std::move(owned));
  // A value tree keeps one member of each name, so it cannot model which of
  // repeated members came last; the scanner's order is checked by the tests.
  if (repeatsANameAtTheTop(body)) return 0;
  const auto expected = decodeByModel(body);
  if (decoded.ok() != expected.has_value()) std::abort();
  if (!decoded) return 0;
  // A number longer than any valid one may come back cut, still too long.
  const bool sameNumber = expected->number.size() <= 100
                              ? decoded->Number == expected->number
                              : decoded->Number.size() > 100 && expected->number.starts_with(decoded->Number);
  if (!sameNumber || std::string_view(decoded->PDF) != expected->pdf) std::abort();
  // The editable copy is a piece of the body as sent, and it reads as the
  // value of the last `quote` member.
  if (!expected->quote) {
    if (!decoded->Quote.empty()) std::abort();
    return 0;
  }
  if (body.find(decoded->Quote) == std::string_view::npos) std::abort();
  auto quote = tarvelo::test::parseByModel(decoded->Quote);
  if (!quote || *quote != *expected->quote) std::abort();
  return 0;
}
