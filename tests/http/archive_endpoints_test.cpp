#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "case_folding_fs.hpp"
#include "faulty_fs.hpp"
#include "server_fixture.hpp"
#include "store.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

class ArchiveEndpointsTest : public test::serverTest {
 protected:
  // %PDF-1.4 and a little more, in Base64.
  static constexpr const char* pdfBase64 = "JVBERi0xLjQKJcOkw7zDtsOfCg==";
  // The bytes that pdfBase64 decodes to; the two have to be changed together.
  static std::string pdfBytes() { return "%PDF-1.4\n%\xc3\xa4\xc3\xbc\xc3\xb6\xc3\x9f\n"; }
  // Sent inside the request and also expected as the exact contents of the editable copy, so the
  // server has to store the quote's text without reformatting it.
  static std::string quote(const std::string& number) {
    return "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"" + number + "\",\"cliente\":\"Ana\"}}";
  }
  // The number is put into the JSON unescaped, as in setState, so it must not hold quotes or
  // backslashes.
  std::optional<test::httpReply> archive(const std::string& number) {
    return post("/archive",
                "{\"number\":\"" + number + "\",\"pdf\":\"" + pdfBase64 + "\",\"quote\":" + quote(number) + "}");
  }
  std::optional<test::httpReply> setState(const std::string& number, const std::string& state) {
    return post("/folder-state", "{\"number\":\"" + number + "\",\"state\":\"" + state + "\"}");
  }
  // Answers end with a newline, which the comparison of whole bodies includes.
  static std::string pathAnswer(const std::string& path) { return "{\"path\":" + jsonString(path) + "}\n"; }
  static std::string errorAnswer(const std::string& message) { return "{\"error\":" + jsonString(message) + "}\n"; }
  // ASSERT_TRUE returns from this helper alone when there is no reply. That keeps the lines below
  // from reading an empty optional, but the calling test goes on.
  void expectAnswer(const std::optional<test::httpReply>& reply, unsigned status, const std::string& body) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, body);
  }
};

TEST_F(ArchiveEndpointsTest, ArchivingANewQuoteWritesItsFolderAndIndex) {
  auto reply = archive("1042");
  expectAnswer(reply, 200, pathAnswer(inRoot("1042")));
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042"), "orcamento-1042.pdf"})), pdfBytes());
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042"), "orcamento-editavel.json"})), quote("1042"));
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042"), "LEIA-ME.txt"})), test::readMeBytes);
  // The index is indented by two spaces and, unlike the answers, has no newline at its end.
  EXPECT_EQ(indexText(), "{\n  \"1042\": " + jsonString(inRoot("1042")) + "\n}");
}

TEST_F(ArchiveEndpointsTest, CancelledAndDeletedFlows) {
  ASSERT_TRUE(archive("1042"));
  const std::string cancelled = inRoot("1042 - CANCELADO");
  expectAnswer(setState("1042", "cancelled"), 200, pathAnswer(cancelled));
  // A cancelled quote keeps being written into its cancelled folder.
  expectAnswer(archive("1042"), 200, pathAnswer(cancelled));
  // The second archive followed the index to the renamed folder and did not create the plain one
  // again.
  EXPECT_FALSE(test::exists(inRoot("1042")));
  expectAnswer(setState("1042", "active"), 200, pathAnswer(inRoot("1042")));
  expectAnswer(setState("1042", "deleted"), 200, pathAnswer(inRoot("1042 - DELETADO")));
  // DELETADO is final: the quote can be neither written again nor made active, and both attempts
  // answer 409.
  expectAnswer(archive("1042"), 409,
               errorAnswer("A pasta está marcada como DELETADO. Use um novo número para outro orçamento."));
  expectAnswer(setState("1042", "active"), 409,
               errorAnswer("Esta pasta já foi marcada como DELETADO e não será reclassificada."));
  // One folder is left after all the changes of state, so each was a rename and not a copy.
  EXPECT_EQ(test::listNames(app.cfg.Root), std::vector<std::string>{"1042 - DELETADO"});
}

TEST_F(ArchiveEndpointsTest, ActiveQuoteFollowsANewRoot) {
  ASSERT_TRUE(archive("1042"));
  const std::string old = inRoot("1042");
  { app.cfg.Root = at("Nova raiz"); }
  expectAnswer(archive("1042"), 200, pathAnswer(inRoot("1042")));
  EXPECT_TRUE(test::exists(old)) << "the old folder stays untouched";
}

TEST_F(ArchiveEndpointsTest, ArchiveRefusals) {
  const std::string tooBig = "Arquivos inválidos ou maiores que o limite de 30 MB.";
  // A missing or null pdf gets the message about the PDF. Bodies that fail to read get the general
  // one: an unknown member, bad Base64, a number in place of the text, or nothing at all. In the
  // case with two pdf members the first one already fails the request, although the second is
  // valid. A readable body can still be refused for its number or for lacking the quote.
  const struct {
    std::string body;
    unsigned status;
    std::string message;
  } cases[] = {
      {"{\"number\":\"1042\",\"quote\":" + quote("1042") + "}", 400, "PDF inválido ou maior que 20 MB."},
      {"{\"number\":\"1042\",\"pdf\":null,\"quote\":" + quote("1042") + "}", 400, "PDF inválido ou maior que 20 MB."},
      {"{\"number\":\"1042\",\"pdf\":\"" + std::string(pdfBase64) + "\",\"client\":\"x\"}", 400, tooBig},
      {"{\"number\":\"1042\",\"pdf\":\"%%%\"}", 400, tooBig},
      // The panel's own quote after a first `pdf` member that is no PDF.
      {"{\"number\":\"1042\",\"pdf\":5,\"pdf\":\"" + std::string(pdfBase64) + "\",\"quote\":" + quote("1042") + "}",
       400, tooBig},
      {"", 400, tooBig},
      {"{\"number\":\"12.5\",\"pdf\":\"" + std::string(pdfBase64) + "\",\"quote\":" + quote("12.5") + "}", 400,
       "Número do orçamento inválido para criar uma pasta no Windows."},
      {"{\"number\":\"1042\",\"pdf\":\"" + std::string(pdfBase64) + "\"}", 400,
       "A cópia editável não corresponde ao orçamento."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expectAnswer(post("/archive", c.body), c.status, errorAnswer(c.message));
  }
  // None of the refusals may leave a folder behind, so the checks have to come before the first
  // write.
  EXPECT_TRUE(test::listNames(app.cfg.Root).empty());
}

// JSON as deep as the panel may nest it: 1,000 levels in all are read,
// one more is refused as any other body that does not decode.
TEST_F(ArchiveEndpointsTest, BodiesNestAThousandLevelsDeep) {
  // The body is one level and the copy another; the rest is its `notas`.
  const auto nested = [&](std::size_t depth) {
    const std::size_t arrays = depth - 2;
    const std::string copy =
        "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"1042\"},\"notas\":" + std::string(arrays, '[') +
        std::string(arrays, ']') + "}";
    return std::pair{copy, "{\"number\":\"1042\",\"pdf\":\"" + std::string(pdfBase64) + "\",\"quote\":" + copy + "}"};
  };
  const auto [deepest, accepted] = nested(1000);
  expectAnswer(post("/archive", accepted), 200, pathAnswer(inRoot("1042")));
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042"), "orcamento-editavel.json"})), deepest);
  expectAnswer(post("/archive", nested(1001).second), 400,
               errorAnswer("Arquivos inválidos ou maiores que o limite de 30 MB."));
}

TEST_F(ArchiveEndpointsTest, UnwritableIndexAfterWritingGives500) {
  // A folder in the index's place makes recording the path fail. The files are written before
  // that, so the answer is 500 but all three stay on disk for the next attempt.
  makeFolder(app.indexPath);
  expectAnswer(archive("1042"), 500,
               errorAnswer("Arquivos gravados, mas não foi possível registrar o caminho da pasta. Tente arquivar "
                           "novamente."));
  EXPECT_EQ(test::listNames(inRoot("1042")).size(), 3u);
}

// An archive, a re-archive and a rename each read the index once: a second
// read, which fails here, would fail the request.
TEST_F(ArchiveEndpointsTest, EachRequestReadsTheIndexOnce) {
  const auto withOneRead = [&](auto request) {
    auto fs = test::faultyFileSystem::failingOperation("readFile", 2);
    app.files = &fs;
    auto reply = request();
    app.files = &nativeFileSystem();
    return reply;
  };
  expectAnswer(withOneRead([&] { return archive("1042"); }), 200, pathAnswer(inRoot("1042")));
  expectAnswer(withOneRead([&] { return archive("1042"); }), 200, pathAnswer(inRoot("1042")));
  expectAnswer(withOneRead([&] { return setState("1042", "cancelled"); }), 200, pathAnswer(inRoot("1042 - CANCELADO")));
  expectAnswer(withOneRead([&] { return archive("1042"); }), 200, pathAnswer(inRoot("1042 - CANCELADO")));
}

// On a volume that ignores case, as Windows volumes do (the case-folding
// file system makes one on Linux too).
TEST_F(ArchiveEndpointsTest, NumbersDifferingOnlyInCase) {
  test::caseFoldingFileSystem volume;
  app.files = &volume;
  ASSERT_TRUE(archive("ab1"));
  auto second = archive("AB1");
  // On such a volume both numbers lead to the same folder, so accepting the second would overwrite
  // the first quote's files.
  expectAnswer(second, 400,
               errorAnswer("Já existe a pasta de outro orçamento com este número em outra combinação de maiúsculas e "
                           "minúsculas. Use outro número."));
  EXPECT_EQ(test::readFile(paths::native::join({inRoot("ab1"), "orcamento-editavel.json"})), quote("ab1"));
  // The number is looked up by its exact letters: AB1 has no entry, so the request is skipped and
  // does not rename the folder of ab1.
  expectAnswer(
      setState("AB1", "cancelled"), 200,
      "{\"message\":\"Pasta não localizada neste computador; nenhum arquivo foi alterado.\",\"skipped\":true}\n");
  EXPECT_TRUE(test::exists(inRoot("ab1")));
  // volume ends with this test, so the record must stop pointing to it.
  app.files = &nativeFileSystem();
}

TEST_F(ArchiveEndpointsTest, FolderStateAnswers) {
  const std::string invalidState = errorAnswer("Estado de pasta inválido.");
  expectAnswer(
      setState("1042", "cancelled"), 200,
      "{\"message\":\"Pasta não localizada neste computador; nenhum arquivo foi alterado.\",\"skipped\":true}\n");
  expectAnswer(setState("1042", "Cancelled"), 409, invalidState);
  expectAnswer(setState("not valid!", "canceled"), 409, invalidState);  // the state is read first
  expectAnswer(post("/folder-state", "{}"), 409, invalidState);
  expectAnswer(post("/folder-state", "{\"number\":\"1\",\"state\":\"active\",\"x\":1}"), 400, invalidState);
  expectAnswer(post("/folder-state", "[]"), 400, invalidState);
  expectAnswer(setState("12.5", "active"), 409, errorAnswer("Número do orçamento inválido."));
}

TEST_F(ArchiveEndpointsTest, OpenFolderLooksBeforeItOpens) {
  const std::string missing = errorAnswer(std::string(test::folderNotFoundText));
  expectAnswer(post("/open-folder", "{\"number\":\"1042\"}"), 404, missing);
  // A badly formed number is answered with 404, like a folder that is not there, while a number of
  // the wrong JSON type gives 400.
  expectAnswer(post("/open-folder", "{\"number\":\"12.5\"}"), 404, errorAnswer("Número do orçamento inválido."));
  expectAnswer(post("/open-folder", "{\"number\":5}"), 400, errorAnswer("Número do orçamento inválido."));
  ASSERT_TRUE(archive("1042"));
  // No action is set in this test. That is noticed only after the folder was found, so a missing
  // folder answers 404 and not 501.
  expectAnswer(post("/open-folder", "{\"number\":\"1042\"}"), 501,
               errorAnswer("Abrir pastas está disponível no aplicativo Windows."));
}

TEST_F(ArchiveEndpointsTest, OpenFolderRunsTheAction) {
  // The action is set before any request touches the record.
  std::vector<std::string> opened;
  bool fail = false;
  {
    app.openFolder = [&](const std::string& path) -> outcome {
      opened.push_back(path);
      if (fail) return error("no explorer");
      return {};
    };
  }
  ASSERT_TRUE(archive("1042"));
  expectAnswer(post("/open-folder", "{\"number\":\"1042\"}"), 200, pathAnswer(inRoot("1042")));
  { fail = true; }
  expectAnswer(post("/open-folder", "{\"number\":\"1042\"}"), 500,
               errorAnswer("Não foi possível iniciar o Explorador de Arquivos."));
  EXPECT_EQ(opened, (std::vector<std::string>{inRoot("1042"), inRoot("1042")}));
}

// A root named after a company ("Padaria São João Ltda.") or typed with a
// trailing space, and a quote number long enough that its PDF's path passes
// 240 bytes, where the program switches to the `\\?\` form. Windows' plain
// form drops the trailing dots and spaces; the answers, the index and the
// folders on disk must all be that one name, whatever the path's length.
// POSIX keeps every name as written.
TEST_F(ArchiveEndpointsTest, ARootEndingInADotOrSpaceIsOneFolderAtAnyLength) {
  const struct {
    const char* company;
    const char* folder;
    const char* windowsCompany;  // the names the system shows
    const char* windowsFolder;
  } cases[] = {
      {"Padaria São João Ltda.", "Orçamentos", "Padaria São João Ltda", "Orçamentos"},
      {"Clientes..", "Orçamentos", "Clientes", "Orçamentos"},
      {"Padaria", "Orçamentos ", "Padaria", "Orçamentos"},
  };
  const bool windows = paths::native::windowsRules();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company + std::string("|") + c.folder);
    const std::string typed = paths::native::join({at(c.company), c.folder});
    // The spelling that the answers, the index and the disk must agree on: without the trailing
    // dots and spaces on Windows, exactly as typed elsewhere.
    const std::string shown = windows ? paths::native::join({at(c.windowsCompany), c.windowsFolder}) : typed;
    // The number appears in both the folder and the file name. After the root come 1 + 99 + 1 +
    // 113 = 214 bytes, so a root of 26 bytes or more takes the PDF's path to 240, which the
    // assertion below checks.
    const std::string number(99, 'Q');
    const std::string folder = paths::native::join({shown, number});
    ASSERT_GE(paths::native::join({folder, "orcamento-" + number + ".pdf"}).size(), 240u);

    // As a config.json written by hand, or before roots were kept in the
    // system's form.
    app.cfg.Root = typed;
    expectAnswer(archive(number), 200, pathAnswer(folder));
    EXPECT_EQ(test::readFile(paths::native::join({folder, "orcamento-" + number + ".pdf"})), pdfBytes());
    // The second archive goes by the index entry the first one wrote and has to reach the same
    // folder; the listing shows that the files were replaced and not doubled.
    expectAnswer(archive(number), 200, pathAnswer(folder));
    EXPECT_EQ(test::listNames(folder),
              (std::vector<std::string>{"LEIA-ME.txt", "orcamento-" + number + ".pdf", "orcamento-editavel.json"}));
    const std::string cancelled = folder + " - CANCELADO";
    expectAnswer(setState(number, "cancelled"), 200, pathAnswer(cancelled));
    expectAnswer(archive(number), 200, pathAnswer(cancelled));
    // A rename that used the other spelling would leave a second folder or miss the first.
    EXPECT_EQ(test::listNames(shown), std::vector<std::string>{number + " - CANCELADO"});
    expectAnswer(setState(number, "active"), 200, pathAnswer(folder));
    std::vector<std::string> opened;
    app.openFolder = [&](const std::string& path) -> outcome {
      opened.push_back(path);
      return {};
    };
    expectAnswer(post("/open-folder", "{\"number\":\"" + number + "\"}"), 200, pathAnswer(folder));
    // The action gets the plain path, without the prefix used for long ones.
    EXPECT_EQ(opened, std::vector<std::string>{folder});
    // The action refers to opened, which ends with this round of the loop, so it is removed before
    // that.
    app.openFolder = nullptr;
    EXPECT_EQ(test::listNames(paths::native::dir(shown)), std::vector<std::string>{paths::native::base(shown)});
    // The index holds a single entry, back at the active path, so the changes of state replaced it
    // and added none.
    EXPECT_EQ(indexText(), "{\n  \"" + number + "\": " + jsonString(folder) + "\n}");
    // The setup page's root: trimmed of spaces, then in the system's form.
    std::string trimmed = typed;
    while (trimmed.back() == ' ') trimmed.pop_back();
    // Trimming spaces happens on every platform, dropping dots only on Windows. The third root
    // therefore loses its final space everywhere, while the first two keep their dots on POSIX.
    expectAnswer(post("/settings", "{\"root\":" + jsonString(typed) + "}"), 200,
                 "{\"root\":" + jsonString(windows ? shown : trimmed) + "}\n");
    EXPECT_EQ(app.cfg.Root, windows ? shown : trimmed);
    // The next round uses the same number again, so both the folders and the index entry of this
    // one have to go.
    test::removeTree(paths::native::dir(shown));
    std::filesystem::remove(test::fsPath(app.indexPath));
  }
}

// An index entry written before roots were kept in the system's form still
// spells "Ltda.": used as it is, at any length, it names the folder the
// system made for it.
TEST_F(ArchiveEndpointsTest, ARecordedPathWithATrailingDotNamesTheSystemsFolder) {
  const std::string number(99, 'R');
  const char* company = paths::native::windowsRules() ? "Padaria Ltda" : "Padaria Ltda.";
  const std::string recorded = paths::native::join({at("Padaria Ltda."), "Orçamentos", number});
  // On Windows the folder is created without the dot, while the index entry below keeps it, so the
  // two spellings differ there and are equal elsewhere.
  const std::string onDisk = paths::native::join({at(company), "Orçamentos", number});
  // A cancelled quote keeps its recorded folder, wherever the root is now.
  makeFolder(onDisk + " - CANCELADO");
  writeIndex("{\"" + number + "\":" + jsonString(recorded + " - CANCELADO") + "}");
  // The answer repeats the path as it was recorded, dot included; the entry is not rewritten into
  // the system's spelling.
  expectAnswer(archive(number), 200, pathAnswer(recorded + " - CANCELADO"));
  EXPECT_EQ(test::readFile(paths::native::join({onDisk + " - CANCELADO", "orcamento-" + number + ".pdf"})), pdfBytes());
  expectAnswer(setState(number, "active"), 200, pathAnswer(recorded));
  EXPECT_EQ(test::listNames(paths::native::dir(onDisk)), std::vector<std::string>{number});
  // No second company folder has appeared beside the first. The names are compared in byte order,
  // where capitals come before small letters, so app is last.
  EXPECT_EQ(test::listNames(root), (std::vector<std::string>{"Orçamentos", company, "app"}));
}

// An endpoint that throws still answers as the gate does, so the panel can
// read the answer.
TEST_F(ArchiveEndpointsTest, AThrowingEndpointAnswers500WithTheGatesHeaders) {
  {
    app.openFolder = [](const std::string&) -> outcome { throw std::runtime_error("broken"); };
  }
  ASSERT_TRUE(archive("1042"));
  auto reply = post("/open-folder", "{\"number\":\"1042\"}");
  // The exception's own text stays out of the answer, which has a fixed message.
  expectAnswer(reply, 500, errorAnswer("Erro interno do arquivador."));
  EXPECT_EQ(reply->header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(reply->header("cache-control"), "no-store");
  EXPECT_EQ(reply->header("x-content-type-options"), "nosniff");
  EXPECT_EQ(reply->header("referrer-policy"), "no-referrer");
  EXPECT_EQ(reply->header("access-control-allow-origin"), "https://painel.tarvelo.com.br");
  EXPECT_EQ(reply->header("vary"), "Origin");
  EXPECT_EQ(reply->header("access-control-allow-methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(reply->header("access-control-allow-headers"), "Authorization, Content-Type");
  EXPECT_EQ(reply->header("access-control-allow-private-network"), "true");
  // The exception ended one request only: the server still takes the next one and archives a new
  // quote.
  expectAnswer(archive("1043"), 200, pathAnswer(inRoot("1043")));
}

}  // namespace
}  // namespace tarvelo
