/*
 * Checks decodeBase64 against a separate reference decoder instead of hand-written answers. Short
 * strings are tried exhaustively, longer ones by changing single bytes and by random round trips,
 * and each candidate goes through the same comparison helper, which requires equal verdicts and
 * equal bytes.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "base64_reference.hpp"
#include "files.hpp"

namespace tarvelo {
namespace {

// Output is compared only on success, so what a refused text leaves in the result is not tested. A
// failed ASSERT returns from this helper alone; callers that loop check HasFatalFailure to stop.
void expectSameAsReference(const std::string& text) {
  std::string fast;
  const bool ok = decodeBase64(text, fast);
  const auto expected = test::referenceBase64Decode(text);
  ASSERT_EQ(ok, expected.has_value()) << testing::PrintToString(text);
  if (ok) {
    ASSERT_EQ(fast, *expected) << testing::PrintToString(text);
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
  // The fixed seed lets a failing round be repeated.
  std::mt19937 random(42);
  for (int round = 0; round < 500; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text = test::standardBase64(bytes);
    for (int breaks = random() % 4; breaks > 0; --breaks) {
      // The + 1 permits a break after the last character and keeps the modulus above zero for
      // empty text.
      text.insert(random() % (text.size() + 1), random() % 2 ? "\r\n" : "\n");
    }
    std::string decoded;
    ASSERT_TRUE(decodeBase64(text, decoded)) << text;
    ASSERT_EQ(decoded, bytes);
    expectSameAsReference(text);
  }
}

}  // namespace
}  // namespace tarvelo
