#include "archive_request.hpp"

#include <optional>

#include "base64.hpp"
#include "record.hpp"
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

result<archiveRequest> decodeArchiveRequest(std::string body) {
  archiveRequest request;
  // The last `pdf` member wins, but every one must be a PDF: one of the
  // wrong type, or no Base64, fails the body whatever follows it.
  std::optional<std::string_view> pdf;  // the member's literal, as the body holds it
  bool pdfEscaped = false;
  std::string earlier;
  TRY(readMembers(body, [&](const member& m) -> outcome {
    const auto which = json::fieldFor(fieldNames, m.name);
    if (!which) return error("json: unknown field \"" + m.name + "\"");
    switch (static_cast<field>(*which)) {
      case field::number: return readTextLiteral(m.literal, request.Number);
      case field::pdf:
        if (pdf) TRY(decodePdf(*pdf, earlier));
        pdf = std::string_view(body).substr(m.offset, m.literal.size());
        pdfEscaped = m.escaped;
        return {};
      case field::quote: request.Quote.assign(std::string_view(body).substr(m.offset, m.literal.size())); return {};
    }
    return {};
  }));
  if (!pdf) return request;

  // Base64 without escapes, the panel's form, is decoded where it stands:
  // the bytes go to the start of the body's memory, behind what is read,
  // and that memory becomes the PDF. It holds P3, the peak memory of a
  // 20 MiB archive: one copy of the body, not two.
  if (!pdfEscaped && pdf->front() == '"') {
    const std::string_view base64 = pdf->substr(1, pdf->size() - 2);
    const auto decoded = decodeBase64Into(base64, body.data());
    if (!decoded) return error("pdf: Base64 inválido");
    body.resize(*decoded);
    request.PDF = std::move(body);
    return request;
  }
  TRY(decodePdf(*pdf, request.PDF));
  return request;
}

}  // namespace tarvelo
