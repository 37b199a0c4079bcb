#include "json.hpp"
#include "json_events.hpp"
#include "record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>
#include <cstdio>
#include <boost/json/parse.hpp>

namespace tarvelo::json {
namespace {

std::string asJson(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

TEST(JsonTest, EscapesExactlyTheAgreedCharacters) {
  static const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain", "\"plain\""},
      {"C:\\Users\\Ana", "\"C:\\\\Users\\\\Ana\""},
      {"a\"b", "\"a\\\"b\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\0\x01\x08\x0c\x1f", 5), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\""},
      {"<b>&", "\"\\u003cb\\u003e\\u0026\""},
      {"Orçamentos → ok 😀", "\"Orçamentos → ok 😀\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
      {"/ \x7f", "\"/ \x7f\""},
      // A Windows root named after a company, with escapes close together.
      {"C:\\Users\\Ana\\Documents\\Orçamentos\\<Ferragens & Filhos \"Ltda.\">\tfim",
       "\"C:\\\\Users\\\\Ana\\\\Documents\\\\Orçamentos\\\\\\u003cFerragens \\u0026 Filhos \\\"Ltda.\\\"\\u003e\\tfim\""},
      // Bytes that are no valid UTF-8 never reach the output as they are.
      {"a\xff" "b", "\"a\\ufffdb\""},
      {"\xc3", "\"\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asJson(c.text), c.written) << c.text;
    // Whatever went in, what comes out parses back.
    EXPECT_TRUE(parse(asJson(c.text))) << c.text;
  }
}

// Where the lone surrogate escapes stand: inside strings only, never the
// halves of a pair, and never an escaped backslash's neighbour.
TEST(JsonTest, LoneSurrogatesAreFoundWhereTheyStand) {
  const struct {
    std::string text;
    std::vector<std::size_t> at;
  } cases[] = {
      {R"("a\ud83d")", {2}},
      {R"("\ud83d\ude00")", {}},
      {R"("\ude00\ud83d")", {1, 7}},
      {R"("\\ud83d")", {}},
      {R"("\\\ud83d")", {3}},
      {R"({"\udc00":["x","\ud800\u0041"]})", {2, 16}},
      {R"("\ud83d\ud83d\ude00")", {1}},
      {R"("plain" "\ud800)", {9}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> found;
    forEachLoneSurrogate(c.text, [&](std::size_t at) { found.push_back(at); });
    EXPECT_EQ(found, c.at) << c.text;
  }
}

// Where a string ends, and which backslashes it holds: the place after the
// closing quote, or the text's end without one. An escaped quote or
// backslash right before the end is the case a scan that stops at the
// first quote gets wrong.
TEST(JsonTest, AStringEndsAtItsClosingQuote) {
  const struct {
    std::string text;
    std::size_t end;
    std::vector<std::size_t> escapes;
  } cases[] = {
      {R"("plain" x)", 7, {}},
      {R"("a\nb" x)", 6, {2}},
      {R"("\/\/\/" x)", 8, {1, 3, 5}},
      {R"("a\\" x)", 5, {2}},
      {R"("a\"" x)", 5, {2}},
      {R"("a\\\"" x)", 7, {2, 4}},
      {R"("\"\"\"")", 8, {1, 3, 5}},
      {R"("no end)", 7, {}},
      {R"("no end\")", 9, {7}},
      {R"("no end\\)", 9, {7}},
      {R"(")", 1, {}},
      {R"("\u0041\u0041\u0041":1)", 20, {1, 7, 13}},  // a name spelled in escapes
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> escapes;
    EXPECT_EQ(stringEnd(c.text, 0, [&](std::size_t at) { escapes.push_back(at); }), c.end) << c.text;
    EXPECT_EQ(escapes, c.escapes) << c.text;
  }
}

// Whether a string is one a JSON reader takes, lone surrogates aside: by
// the escapes JSON has and the table of well-formed UTF-8, and in every
// place of an 8-byte block, where the check looks at eight bytes at once.
TEST(JsonTest, AStringIsCheckedAsAJsonReaderReadsIt) {
  const struct {
    std::string body;  // between the quotes
    bool valid;
    bool surrogates;
  } cases[] = {
      {"plain ascii text", true, false},
      {"escapes \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e7", true, false},
      {"a lone \\ud83d and a pair \\uD83D\\uDE00", true, true},
      {"\xc3\xa7\xc3\xa3o \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true, false},
      {"\xc0\xaf overlong", false, false},
      {"\xe0\x80\xaf overlong", false, false},
      {"\xed\xa0\x80 a surrogate in UTF-8", false, false},
      {"\xf4\x90\x80\x80 past U+10FFFF", false, false},
      {"\xf5\x80\x80\x80", false, false},
      {"cut \xe2\x82", false, false},
      {"a lone continuation \x80", false, false},
      {"a raw \x01 control", false, false},
      {"a raw \n line break", false, false},
      {"\\x is no escape", false, false},
      {"\\u12G4 is no escape", false, false},
      {"\\u12", false, false},
  };
  for (const auto& c : cases) {
    for (const std::size_t pad : {0, 3, 7, 8, 13}) {
      const std::string text = std::string(pad, 'x') + "\"" + std::string(pad, 'y') + c.body + "\" tail";
      const stringCheck check = checkString(text, pad);
      EXPECT_EQ(check.valid, c.valid) << c.body << " at " << pad;
      if (c.valid) {
        EXPECT_EQ(check.end, text.size() - 5) << c.body << " at " << pad;
        EXPECT_EQ(check.surrogates, c.surrogates) << c.body;
      }
    }
  }
  EXPECT_FALSE(checkString(R"("no closing quote)", 0).valid);
}

// How one byte among plain ones is written, by the rule rather than by the
// writer: the named escapes, \u00XX for the other control bytes and for
// `<`, `>` and `&`, and U+FFFD for a byte that is no UTF-8 character alone.
std::string escapedByRule(unsigned char b) {
  switch (b) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  if (b < 0x20 || b == '<' || b == '>' || b == '&') {
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04x", b);
    return code;
  }
  if (b >= 0x80) return "\\ufffd";
  return std::string(1, static_cast<char>(b));
}

// Each byte, at each place in a string of up to 40 bytes, as the rule says.
TEST(JsonTest, EveryByteAtEveryPlaceIsEscapedByTheRule) {
  for (int b = 0; b < 256; ++b) {
    const std::string escaped = escapedByRule(static_cast<unsigned char>(b));
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        std::string text(length, 'a');
        text[place] = static_cast<char>(b);
        const std::string written = asJson(text);
        ASSERT_EQ(written, "\"" + text.substr(0, place) + escaped + text.substr(place + 1) + "\"") << b << " " << place;
      }
    }
  }
}

TEST(JsonTest, CompactSortsMembersByBytes) {
  const auto value = boost::json::parse(
      R"({"version":1,"root":"C:\\A","name":"Tarvelo Arquivador","capabilities":["open-folder","rename-folder"],)"
      R"("B":{"z":null,"a":[true,false]},"a":-2.5})");
  EXPECT_EQ(compact(value),
            R"({"B":{"a":[true,false],"z":null},"a":-2.5,"capabilities":["open-folder","rename-folder"],)"
            R"("name":"Tarvelo Arquivador","root":"C:\\A","version":1})");
  EXPECT_EQ(compact(boost::json::parse(R"({"error":"Requisição inválida."})")),
            "{\"error\":\"Requisição inválida.\"}");
}

TEST(JsonTest, NumbersReadBackAsTheSameValue) {
  const auto value = boost::json::parse("[0, 1, -7, 18446744073709551615, 0.1, 1e21, 1e-7, 123456.75]");
  EXPECT_EQ(compact(value), "[0,1,-7,18446744073709551615,0.1,1e+21,1e-7,123456.75]");
}

TEST(JsonTest, IndentedKeepsOrderAndHasNoFinalLineBreak) {
  boost::json::object index;
  EXPECT_EQ(indented(index), "{}");
  index["1041"] = "C:\\A\\1041";
  index["1042"] = "C:\\A\\1042 - CANCELADO";
  EXPECT_EQ(indented(index), "{\n  \"1041\": \"C:\\\\A\\\\1041\",\n  \"1042\": \"C:\\\\A\\\\1042 - CANCELADO\"\n}");
  EXPECT_EQ(indented(boost::json::parse(R"({"a":[1,{"b":[]}],"c":{}})")),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(JsonTest, ParseRefusesWhatIsNotOneJsonText) {
  for (const char* text : {"", "{", "{} {}", "\xef\xbb\xbf{}", "{\"a\":\"\xff\"}", "nul"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
  EXPECT_TRUE(parse(" {\"a\":1} \n"));
}

TEST(JsonTest, TextFieldsMatchExactlyThenWithoutCase) {
  std::string token, root;
  const std::array fields{textField{"token", &token}, textField{"root", &root}};
  const auto read = [&](const char* text, bool ignoreUnknown) {
    token = "unset";
    root = "unset";
    return decode(text, fields, ignoreUnknown ? unknownMembers::ignored : unknownMembers::refused);
  };

  ASSERT_TRUE(read(R"({"ROOT":"r","Token":"t"})", false));
  EXPECT_EQ(token, "t");
  EXPECT_EQ(root, "r");
  ASSERT_TRUE(read(R"({"token":null,"token":"last"})", false));
  EXPECT_EQ(token, "last");
  ASSERT_TRUE(read(R"({"token":null})", false));
  EXPECT_EQ(token, "");
  EXPECT_EQ(root, "unset");

  EXPECT_FALSE(read(R"({"token":5})", true));
  EXPECT_FALSE(read(R"({"root":["x"]})", true));
  EXPECT_FALSE(read(R"({"extra":1})", false));
  EXPECT_TRUE(read(R"({"extra":1})", true));
}

}  // namespace
}  // namespace tarvelo::json
