#include "quote_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "archive_fixture.hpp"
#include "atomic_file.hpp"
#include "case_folding_fs.hpp"
#include "faulty_fs.hpp"

namespace tarvelo {
namespace {


std::string quoteFor(const std::string& number) {
  return "{\"type\": \"tarvelo-estimate\", \"quote\": {\"number\": \"" + number + "\", \"total\": 1.5}, \"x\": [1]}";
}

class StoreArchiveTest : public test::archiveTest {
 protected:
  archiveRequest request(const std::string& number = "1042") const {
    return {number, bodyString("%PDF-1.7 body"), bodyString(quoteFor(number)), std::nullopt};
  }
  result<std::string> store(const archiveRequest& r, const std::optional<std::string>& existing = {}) {
    return storeArchive(nativeFileSystem(), archiveRoot, r, existing);
  }
  void expectRefused(const archiveRequest& r, const std::string& message) {
    auto stored = store(r);
    ASSERT_FALSE(stored) << r.Number;
    EXPECT_EQ(stored.error().message(), message);
  }
};

TEST_F(StoreArchiveTest, WritesTheThreeFiles) {
  archiveRoot = at("new/root");  // created on the way
  auto stored = store(request());
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(*stored, paths::native::join({archiveRoot, "1042"}));
  EXPECT_EQ(test::listNames(*stored),
            (std::vector<std::string>{"LEIA-ME.txt", "orcamento-1042.pdf", "orcamento-editavel.json"}));
  EXPECT_EQ(test::readFile(paths::native::join({*stored, "orcamento-1042.pdf"})), "%PDF-1.7 body");
  EXPECT_EQ(test::readFile(paths::native::join({*stored, "orcamento-editavel.json"})), quoteFor("1042"));
  EXPECT_EQ(test::readFile(paths::native::join({*stored, "LEIA-ME.txt"})),
            "Tarvelo\r\nPara editar, importe orcamento-editavel.json no painel. Este JSON contém custos internos e "
            "dados pessoais. Envie ao cliente apenas o PDF. Repetir o arquivamento atualiza estes arquivos.\r\n");
  test::expectPermissions(*stored, 0700);

  archiveRequest again = request();
  again.PDF = "%PDF-second";
  again.Quote = "{\"quote\":{\"number\":\"1042\"},\"type\":\"tarvelo-estimate\"}";
  ASSERT_TRUE(store(again));
  EXPECT_EQ(test::readFile(paths::native::join({*stored, "orcamento-1042.pdf"})), "%PDF-second");
  EXPECT_EQ(test::readFile(paths::native::join({*stored, "orcamento-editavel.json"})), std::string_view(again.Quote));
  EXPECT_EQ(test::listNames(archiveRoot), std::vector<std::string>{"1042"});
}

TEST_F(StoreArchiveTest, PdfLimits) {
  const std::string pdfMessage = "PDF inválido ou maior que 20 MB.";
  const struct {
    std::string pdf;
    bool accepted;
  } cases[] = {
      {"%PDF-", true},
      {"%PDF", false},
      {"", false},
      {"xPDF-1.7", false},
      {"%pdf-1.7", false},
      // 20 MiB, written out here so that a changed limit fails this test.
      {"%PDF-" + std::string(20971520 - 5, 'x'), true},
      {"%PDF-" + std::string(20971520 - 4, 'x'), false},
  };
  for (const auto& c : cases) {
    archiveRequest r = request();
    r.PDF = c.pdf;
    auto stored = store(r);
    EXPECT_EQ(stored.ok(), c.accepted) << c.pdf.size();
    if (!stored) {
      EXPECT_EQ(stored.error().message(), pdfMessage);
    }
  }
}

TEST_F(StoreArchiveTest, EditableCopyMustNameThisQuote) {
  const std::string mismatch = "A cópia editável não corresponde ao orçamento.";
  const struct {
    std::string quote;
    bool accepted;
  } cases[] = {
      {R"({"type":"tarvelo-estimate","quote":{"number":"1042"}})", true},
      {R"({"TYPE":"tarvelo-estimate","Quote":{"NUMBER":"1042"}})", true},
      // The copy is read by the rule of every record: members apply in
      // their order, a name matches its field in any case, the last of
      // repeated members wins, and one of the wrong JSON type fails.
      {R"({"type":"tarvelo-estimate","Type":"x","quote":{"number":"1042"}})", false},
      {R"({"Type":"x","type":"tarvelo-estimate","quote":{"number":"1042"}})", true},
      {R"({"type":"tarvelo-estimate","quote":{"number":"1042","Number":"7"}})", false},
      {R"({"type":"tarvelo-estimate","quote":{"number":"1042"},"QUOTE":{"number":"7"}})", false},
      {R"({"type":"x","Type":"y","type":"tarvelo-estimate","quote":{"number":"1042"}})", true},
      {R"({"Type":"x","type":"y","Type":"tarvelo-estimate","quote":{"number":"1042"}})", true},
      {R"({"type":5,"type":"tarvelo-estimate","quote":{"number":"1042"}})", false},
      {R"({"type":"tarvelo-estimate","quote":{"number":"1042"},"type":5})", false},
      // An escaped name is the same name once read.
      {R"({"type":"x","Type":"y","\u0074ype":"tarvelo-\u0065stimate","quote":{"number":"1042"}})", true},
      {R"({"type":"tarvelo-\u0065stimate","\u0054ype":"y","quote":{"number":"1042"}})", false},
      // The last `quote` is the whole record: what an earlier one held is gone.
      {R"({"quote":{"number":"7"},"quote":{"number":"1042"},"type":"tarvelo-estimate"})", true},
      {R"({"quote":{"number":"1042"},"quote":{"x":1},"type":"tarvelo-estimate"})", false},
      {R"({"quote":{"number":5},"quote":{"number":"1042"},"type":"tarvelo-estimate"})", false},
      {R"({"quote":{"number":"1042"},"quote":null,"type":"tarvelo-estimate"})", false},
      {R"({"quote":{"number":"1042"},"Quote":{"Number":5},"QUOTE":{"number":"1042"},"type":"tarvelo-estimate"})",
       false},
      // Unknown members, of any type, are allowed.
      {R"({"type":"tarvelo-estimate","x":5,"quote":{"number":"1042","total":[1,{"a":null}]},"y":null})", true},
      // Deep and wide parts of the quote are walked past, not kept.
      {R"({"type":"tarvelo-estimate","itens":[[[{"number":"7"}]]],"quote":{"x":{"number":"7"},"number":"1042"}})",
       true},
      // A browser's string cut inside an emoji still parses.
      {R"({"type":"tarvelo-estimate","quote":{"number":"1042","note":"\ud83d"}})", true},
      // The header is the copy's own members: a `quote` inside another
      // member is not the quote, and null is no text.
      {R"({"type":"tarvelo-estimate","x":{"quote":{"number":"1042"}}})", false},
      {R"({"type":null,"quote":{"number":"1042"}})", false},
      {R"({"type":"tarvelo-estimate","quote":{"number":null}})", false},
      {R"({"type":"tarvelo-estimate","quote":{"number":"01042"}})", false},
      {R"({"type":"estimate","quote":{"number":"1042"}})", false},
      {R"({"type":"tarvelo-estimate","quote":{"number":1042}})", false},
      {R"({"type":"tarvelo-estimate","quote":null})", false},
      {R"({"type":["tarvelo-estimate"],"quote":{"number":"1042"}})", false},
      {R"({"type":"tarvelo-estimate","quote":{"number":"1042"}} x)", false},
      {"null", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    archiveRequest r = request();
    r.Quote = c.quote;
    auto stored = store(r);
    EXPECT_EQ(stored.ok(), c.accepted) << c.quote;
    if (!stored) {
      EXPECT_EQ(stored.error().message(), mismatch) << c.quote;
    }
  }
  // The number is compared byte for byte: in another case it names another
  // quote.
  archiveRequest otherCase = request("AB1");
  otherCase.Quote = quoteFor("ab1");
  expectRefused(otherCase, mismatch);

  // A copy of 8 MiB is read; one byte more is refused unread.
  const auto padded = [](std::size_t size) {
    const std::string head = R"({"type":"tarvelo-estimate","quote":{"number":"1042"},"pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  archiveRequest largest = request();
  largest.Quote = padded(8388608);
  EXPECT_TRUE(store(largest));
  archiveRequest big = request();
  big.Quote = padded(8388609);
  expectRefused(big, mismatch);
}

TEST_F(StoreArchiveTest, ChecksEverythingBeforeWriting) {
  expectRefused(request("12.5"), "Número do orçamento inválido para criar uma pasta no Windows.");
  expectRefused(request("con"), "Número do orçamento inválido para criar uma pasta no Windows.");
  archiveRequest badPdf = request("9");
  badPdf.PDF = "%PD";
  expectRefused(badPdf, "PDF inválido ou maior que 20 MB.");
  EXPECT_TRUE(test::listNames(archiveRoot).empty());
}

TEST_F(StoreArchiveTest, RefusesWhatIsNoPlainFolderOrFile) {
  test::writeFile(inRoot("1042"), "user's file");
  expectRefused(request(), "A pasta do orçamento é um atalho ou arquivo. Escolha outro destino.");
  EXPECT_EQ(test::readFile(inRoot("1042")), "user's file");

  makeFolder(paths::native::join({inRoot("7"), "LEIA-ME.txt"}));
  expectRefused(request("7"), "Arquivo de destino inválido.");
}

// Wine cannot make links; this runs where links can be made.
TEST_F(StoreArchiveTest, RefusesALinkInPlaceOfTheFolder) {
  makeFolder(at("elsewhere"));
  if (!test::makeFolderLink(at("elsewhere"), inRoot("1042"))) GTEST_SKIP() << "this platform cannot make links";
  expectRefused(request(), "A pasta do orçamento é um atalho ou arquivo. Escolha outro destino.");
  EXPECT_TRUE(test::listNames(at("elsewhere")).empty());
}

TEST_F(StoreArchiveTest, ReusesTheExistingFolderWhereverItLies) {
  const std::string cancelled = at("old root/1042 - CANCELADO");
  makeFolder(cancelled);
  auto stored = store(request(), cancelled);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, cancelled);
  EXPECT_EQ(test::listNames(cancelled).size(), 3u);
  EXPECT_TRUE(test::listNames(archiveRoot).empty());
  EXPECT_EQ(*store(request()), inRoot("1042"));
}

// Linux volumes are case-sensitive, so each quote would get a folder of its
// own there; the case-folding file system makes the volume of Windows.
TEST_F(StoreArchiveTest, NumbersDifferingOnlyInCaseNeverShareAFolder) {
  test::caseFoldingFileSystem volume;
  ASSERT_TRUE(storeArchive(volume, archiveRoot, request("ab1"), {}));
  auto second = storeArchive(volume, archiveRoot, request("AB1"), {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "Já existe a pasta de outro orçamento com este número em outra combinação de maiúsculas e minúsculas. "
            "Use outro número.");
  EXPECT_EQ(test::listNames(inRoot("ab1")),
            (std::vector<std::string>{"LEIA-ME.txt", "orcamento-ab1.pdf", "orcamento-editavel.json"}));
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("ab1"), "orcamento-editavel.json"})), quoteFor("ab1"));
}

// A Documents folder backed up by OneDrive (Files On-Demand): once synced,
// every file there is a cloud placeholder, and every folder too. Wine shows
// no placeholders, so this file system reports each entry as Windows does,
// through Windows' own rule: online-only files and synced folders.
class cloudSyncedFileSystem final : public forwardingFileSystem {
 public:
  cloudSyncedFileSystem() : forwardingFileSystem(nativeFileSystem()) {}
  result<entryKind> query(const std::string& path) override { return synced(inner().query(path)); }
  result<std::vector<folderEntry>> list(const std::string& path) override {
    TRY_ASSIGN(std::vector<folderEntry> entries, inner().list(path));
    for (auto& entry : entries) entry.kind = *synced(entry.kind);
    return entries;
  }

 private:
  static result<entryKind> synced(result<entryKind> kind) {
    if (kind && *kind == entryKind::regularFile) return classifyWindowsEntry(0x501620, 0x9000401A);
    if (kind && *kind == entryKind::folder) return classifyWindowsEntry(0x410, 0x9000701A);
    return kind;
  }
};

TEST_F(StoreArchiveTest, FilesInACloudSyncedFolderAreReplaced) {
  cloudSyncedFileSystem synced;
  ASSERT_TRUE(storeArchive(synced, archiveRoot, request(), {}));
  // A temporary that a killed run left, synced like the rest.
  const std::string folder = inRoot("1042");
  const std::string leftover = paths::native::join({folder, std::string(temporaryPrefix) + "123"});
  test::writeFile(leftover, "partial");
  std::filesystem::last_write_time(test::fsPath(leftover),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  archiveRequest again = request();
  again.PDF = "%PDF-second";
  auto stored = storeArchive(synced, archiveRoot, again, {});
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(test::readFile(paths::native::join({folder, "orcamento-1042.pdf"})), "%PDF-second");
  EXPECT_EQ(test::listNames(folder),
            (std::vector<std::string>{"LEIA-ME.txt", "orcamento-1042.pdf", "orcamento-editavel.json"}));
}

TEST_F(StoreArchiveTest, AFailedWriteNamesTheFileAlone) {
  auto fs = test::faultyFileSystem::failingOperation("replace", 1);
  auto stored = storeArchive(fs, archiveRoot, request(), {});
  ASSERT_FALSE(stored);
  const std::string message = stored.error().message();
  EXPECT_NE(message.find("Não foi possível gravar "), std::string::npos);
  EXPECT_NE(message.find(". Feche o arquivo se estiver aberto e tente novamente."), std::string::npos);
  EXPECT_EQ(message.find(archiveRoot), std::string::npos) << "the message names no path";
}

// Holding a file open blocks replacing it only on Windows.
TEST_F(StoreArchiveTest, PdfHeldOpenByAViewer) {
  ASSERT_TRUE(store(request()));
  const std::string pdf = paths::native::join({inRoot("1042"), "orcamento-1042.pdf"});
  auto hold = test::holdOpen(pdf);
  if (!hold) GTEST_SKIP() << "this platform replaces open files";
  expectRefused(request(),
                "Não foi possível gravar orcamento-1042.pdf. Feche o arquivo se estiver aberto e tente "
                "novamente.");
}

}  // namespace
}  // namespace tarvelo
