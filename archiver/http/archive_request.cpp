#include "archive_request.hpp"

#include <cstring>
#include <optional>

#include "base64.hpp"
#include "record.hpp"
#include "json.hpp"

namespace tarvelo {
namespace {

// In the order of the names below.
enum class field { number, pdf, quote };
constexpr std::string_view fieldNames[] = {"number", "pdf", "quote"};

outcome decodePdf(std::string_view literal, bodyString& out) {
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

result<archiveRequest> decodeArchiveRequest(bodyString body) {
  archiveRequest request;
  // The last `pdf` member wins, but every one must be a PDF: one of the
  // wrong type, or no Base64, fails the body whatever follows it.
  std::optional<std::string_view> pdf;  // the member's literal, as the body holds it
  bool pdfEscaped = false;
  std::string_view quote;  // the last `quote` member's value, as the body holds it
  bodyString earlier;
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
      case field::quote: quote = std::string_view(body).substr(m.offset, m.literal.size()); return {};
    }
    return {};
  }));
  // Base64 without escapes, the panel's form, is decoded where it stands:
  // the bytes go to the start of the body's memory, behind what is read.
  // Of the PDF and the editable copy, the larger keeps the body's memory
  // and the smaller is copied out, so that a request holds at most one body
  // and a half: a 20 MiB PDF comes with a small copy, and an 8 MiB
  // quote of many items with a small PDF.
  if (pdf && !pdfEscaped && pdf->front() == '"') {
    const std::string_view base64 = pdf->substr(1, pdf->size() - 2);
    if (quote.size() <= base64.size() / 4 * 3) {
      // Copied first: the decoded PDF may cover it.
      request.Quote.assign(quote);
      const auto decoded = decodeBase64Into(base64, body.data());
      if (!decoded) return error("pdf: Base64 inválido");
      body.resize(*decoded);
      request.PDF = std::move(body);
    } else {
      if (!decodeBase64(base64, request.PDF)) return error("pdf: Base64 inválido");
      std::memmove(body.data(), quote.data(), quote.size());
      body.resize(quote.size());
      request.Quote = std::move(body);
    }
    return request;
  }
  request.Quote.assign(quote);
  if (pdf) TRY(decodePdf(*pdf, request.PDF));
  return request;
}

}  // namespace tarvelo
