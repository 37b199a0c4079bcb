#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <filesystem>

#include "archive_fixture.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

class ArchiveIndexTest : public test::archiveTest {
 protected:
  result<indexFile> load() const { return indexFile::load(*archives.files, archives.indexPath); }
  outcome record(std::string_view number, std::string_view folder) const {
    return test::recordFolder(archives, number, folder);
  }
  // The entry of `number` as the index reads it now: none without one.
  std::optional<std::string> find(std::string_view number) const {
    auto index = load();
    EXPECT_TRUE(index);
    return index ? index->find(number) : std::nullopt;
  }
};

TEST_F(ArchiveIndexTest, MissingFileIsAnEmptyIndexAndTheFirstEntryCreatesIt) {
  ASSERT_TRUE(load());
  EXPECT_FALSE(find("1041"));
  EXPECT_FALSE(test::exists(archives.indexPath));
  ASSERT_TRUE(record("1041", "C:\\Users\\SeuNome\\Documents\\Tarvelo\\Orçamentos\\1041"));
  EXPECT_EQ(indexText(), "{\n  \"1041\": \"C:\\\\Users\\\\SeuNome\\\\Documents\\\\Tarvelo\\\\Orçamentos\\\\1041\"\n}");
}

TEST_F(ArchiveIndexTest, EntriesAreReplacedAndWrittenInByteOrder) {
  for (const char* number : {"B2", "10", "9", "a1"}) {
    ASSERT_TRUE(record(number, std::string("/p/") + number));
  }
  ASSERT_TRUE(record("9", "/p/9 - CANCELADO <&>"));
  EXPECT_EQ(indexText(),
            "{\n"
            "  \"10\": \"/p/10\",\n"
            "  \"9\": \"/p/9 - CANCELADO \\u003c\\u0026\\u003e\",\n"
            "  \"B2\": \"/p/B2\",\n"
            "  \"a1\": \"/p/a1\"\n"
            "}");
  EXPECT_EQ(find("9"), "/p/9 - CANCELADO <&>");
  EXPECT_EQ(indexed().size(), 4u);
}

// Setting an entry, whatever the file's form before, ends with the file as
// the layout of its entries with the new one set, byte for byte.
TEST_F(ArchiveIndexTest, SettingAnEntryGivesTheLayoutOfTheEntriesWithIt) {
  const test::indexEntries own = {
      {"1041", "C:\\Users\\Orçamentos\\1041"}, {"1043", "/p/1043 <&>\u2028\"x\""}, {"B", ""}};
  const std::string ownText = test::indexFileText(own);
  struct row {
    std::string text;  // archives.json before; none when empty
    const char* number;
    const char* path;
  } rows[] = {
      {"", "1042", "/p/1042"},
      {"{}", "1042", "/p/1042"},
      {ownText, "1040", "/p/1040 \t"},  // before the first
      {ownText, "1042", "/p/1042"},     // between two
      {ownText, "C", "/p/C"},           // after the last
      {ownText, "1043", "C:\\p\\1043 - CANCELADO"},
      {ownText, "B", "/p/B"},
      {test::indexFileText({{"9", "/p/9"}}), "10", "/p/10"},
      // Escaped names and values, one after another (the fuzzer's case; its
      // seed is what fails a check that keeps the parser's view of a name).
      {test::indexFileText(
           {{"&okC]eCCCCCCFCCCn", "tto\\\\t-pt1IIIIIIIIIt&&&&&&&&'&&104[41s"}, {"1", "/x/1"}, {"<b", "\\<"}}),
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
    test::indexEntries expected = indexed();
    expected[r.number] = r.path;
    ASSERT_TRUE(record(r.number, r.path)) << r.text;
    EXPECT_EQ(indexText(), test::indexFileText(expected)) << r.text;
    // A second change starts from the first one's file.
    ASSERT_TRUE(record(r.number, "/p/again"));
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
  EXPECT_EQ(*archives.resolveArchive("1042", archiveRoot), newer);
  writeIndex("{\"1042\": " + test::jsonString(newer) + ", \"1042\": null}");
  EXPECT_EQ(*archives.resolveArchive("1042", archiveRoot), inRoot("1042"));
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
    EXPECT_EQ(find("1042"), "/p/1042 - CANCELADO");
    ASSERT_TRUE(record("1043", "/p/1043"));
    const bool withOther = std::string_view(text).find("1041") != std::string_view::npos;
    EXPECT_EQ(indexText(), std::string("{\n") + (withOther ? "  \"1041\": \"/p/1041\",\n" : "") +
                               "  \"1042\": \"/p/1042 - CANCELADO\",\n  \"1043\": \"/p/1043\"\n}");
  }
}

// Archiving a quote again keeps its folder, and its entry already says so:
// the index is not written again.
TEST_F(ArchiveIndexTest, AnEntryAlreadyRecordedWritesNothing) {
  makeFolder(inRoot("1042"));
  // Written by hand, in a form the program would not write: a rewrite shows.
  const std::string byHand = "{\"1042\":" + jsonString(inRoot("1042")) + ",\"1043\":null}";
  writeIndex(byHand);
  const archiveRequest again{"1042", bodyString("%PDF-1.7"),
                             bodyString("{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"1042\"}}"),
                             std::nullopt};
  ASSERT_EQ(*archives.archive(again, archiveRoot), inRoot("1042"));
  EXPECT_EQ(indexText(), byHand);
  ASSERT_EQ(*archives.renameArchive("1042", folderState::cancelled, archiveRoot), inRoot("1042 - CANCELADO"));
  EXPECT_EQ(indexText(), "{\n  \"1042\": " + jsonString(inRoot("1042 - CANCELADO")) + ",\n  \"1043\": \"\"\n}");
}

TEST_F(ArchiveIndexTest, NullValueReadsAsAnEmptyPath) {
  writeIndex("{\"1042\": null, \"1043\": " + jsonString("/x/1043") + "}");
  EXPECT_EQ(find("1042"), "");
  EXPECT_EQ(find("1043"), "/x/1043");
  EXPECT_FALSE(find("1044"));
}

TEST_F(ArchiveIndexTest, DamagedIndexIsNeverReplaced) {
  for (const char* content :
       {"[]", "null", "{\"1042\": 5}", "{\"1042\": [\"x\"]}", "not json", "", "\"x\"", "{\"1042\": {\"p\": \"x\"}}",
        "{\"1042\": true}", "{} {}", "{\"1042\": \"x\"", "\xef\xbb\xbf{}"}) {
    writeIndex(content);
    auto index = load();
    ASSERT_FALSE(index) << content;
    EXPECT_EQ(index.error().message(), "O índice local de pastas não pôde ser lido.");
    auto resolved = archives.resolveArchive("1", archiveRoot);
    ASSERT_FALSE(resolved) << content;
    EXPECT_EQ(resolved.error().message(), "O índice local de pastas não pôde ser lido.");
    makeFolder(inRoot("1"));
    auto renamed = archives.renameArchive("1", folderState::cancelled, archiveRoot);
    ASSERT_FALSE(renamed) << content;
    EXPECT_EQ(renamed.error().message(), "O índice local de pastas não pôde ser lido.");
    EXPECT_EQ(indexText(), content);
  }
}

TEST_F(ArchiveIndexTest, OtherReadErrorsPassUnchanged) {
  makeFolder(archives.indexPath);
  auto index = load();
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().message(), "O índice local de pastas não pôde ser lido.");
}

}  // namespace
}  // namespace tarvelo
