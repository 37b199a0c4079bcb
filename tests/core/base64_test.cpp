#include "base64.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "base64_reference.hpp"
#include "files.hpp"

namespace tarvelo {
namespace {

std::optional<std::string> decoded(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const auto bytes = decodeBase64Into(text, out.data());
  if (!bytes) return std::nullopt;
  out.resize(*bytes);
  return out;
}

void expectSameAsReference(const std::string& text) {
  const auto fast = decoded(text);
  const auto expected = test::referenceBase64Decode(text);
  ASSERT_EQ(fast.has_value(), expected.has_value()) << testing::PrintToString(text);
  if (fast) {
    ASSERT_EQ(*fast, *expected) << testing::PrintToString(text);
  }
}

TEST(Base64Test, MatchesTheReferenceOnEveryShortString) {
  // Every string of up to six symbols from a set that reaches each branch:
  // two letters whose last bits differ, both specials, padding, both line
  // breaks and a character outside the alphabet.
  const std::string symbols = "QR+/=\r\n-";
  // Eight symbols at lengths 0 to 6 make 299,593 strings.
  std::string text;
  std::function<void(std::size_t)> walk = [&](std::size_t length) {
    expectSameAsReference(text);
    if (testing::Test::HasFatalFailure() || length == 0) return;
    for (char c : symbols) {
      text.push_back(c);
      walk(length - 1);
      text.pop_back();
    }
  };
  walk(6);
}

TEST(Base64Test, EveryByteValueAtEveryPosition) {
  // The bases carry zero, two and one padding characters.
  for (const char* base : {"QUJDREVGR0hJSktM", "QUJDRA==", "QUI="}) {
    for (std::size_t position = 0; position < std::strlen(base); ++position) {
      for (int value = 0; value < 256; ++value) {
        std::string text = base;
        text[position] = static_cast<char>(value);
        expectSameAsReference(text);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(Base64Test, RandomDataRoundTripsWithLineBreaksAnywhere) {
  std::mt19937 random(42);
  for (int round = 0; round < 500; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text = test::standardBase64(bytes);
    for (int breaks = random() % 4; breaks > 0; --breaks) {
      text.insert(random() % (text.size() + 1), random() % 2 ? "\r\n" : "\n");
    }
    ASSERT_EQ(decoded(text), bytes) << text;
    expectSameAsReference(text);
  }
}

// A JSON string literal of Base64 gives what its unescaped text gives,
// however escapes and line breaks fall in it: across quanta, across the
// pieces that long literals are read in, and with padding in the middle.
TEST(Base64Test, AJsonLiteralDecodesAsTheTextItStandsFor) {
  std::mt19937 random(5);
  const auto chance = [&](unsigned in) { return random() % in == 0; };
  for (int round = 0; round < 400; ++round) {
    std::string bytes(random() % 7000, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text = test::standardBase64(bytes);
    // Two padded texts joined, a character outside the alphabet.
    if (chance(4)) text += test::standardBase64(bytes.substr(0, random() % 50));
    if (chance(4) && !text.empty()) text[random() % text.size()] = "-\t\"\\ "[random() % 5];
    std::string unescaped, literal = "\"";
    const unsigned often = 1 + random() % 60;  // how dense the escapes are
    for (const char c : text) {
      if (chance(often)) {
        const bool crlf = chance(2);
        unescaped += crlf ? "\r\n" : "\n";
        literal += crlf ? "\\r\\n" : "\\n";
      }
      unescaped += c;
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      if (c == '\t') {
        literal += "\\t";
      } else if (c == '"' || c == '\\') {
        literal += std::string("\\") + c;
      } else if (c == '/' && !chance(4)) {
        literal += "\\/";
      } else if (chance(often * 4)) {
        literal += escape;
      } else {
        literal += c;
      }
    }
    literal += "\"";
    const auto expected = test::referenceBase64Decode(unescaped);
    const std::string body = literal + ",\"quote\":{}}";
    std::string out(literal.size() + 3, '\0');
    const auto decoded = decodeBase64Literal(body, 0, out.data());
    ASSERT_EQ(decoded.has_value(), expected.has_value()) << literal.substr(0, 200);
    if (!decoded) continue;
    EXPECT_EQ(decoded->end, literal.size());
    ASSERT_EQ(out.substr(0, decoded->bytes), *expected);
  }
  // Padding where a piece ends, then more: the first text's padding at
  // every quantum around the end of the first piece.
  for (std::size_t length = 2990; length < 3100; ++length) {
    if (length % 3 == 0) continue;
    const std::string first = test::standardBase64(std::string(length, 'x'));
    ASSERT_EQ(first[0], 'e');  // escaped below, so that all is read in pieces
    const std::string literal = "\"\\u0065" + first.substr(1) + "eHg=\"";
    std::string out(literal.size() + 3, '\0');
    EXPECT_FALSE(decodeBase64Literal(literal, 0, out.data())) << first.size();
  }
}

}  // namespace
}  // namespace tarvelo
