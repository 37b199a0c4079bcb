#include "archive_request.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "files.hpp"

namespace tarvelo {
namespace {

// When ok is false the three expected fields are not looked at. An absent quote is expected as an
// empty string, but an explicit null as the four characters null.
struct decodeCase {
  std::string body;
  bool ok;
  std::string number;
  std::string pdf;
  std::string quote;
};

TEST(ArchiveRequestTest, DecodeMatrix) {
  const std::string pdf = "%PDF-1.7\n\xff\x00\x80 binary";
  const std::string b64 = test::standardBase64(pdf);
  const std::string withBreaks = b64.substr(0, 8) + "\\r\\n" + b64.substr(8, 4) + "\\n" + b64.substr(12);
  std::string slashEscaped;
  for (char c : b64) slashEscaped += c == '/' ? std::string("\\/") : std::string(1, c);
  ASSERT_NE(b64.find('/'), std::string::npos) << "the fixture must exercise an escaped slash";
  const decodeCase cases[] = {
      {"{\"number\":\"1042\",\"pdf\":\"" + b64 + "\",\"quote\":{\"a\":1}}", true, "1042", pdf, "{\"a\":1}"},
      {"{\"pdf\":\"" + withBreaks + "\"}", true, "", pdf, ""},
      {"{\"pdf\":\"" + slashEscaped + "\"}", true, "", pdf, ""},
      {"{\"pdf\":\"" + b64.substr(0, 8) + "\\t" + b64.substr(8) + "\"}", false, "", "", ""},
      {"{\"pdf\":\"" + b64.substr(0, b64.size() - 1) + "\"}", false, "", "", ""},
      {"{\"pdf\":\"JVBERi0\"}", false, "", "", ""},
      {"{\"pdf\":[37,80,68,70,45]}", true, "", "%PDF-", ""},
      {"{\"pdf\":[37,-0,null, 0 ]}", true, "", std::string("%\0\0\0", 4), ""},
      {"{\"pdf\":[37,80, 68,\n70 , 45]}", true, "", "%PDF-", ""},
      {"{\"pdf\":[]}", true, "", "", ""},
      {"{\"pdf\":[256]}", false, "", "", ""},
      {"{\"pdf\":[-1]}", false, "", "", ""},
      {"{\"pdf\":[1.5]}", false, "", "", ""},
      {"{\"pdf\":[\"a\"]}", false, "", "", ""},
      {"{\"pdf\":5}", false, "", "", ""},
      {"{\"pdf\":null,\"number\":null,\"quote\":null}", true, "", "", "null"},
      {"{\"number\":\"1\",\"number\":\"2\",\"quote\":1,\"quote\" : [ 2 , 3 ]}", true, "2", "", "[ 2 , 3 ]"},
      {"{\"NUMBER\":\"7\",\"Pdf\":\"JVBERi0=\",\"QUOTE\":\"x\"}", true, "7", "%PDF-", "\"x\""},
      {"{\"number\":\"1\",\"NUMBER\":\"2\"}", true, "2", "", ""},
      {"{\"Number\":\"1\",\"number\":\"2\",\"PDF\":[1],\"pdf\":null}", true, "2", "", ""},
      // A later member does not excuse an earlier one that is no PDF.
      {"{\"pdf\":5,\"pdf\":\"JVBERi0=\"}", false, "", "", ""},
      {"{\"pdf\":\"!!!!\",\"pdf\":\"JVBERi0=\"}", false, "", "", ""},
      {"{\"pdf\":[256],\"PDF\":\"JVBERi0=\"}", false, "", "", ""},
      {"{\"pdf\":{},\"pdf\":\"JVBERi0=\"}", false, "", "", ""},
      {"{\"pdf\":\"JVBERi0=\",\"pdf\":[37,80,68,70,45,49]}", true, "", "%PDF-1", ""},
      // An editable copy larger than its PDF, as a quote of many items
      // has, before the PDF and after it: the copy takes the body's memory.
      {"{\"quote\":{\"items\":[1,2,3]},\"pdf\":\"JVBERi0=\"}", true, "", "%PDF-", "{\"items\":[1,2,3]}"},
      {"{\"pdf\":\"JVBERi0=\",\"quote\":{\"items\":[1,2,3]},\"number\":\"9\"}", true, "9", "%PDF-",
       "{\"items\":[1,2,3]}"},
      {"{\"quote\":[1,2,3,4,5,6,7,8],\"pdf\":[37,80,68,70,45]}", true, "", "%PDF-", "[1,2,3,4,5,6,7,8]"},
      {"{\"nu\\u006dber\":\"8\"}", true, "8", "", ""},
      {" { \"quote\" :\n {\"b\": 1,  \"a\" : [1,2]\n} } \n", true, "", "", "{\"b\": 1,  \"a\" : [1,2]\n}"},
      {"{\"quote\":\"a\\\"}b\"}", true, "", "", "\"a\\\"}b\""},
      // Browsers cut strings inside an emoji: text fields get U+FFFD, the
      // editable copy keeps its bytes as sent.
      {"{\"number\":\"1\\ud83d\",\"quote\":{\"n\":\"x\\ud83d\"}}", true, "1\xef\xbf\xbd", "", "{\"n\":\"x\\ud83d\"}"},
      {"{\"quote\":{\"n\":\"\\ud83d\\ude00\\udc00\"}}", true, "", "", "{\"n\":\"\\ud83d\\ude00\\udc00\"}"},
      {"null", true, "", "", ""},
      {"{}", true, "", "", ""},
      {"", false, "", "", ""},
      {"  \n", false, "", "", ""},
      {"[]", false, "", "", ""},
      {"\"x\"", false, "", "", ""},
      {"{\"client\":\"x\"}", false, "", "", ""},
      {"{\"number\":1042}", false, "", "", ""},
      {"{\"number\":\"1\"} {}", false, "", "", ""},
      {"{\"number\":\"1\"} x", false, "", "", ""},
      {"{\"number\":\"1\"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto decoded = decodeArchiveRequest(bodyString(c.body));
    ASSERT_EQ(decoded.ok(), c.ok) << (decoded ? "" : decoded.error().message());
    if (!c.ok) continue;
    EXPECT_EQ(decoded->Number, c.number);
    EXPECT_EQ(std::string_view(decoded->PDF), c.pdf);
    EXPECT_EQ(std::string_view(decoded->Quote), c.quote);
  }
}

// Every form a panel's JSON writer may give the PDF in, each beside an
// editable copy before it and after it: the bytes are the PDF's, and the
// copy is kept as sent. Each invalid form refuses the body.
TEST(ArchiveRequestTest, EveryFormOfThePdfGivesItsBytes) {
  std::string pdf = "%PDF-1.7\n";
  std::mt19937 random(11);
  while (pdf.size() < 1000) pdf.push_back(static_cast<char>(random()));
  const std::string b64 = test::standardBase64(pdf);
  ASSERT_NE(b64.find('/'), std::string::npos) << "the fixture must exercise an escaped slash";
  const auto brokenEvery = [&](std::size_t width, const std::string& lineBreak) {
    std::string out;
    for (std::size_t at = 0; at < b64.size(); at += width) out += b64.substr(at, width) + lineBreak;
    return out;
  };
  std::string slashes, letters;
  for (const char c : b64) {
    slashes += c == '/' ? std::string("\\/") : std::string(1, c);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    letters += escape;
  }
  std::string bytes = "[", spaced = "[ ";
  for (std::size_t i = 0; i < pdf.size(); ++i) {
    const std::string v = std::to_string(static_cast<unsigned>(static_cast<unsigned char>(pdf[i])));
    bytes += (i ? "," : "") + v;
    spaced += (i ? " ,\n  " : "") + v;
  }
  bytes += "]";
  spaced += " ]";
  const std::string accepted[] = {
      "\"" + b64 + "\"",
      "\"" + brokenEvery(76, "\\r\\n") + "\"",
      "\"" + brokenEvery(76, "\\n") + "\"",
      "\"" + brokenEvery(64, "\\r\\n") + "\"",
      "\"" + brokenEvery(64, "\\n") + "\"",
      "\"" + slashes + "\"",
      "\"" + letters + "\"",
      bytes,
      spaced,
      // Of two members the last counts, each valid.
      "\"JVBERi0=\",\"pdf\":\"" + b64 + "\"",
      "[1,2],\"PDF\":\"" + slashes + "\"",
      "null,\"pdf\":" + bytes,
  };
  const std::string copy = "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"1042\"},\"notas\":\"a\\nb\\/c\"}";
  for (const auto& form : accepted) {
    SCOPED_TRACE(form.substr(0, 80));
    for (const std::string& body : {"{\"number\":\"1042\",\"quote\":" + copy + ",\"pdf\":" + form + "}",
                                    "{\"pdf\":" + form + ",\"number\":\"1042\",\"quote\":" + copy + "}"}) {
      auto decoded = decodeArchiveRequest(bodyString(body));
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(decoded->Number, "1042");
      EXPECT_TRUE(std::string_view(decoded->PDF) == pdf);
      EXPECT_EQ(std::string_view(decoded->Quote), copy);
      ASSERT_TRUE(decoded->Header);
      EXPECT_TRUE(decoded->Header->matches("1042"));
    }
  }
  const std::string refused[] = {
      "[37,256]",
      "[37,-1]",
      "[37,1.5]",
      "[37,\"a\"]",
      "[37,true]",
      "[37,[1]]",
      "[37,{}]",
      "[37,1e1]",
      // An escape that puts a character outside the alphabet.
      "\"" + b64.substr(0, 8) + "\\t" + b64.substr(8) + "\"",
      "\"" + b64.substr(0, 8) + "\\u0000" + b64.substr(8) + "\"",
      "\"" + b64.substr(0, 8) + "\\ud83d" + b64.substr(8) + "\"",
      // What JSON forbids in a string or an array, though Base64 would skip
      // it or a lenient reader take it.
      "\"" + b64.substr(0, 8) + "\r\n" + b64.substr(8) + "\"",
      "\"" + b64.substr(0, 8) + "\\x41" + b64.substr(8) + "\"",
      "[037]",
      "[37,]",
      "[,37]",
      "[37 80]",
      "[37,nul]",
      "[-37]",
      // Padding inside, or none.
      "\"JVBE=Ri0\"",
      "\"JVBERi0=JVBE\"",
      "\"JVBERi0\"",
      "\"JVBERi0=\\n=\"",
      // The same inside a long array, where values are read sixteen bytes
      // at a time.
      bytes.substr(0, 500) + ",256," + bytes.substr(500),
      bytes.substr(0, 500) + ",01," + bytes.substr(500),
      bytes.substr(0, 500) + ",," + bytes.substr(500),
      bytes.substr(0, 500) + ",1000," + bytes.substr(500),
      // An invalid earlier member, whatever follows it.
      "\"!!!!\",\"pdf\":\"" + b64 + "\"",
      "[256],\"pdf\":" + bytes,
      "{},\"pdf\":\"" + b64 + "\"",
  };
  for (const auto& form : refused) {
    SCOPED_TRACE(form.substr(0, 80));
    EXPECT_FALSE(decodeArchiveRequest(bodyString("{\"quote\":" + copy + ",\"pdf\":" + form + "}")));
  }
}

// A byte array is read sixteen bytes at a time; each value that JSON
// allows, or that is no byte, gives the same answer wherever it falls
// against those blocks.
TEST(ArchiveRequestTest, AByteArrayIsReadAlikeWhereverAValueFalls) {
  struct row {
    std::string value;
    int byte;  // -1: the array is refused
  };
  const row rows[] = {
      {"7", 7},   {"0", 0},    {"255", 255}, {"199", 199},  {" 42", 42},  {"42\n", 42}, {"null", 0},
      {"-0", 0},  {"256", -1}, {"300", -1},  {"1000", -1},  {"01", -1},   {"00", -1},   {"", -1},
      {"-1", -1}, {"1.5", -1}, {"1e2", -1},  {"\"7\"", -1}, {"true", -1}, {"7 7", -1},
  };
  std::string values[40];
  for (int k = 0; k < 40; ++k) values[k] = std::to_string((k * 37 + 11) % 256);
  for (const auto& r : rows) {
    for (int at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::Message() << '"' << r.value << "\" as value " << at);
      std::string array = "[";
      std::string expected;
      for (int k = 0; k < 40; ++k) {
        array += (k ? "," : "") + (k == at ? r.value : values[k]);
        expected.push_back(static_cast<char>(k == at ? r.byte : std::stoi(values[k])));
      }
      array += "]";
      const auto decoded = decodeArchiveRequest(bodyString("{\"number\":\"1\",\"quote\":{},\"pdf\":" + array + "}"));
      ASSERT_EQ(static_cast<bool>(decoded), r.byte >= 0);
      if (decoded) {
        EXPECT_TRUE(std::string_view(decoded->PDF) == expected);
      }
    }
  }
}

TEST(ArchiveRequestTest, LargePdfDecodesExactly) {
  std::string pdf = "%PDF-";
  std::mt19937 random(7);
  // The length leaves a remainder of 2 when divided by 3, so the base64 ends in one padding
  // character.
  pdf.resize(3 * 1024 * 1024 + 2);
  // Starts at 5 to keep the %PDF- prefix. The fixed seed gives the same bytes on every run.
  for (std::size_t i = 5; i < pdf.size(); ++i) pdf[i] = static_cast<char>(random());
  const std::string body = "{\"number\":\"1\",\"pdf\":\"" + test::standardBase64(pdf) + "\",\"quote\":{}}";
  auto decoded = decodeArchiveRequest(bodyString(body));
  ASSERT_TRUE(decoded);
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of binary, as EXPECT_EQ
  // would.
  EXPECT_TRUE(std::string_view(decoded->PDF) == pdf);
}

}  // namespace
}  // namespace tarvelo
