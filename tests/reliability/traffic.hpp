#pragma once
// What the panel sends, for the tests that drive the real program hard:
// quotes whose every edition has other bytes, and the requests that carry
// them to 127.0.0.1:47831.

#include <cstdint>
#include <optional>
#include <string>

#include "files.hpp"
#include "http_client.hpp"

namespace tarvelo::test {

struct quoteEdition {
  std::string number;
  std::string pdf;
  std::string quote;
  std::string body;  // the /archive body
};

// Edition `edition` of quote `number`, with a PDF of about `size` bytes
// whose bytes depend on the edition throughout.
inline quoteEdition editionOf(const std::string& number, std::uint64_t edition, std::size_t size) {
  quoteEdition e;
  e.number = number;
  e.pdf = "%PDF-1.7 " + number + " " + std::to_string(edition) + "\n";
  e.pdf.reserve(size);
  std::uint64_t x = edition * 0x9E3779B97F4A7C15u + 1;
  while (e.pdf.size() < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    e.pdf.push_back(static_cast<char>(x));
  }
  e.quote = "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"" + number + "\",\"edicao\":" +
            std::to_string(edition) + "}}";
  e.body = "{\"number\":\"" + number + "\",\"pdf\":\"" + standardBase64(e.pdf) + "\",\"quote\":" + e.quote + "}";
  return e;
}

inline std::string panelRequest(const std::string& token, const std::string& target, const std::string& body) {
  return rawRequest("POST", target,
                    {{"Host", "127.0.0.1:47831"},
                     {"Origin", "https://painel.tarvelo.com.br"},
                     {"Authorization", "Bearer " + token},
                     {"Content-Type", "application/json"}},
                    body);
}

inline std::optional<httpReply> panelPost(const std::string& token, const std::string& target,
                                          const std::string& body) {
  return roundTrip(47831, panelRequest(token, target, body));
}

}  // namespace tarvelo::test
