#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <filesystem>

#include "archive_fixture.hpp"
#include "json.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

class ArchiveIndexTest : public test::archiveTest {};

TEST_F(ArchiveIndexTest, MissingFileIsAnEmptyIndexAndTheFirstEntryCreatesIt) {
  auto empty = archives.archiveIndex();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(archives.rememberArchive("1041", "C:\\Users\\SeuNome\\Documents\\Tarvelo\\Orçamentos\\1041"));
  EXPECT_EQ(indexText(), "{\n  \"1041\": \"C:\\\\Users\\\\SeuNome\\\\Documents\\\\Tarvelo\\\\Orçamentos\\\\1041\"\n}");
}

TEST_F(ArchiveIndexTest, EntriesAreReplacedAndWrittenInByteOrder) {
  for (const char* number : {"B2", "10", "9", "a1"}) {
    ASSERT_TRUE(archives.rememberArchive(number, std::string("/p/") + number));
  }
  ASSERT_TRUE(archives.rememberArchive("9", "/p/9 - CANCELADO <&>"));
  EXPECT_EQ(indexText(),
            "{\n"
            "  \"10\": \"/p/10\",\n"
            "  \"9\": \"/p/9 - CANCELADO \\u003c\\u0026\\u003e\",\n"
            "  \"B2\": \"/p/B2\",\n"
            "  \"a1\": \"/p/a1\"\n"
            "}");
  auto index = archives.archiveIndex();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->at("9"), "/p/9 - CANCELADO <&>");
  EXPECT_EQ(index->size(), 4u);
}

// Setting an entry, whatever the file's form before, ends with the file as
// the layout of its entries with the new one set, byte for byte.
TEST_F(ArchiveIndexTest, SettingAnEntryGivesTheLayoutOfTheEntriesWithIt) {
  const archiveMap own = {{"1041", "C:\\Users\\Orçamentos\\1041"}, {"1043", "/p/1043 <&>\u2028\"x\""}, {"B", ""}};
  const std::string ownText = test::indexFileText(own);
  struct row {
    std::string text;  // archives.json before; none when empty
    const char* number;
    const char* path;
  } rows[] = {
      {"", "1042", "/p/1042"},
      {"{}", "1042", "/p/1042"},
      {ownText, "1040", "/p/1040 \t"},  // before the first
      {ownText, "1042", "/p/1042"},      // between two
      {ownText, "C", "/p/C"},            // after the last
      {ownText, "1043", "C:\\p\\1043 - CANCELADO"},
      {ownText, "B", "/p/B"},
      {test::indexFileText({{"9", "/p/9"}}), "10", "/p/10"},
      // Escaped names and values, one after another (the fuzzer's case; its
      // seed is what fails a check that keeps the parser's view of a name).
      {test::indexFileText({{"&okC]eCCCCCCFCCCn", "tto\\\\t-pt1IIIIIIIIIt&&&&&&&&'&&104[41s"}, {"1", "/x/1"}, {"<b", "\\<"}}),
       "2", "C:\\2"},
      // Not the program's layout: spacing, order, repeats, null, escapes
      // written another way, a trailing line break.
      {"{ }", "1", "/p/1"},
      {"{\"b\":\"/p/b\",\"a\":\"/p/a\"}", "c", "/p/c"},
      {"{\n  \"b\": \"/p/b\",\n  \"a\": \"/p/a\"\n}", "c", "/p/c"},
      {"{\n  \"a\": \"/p/1\",\n  \"a\": \"/p/2\"\n}", "b", "/p/b"},
      {"{\n  \"a\": null\n}", "b", "/p/b"},
      {"{\n  \"a\": \"\\/p\\u00e7\"\n}", "b", "/p/b"},
      {"{\n  \"a\": \"\\u003c\"\n}", "b", "/p/b"},
      {"{\n  \"a\": \"<\"\n}", "b", "/p/b"},
      {ownText + "\n", "1042", "/p/1042"},
  };
  for (const auto& r : rows) {
    if (r.text.empty()) {
      std::filesystem::remove(test::fsPath(archives.indexPath));
    } else {
      writeIndex(r.text);
    }
    archiveMap expected = *archives.archiveIndex();
    expected[r.number] = r.path;
    ASSERT_TRUE(archives.rememberArchive(r.number, r.path)) << r.text;
    EXPECT_EQ(indexText(), test::indexFileText(expected)) << r.text;
    // A second change starts from the first one's file.
    ASSERT_TRUE(archives.rememberArchive(r.number, "/p/again"));
    expected[r.number] = "/p/again";
    EXPECT_EQ(indexText(), test::indexFileText(expected)) << r.text;
  }
}

// The lookup that every request makes finds a number's last entry, however
// its name is escaped; a last null sends it back to the root.
TEST_F(ArchiveIndexTest, TheLookupFindsTheLastEntryOfANumber) {
  const std::string older = at("antiga/1042"), newer = at("nova/1042 - CANCELADO");
  makeFolder(older);
  makeFolder(newer);
  makeFolder(inRoot("1042"));
  writeIndex("{\"1042\": " + test::jsonString(older) + ", \"10\\u0034\\u0032\": " + test::jsonString(newer) +
             ", \"1043\": \"/p/c\"}");
  EXPECT_EQ(*archives.resolveArchive("1042", root), newer);
  writeIndex("{\"1042\": " + test::jsonString(newer) + ", \"1042\": null}");
  EXPECT_EQ(*archives.resolveArchive("1042", root), inRoot("1042"));
}

// An index edited by hand may name a quote twice; the last entry is the
// one that counts, as in any JSON reader, and a change to another quote
// keeps it, never the older one.
TEST_F(ArchiveIndexTest, ARepeatedNumberKeepsItsLastEntryThroughAnotherQuotesChange) {
  const char* texts[] = {
      "{\"1042\": \"/p/velho/1042\", \"1042\": \"/p/1042 - CANCELADO\"}",
      "{\"1042\": \"/p/velho/1042\", \"1041\": \"/p/1041\", \"1042\": \"/p/1042 - CANCELADO\"}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    writeIndex(text);
    auto index = archives.archiveIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->at("1042"), "/p/1042 - CANCELADO");
    ASSERT_TRUE(archives.rememberArchive("1043", "/p/1043"));
    const bool withOther = std::string_view(text).find("1041") != std::string_view::npos;
    EXPECT_EQ(indexText(), std::string("{\n") + (withOther ? "  \"1041\": \"/p/1041\",\n" : "") +
                               "  \"1042\": \"/p/1042 - CANCELADO\",\n  \"1043\": \"/p/1043\"\n}");
  }
}

TEST_F(ArchiveIndexTest, AnEntryAlreadyRecordedWritesNothing) {
  // Written by hand, in a form the program would not write: a rewrite shows.
  writeIndex("{\"1042\":\"/p/1042\",\"1043\":null}");
  ASSERT_TRUE(archives.rememberArchive("1042", "/p/1042"));
  EXPECT_EQ(indexText(), "{\"1042\":\"/p/1042\",\"1043\":null}");
  ASSERT_TRUE(archives.rememberArchive("1043", ""));
  EXPECT_EQ(indexText(), "{\"1042\":\"/p/1042\",\"1043\":null}");
  ASSERT_TRUE(archives.rememberArchive("1042", "/p/1042 - CANCELADO"));
  EXPECT_EQ(indexText(), "{\n  \"1042\": \"/p/1042 - CANCELADO\",\n  \"1043\": \"\"\n}");
}

TEST_F(ArchiveIndexTest, NullValueReadsAsAnEmptyPath) {
  writeIndex("{\"1042\": null, \"1043\": " + jsonString("/x/1043") + "}");
  auto index = archives.archiveIndex();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->at("1042"), "");
  EXPECT_EQ(index->at("1043"), "/x/1043");
}

TEST_F(ArchiveIndexTest, DamagedIndexIsNeverReplaced) {
  for (const char* content : {"[]", "null", "{\"1042\": 5}", "{\"1042\": [\"x\"]}", "not json", "", "\"x\"",
                              "{\"1042\": {\"p\": \"x\"}}", "{\"1042\": true}", "{} {}", "{\"1042\": \"x\"",
                              "\xef\xbb\xbf{}"}) {
    writeIndex(content);
    auto index = archives.archiveIndex();
    ASSERT_FALSE(index) << content;
    EXPECT_EQ(index.error().message(), "O índice local de pastas não pôde ser lido.");
    auto resolved = archives.resolveArchive("1", root);
    ASSERT_FALSE(resolved) << content;
    EXPECT_EQ(resolved.error().message(), "O índice local de pastas não pôde ser lido.");
    auto remembered = archives.rememberArchive("1", "/x/1");
    ASSERT_FALSE(remembered) << content;
    EXPECT_EQ(remembered.error().message(), "O índice local de pastas não pôde ser lido.");
    EXPECT_EQ(indexText(), content);
  }
}

TEST_F(ArchiveIndexTest, OtherReadErrorsPassUnchanged) {
  makeFolder(archives.indexPath);
  auto index = archives.archiveIndex();
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().message(), "O índice local de pastas não pôde ser lido.");
}

}  // namespace
}  // namespace tarvelo
