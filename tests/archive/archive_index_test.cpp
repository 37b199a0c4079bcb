#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include "application_fixture.hpp"
#include "json.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

class ArchiveIndexTest : public test::applicationTest {};

TEST_F(ArchiveIndexTest, MissingFileIsAnEmptyIndexAndTheFirstEntryCreatesIt) {
  auto empty = app.archives.archiveIndex();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(app.archives.rememberArchive("1041", "C:\\Users\\SeuNome\\Documents\\Tarvelo\\Orçamentos\\1041"));
  EXPECT_EQ(indexText(), "{\n  \"1041\": \"C:\\\\Users\\\\SeuNome\\\\Documents\\\\Tarvelo\\\\Orçamentos\\\\1041\"\n}");
}

TEST_F(ArchiveIndexTest, EntriesAreReplacedAndWrittenInByteOrder) {
  for (const char* number : {"B2", "10", "9", "a1"}) {
    ASSERT_TRUE(app.archives.rememberArchive(number, std::string("/p/") + number));
  }
  ASSERT_TRUE(app.archives.rememberArchive("9", "/p/9 - CANCELADO <&>"));
  EXPECT_EQ(indexText(),
            "{\n"
            "  \"10\": \"/p/10\",\n"
            "  \"9\": \"/p/9 - CANCELADO \\u003c\\u0026\\u003e\",\n"
            "  \"B2\": \"/p/B2\",\n"
            "  \"a1\": \"/p/a1\"\n"
            "}");
  auto index = app.archives.archiveIndex();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->at("9"), "/p/9 - CANCELADO <&>");
  EXPECT_EQ(index->size(), 4u);
}

// The index is laid out in one buffer; its bytes are the indented form's.
TEST(ArchiveIndexLayoutTest, IsTheIndentedFormByteForByte) {
  const archiveMap cases[] = {
      {},
      {{"1042", "/p/1042"}},
      {{"a\"b\\c", "C:\\Orçamentos\\x\n\t<&>\u2028"}, {"z", ""}, {"\x7f\x01", "\xff\xfe bad UTF-8"}},
  };
  for (const auto& index : cases) {
    boost::json::object object;
    for (const auto& [key, value] : index) object.emplace(key, value);
    EXPECT_EQ(layOutIndex(index), json::indented(object));
  }
}

TEST_F(ArchiveIndexTest, AnEntryAlreadyRecordedWritesNothing) {
  // Written by hand, in a form the program would not write: a rewrite shows.
  writeIndex("{\"1042\":\"/p/1042\",\"1043\":null}");
  ASSERT_TRUE(app.archives.rememberArchive("1042", "/p/1042"));
  EXPECT_EQ(indexText(), "{\"1042\":\"/p/1042\",\"1043\":null}");
  ASSERT_TRUE(app.archives.rememberArchive("1043", ""));
  EXPECT_EQ(indexText(), "{\"1042\":\"/p/1042\",\"1043\":null}");
  ASSERT_TRUE(app.archives.rememberArchive("1042", "/p/1042 - CANCELADO"));
  EXPECT_EQ(indexText(), "{\n  \"1042\": \"/p/1042 - CANCELADO\",\n  \"1043\": \"\"\n}");
}

TEST_F(ArchiveIndexTest, NullValueReadsAsAnEmptyPath) {
  writeIndex("{\"1042\": null, \"1043\": " + jsonString("/x/1043") + "}");
  auto index = app.archives.archiveIndex();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->at("1042"), "");
  EXPECT_EQ(index->at("1043"), "/x/1043");
}

TEST_F(ArchiveIndexTest, DamagedIndexIsNeverReplaced) {
  for (const char* content : {"[]", "null", "{\"1042\": 5}", "{\"1042\": [\"x\"]}", "not json", "", "\"x\"",
                              "{\"1042\": {\"p\": \"x\"}}", "{\"1042\": true}", "{} {}", "{\"1042\": \"x\"",
                              "\xef\xbb\xbf{}"}) {
    writeIndex(content);
    auto index = app.archives.archiveIndex();
    ASSERT_FALSE(index) << content;
    EXPECT_EQ(index.error().message(), "O índice local de pastas não pôde ser lido.");
    auto remembered = app.archives.rememberArchive("1", "/x/1");
    ASSERT_FALSE(remembered) << content;
    EXPECT_EQ(remembered.error().message(), "O índice local de pastas não pôde ser lido.");
    EXPECT_EQ(indexText(), content);
  }
}

TEST_F(ArchiveIndexTest, OtherReadErrorsPassUnchanged) {
  makeFolder(app.archives.indexPath);
  auto index = app.archives.archiveIndex();
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().message(), "O índice local de pastas não pôde ser lido.");
}

}  // namespace
}  // namespace tarvelo
