#include "archive_request.hpp"

#include <cstring>

#include "base64.hpp"
#include "decode.hpp"
#include "json.hpp"

namespace tarvelo {
namespace {

// In the order of the names below.
enum class field { number, pdf, quote };
constexpr std::string_view fieldNames[] = {"number", "pdf", "quote"};

outcome decodePdf(std::string_view literal, std::string& out) {
  if (literal == "null") {
    out.clear();
    return {};
  }
  if (literal.front() == '"') {
    // Escapes are rare in Base64 text: decode straight from the body unless
    // the literal holds any.
    if (literal.find('\\') == std::string_view::npos) {
      if (!decodeBase64(literal.substr(1, literal.size() - 2), out)) return error("pdf: Base64 inválido");
      return {};
    }
    TRY_ASSIGN(const std::string text, stringValue(literal));
    if (!decodeBase64(text, out)) return error("pdf: Base64 inválido");
    return {};
  }
  if (literal.front() == '[') {
    TRY_ASSIGN(const auto parsed, json::parseTolerant(literal));
    const auto& items = parsed.get_array();
    out.clear();
    out.reserve(items.size());
    for (const auto& item : items) {
      if (item.is_null()) {
        out.push_back('\0');
        continue;
      }
      if (!item.is_int64() && !item.is_uint64()) return error("pdf: valor de byte inválido");
      const std::int64_t v = item.is_int64() ? item.get_int64() : -1;
      if (v < 0 || v > 255) return error("pdf: valor de byte inválido");
      out.push_back(static_cast<char>(v));
    }
    return {};
  }
  return error("pdf: tipo inválido");
}

}  // namespace

result<archiveRequest> decodeArchiveRequest(std::string_view body) {
  std::string copy(body);
  return decodeArchiveRequest(copy);
}

result<archiveRequest> decodeArchiveRequest(std::string& body) {
  // The panel's bodies hold no escape at all; knowing that up front spares
  // the passes that look for escapes inside the 28 MB of the PDF.
  const bool escapes = std::memchr(body.data(), '\\', body.size()) != nullptr;
  const bool surrogates = escapes && json::hasLoneSurrogates(body);
  const std::string replaced = surrogates ? json::replaceLoneSurrogates(body) : std::string();
  // The copy has the same length, so offsets found in it hold in the body.
  const std::string_view checked = surrogates ? std::string_view(replaced) : std::string_view(body);
  archiveRequest request;
  // The last `pdf` member wins, but every one must be a PDF: one of the
  // wrong type, or no Base64, fails the body whatever follows it.
  std::string_view pdfLiteral = "null";
  bool pdfSeen = false;
  TRY(readMembers(checked, escapes,
                  [&](const std::string& name, std::string_view literal, std::size_t start) -> outcome {
                    const auto which = json::fieldFor(fieldNames, name);
                    if (!which) return error("json: unknown field \"" + name + "\"");
                    switch (static_cast<field>(*which)) {
                      case field::number: TRY(readTextLiteral(literal, request.Number)); break;
                      case field::pdf:
                        if (pdfSeen) {
                          std::string earlier;
                          TRY(decodePdf(pdfLiteral, earlier));
                        }
                        pdfSeen = true;
                        pdfLiteral = std::string_view(body).substr(start, literal.size());
                        break;
                      case field::quote: request.Quote.assign(std::string_view(body).substr(start, literal.size())); break;
                    }
                    return {};
                  }));

  // Base64 without escapes, the panel's form, is decoded where it stands:
  // the bytes go to the start of the body's memory, behind what is read.
  if (pdfLiteral.size() >= 2 && pdfLiteral.front() == '"' &&
      (!escapes || pdfLiteral.find('\\') == std::string_view::npos)) {
    const auto decoded = decodeBase64Into(pdfLiteral.substr(1, pdfLiteral.size() - 2), body.data());
    if (!decoded) return error("pdf: Base64 inválido");
    body.resize(*decoded);
    request.PDF = std::move(body);
    body = std::string();
    return request;
  }
  TRY(decodePdf(pdfLiteral, request.PDF));
  return request;
}

}  // namespace tarvelo
