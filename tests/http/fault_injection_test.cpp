// Walks one injected file-system fault through every call of each operation
// that writes: N = 1, 2, ... until a run ends before the Nth call. After each
// run: no temporary file anywhere, every file holds its old or its new
// content, the index names only folders that exist, and the answer is one of
// the documented ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "application_fixture.hpp"
#include "atomic_file.hpp"
#include "config.hpp"
#include "faulty_fs.hpp"
#include "quote_files.hpp"
#include "store.hpp"

namespace tarvelo {
namespace {

using test::jsonString;

// The edition is written into the JSON so that two editions of one number differ in their bytes.
// Both arguments go in unescaped, so pass only text that needs no JSON escaping.
std::string quoteFor(const std::string& number, const std::string& edition) {
  return "{\"type\":\"tarvelo-estimate\",\"quote\":{\"number\":\"" + number + "\",\"edicao\":\"" + edition + "\"}}";
}

// PDF and editable copy both carry the edition, so the bytes of either file show which call of
// storeArchive wrote it. The last member stays empty.
archiveRequest requestFor(const std::string& number, const std::string& edition) {
  return {number, bodyString("%PDF-1.7 edição " + edition), bodyString(quoteFor(number, edition)), std::nullopt};
}

// Operations get the failing file system in one of two ways: as an argument (saveConfig,
// storeArchive) or through app.files (the index and the endpoints). In the second case the test
// must put nativeFileSystem() back before its act step returns, because walkFaults destroys the
// failing one at the end of each run.
class FaultInjectionTest : public test::applicationTest {
 protected:
  // For N = 1, 2, ...: arrange() the state before, act() with the Nth file
  // system call failing, then check(faultReached). Stops after the first run
  // that the fault no longer reaches, which must have succeeded.
  void walkFaults(const std::function<void()>& arrange, const std::function<void(fileSystem&)>& act,
                  const std::function<void(bool)>& check) {
    // The way out is the break below. An operation that makes 5 calls when nothing fails runs with
    // n = 1 to 5 hitting the fault, then with n = 6, which misses it and is checked as the
    // fault-free run.
    for (int n = 1;; ++n) {
      // Stops an endless walk when every run still reaches its fault. A fatal assertion leaves
      // only the function it stands in, so the calling test goes on after walkFaults returns.
      ASSERT_LT(n, 200) << "the operation never ran to its end";
      SCOPED_TRACE("fault at call " + std::to_string(n));
      // Arranging comes before the failing file system exists, so its calls do not count towards
      // n. Each run starts from the same state, whatever the previous one left half done.
      arrange();
      test::faultyFileSystem fs(n);
      act(fs);
      const bool reached = fs.injected();
      // A fatal assertion inside check leaves only that lambda: the failure is recorded, and the
      // walk goes on to the leftover check and the next n.
      check(reached);
      EXPECT_EQ(temporaries(), std::vector<std::string>{});
      if (!reached) break;
    }
  }

  // Temporary files anywhere below the test's folder.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fsPath(root))) {
      const std::string name = test::utf8(entry.path().filename());
      // Searching backwards from position 0 can match only at the start of the name, so this is a
      // prefix test. The full path is kept so that a failure shows which folder holds the
      // leftover.
      if (name.rfind(temporaryPrefix, 0) == 0) found.push_back(test::utf8(entry.path()));
    }
    return found;
  }

  // Empties the archive root and removes the index.
  void clearArchives() {
    test::removeTree(app.cfg.Root);
    // Removing a file that is not there is no error here, so this also works before any index has
    // been written.
    std::filesystem::remove(test::fsPath(app.indexPath));
    makeFolder(app.cfg.Root);
  }

  // Every index entry names a folder that exists.
  void expectIndexAgreesWithFolders() {
    // The check has to read the disk without injected faults, whatever file system the caller left
    // in place.
    app.files = &nativeFileSystem();
    // Must also hold when there is no index file: a failed rename of an unindexed folder reaches
    // this line in that state.
    ASSERT_TRUE(indexFile::load(nativeFileSystem(), app.indexPath));
    for (const auto& [number, path] : indexed()) {
      EXPECT_EQ(std::filesystem::is_directory(test::fsPath(path)), true) << number << " -> " << path;
    }
  }

  // The quote's three files in `folder` hold one edition each: `before`
  // (none: absent) or `after`; all `after` when `complete`.
  void expectEditions(const std::string& folder, const std::string& number, const std::optional<std::string>& before,
                      const std::string& after, bool complete) {
    // Without a previous edition this is an empty request. Its contents are then not compared,
    // because the branch below accepts only the new bytes.
    const archiveRequest old = before ? requestFor(number, *before) : archiveRequest{};
    const archiveRequest now = requestFor(number, after);
    // LEIA-ME.txt has the same bytes in both editions, so for it the check covers presence and
    // whole content, not which run wrote it.
    const struct {
      std::string name, old, now;
    } files[] = {{"orcamento-" + number + ".pdf", std::string(old.PDF), std::string(now.PDF)},
                 {"orcamento-editavel.json", std::string(old.Quote), std::string(now.Quote)},
                 {"LEIA-ME.txt", std::string(test::readMeBytes), std::string(test::readMeBytes)}};
    for (const auto& f : files) {
      const std::string path = paths::native::join({folder, f.name});
      if (!test::exists(path)) {
        // A missing file is fine only for a new quote whose archiving failed. Where an edition
        // existed before, replacing it must not leave a gap, even after a fault.
        EXPECT_FALSE(before || complete) << f.name << " is missing";
        continue;
      }
      const std::string content = test::readFile(path);
      // Each file is judged alone. After a failed second archive the PDF may hold edition 2 while
      // the editable copy still holds 1, but no file may hold a mixture. For a new quote, a file
      // that exists must already be complete.
      if (complete || !before) {
        EXPECT_EQ(content, f.now) << f.name;
      } else {
        EXPECT_TRUE(content == f.old || content == f.now) << f.name << " holds " << content;
      }
    }
  }

  answer post(fileSystem& fs, const std::string& target, const std::string& body) {
    app.files = &fs;
    answer out = test::serveWhole(app, test::panelPostHead(app, target, body.size()), body);
    app.files = &nativeFileSystem();
    return out;
  }
  // The closing newline is part of the expected answer, since callers compare whole bodies.
  static std::string errorBody(const std::string& message) { return "{\"error\":" + jsonString(message) + "}\n"; }
};

// The checks follow the result of saveConfig, not whether the fault was reached: a run that hits a
// fault may still report success, but then the new text must be on disk.
TEST_F(FaultInjectionTest, SaveConfigKeepsTheOldFileOrWritesTheNewOne) {
  const std::string oldText = test::configFileText(app.cfg.Token, app.cfg.Root);
  const std::string newText = test::configFileText(app.cfg.Token, at("Nova raiz"));
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "replacing config.json" : "first config.json");
    outcome saved;
    walkFaults(
        [&] {
          // Removes the whole folder, so in the first-config case saveConfig must also create it.
          test::removeTree(paths::native::dir(app.configPath));
          if (existed) {
            makeFolder(paths::native::dir(app.configPath));
            test::writeFile(app.configPath, oldText);
          }
        },
        [&](fileSystem& fs) { saved = saveConfig(fs, app.configPath, app.cfg.Token, at("Nova raiz")); },
        [&](bool reached) {
          if (!reached) {
            ASSERT_TRUE(saved) << saved.error().message();
          }
          if (saved) {
            EXPECT_EQ(test::readFile(app.configPath), newText);
          } else if (existed) {
            EXPECT_EQ(test::readFile(app.configPath), oldText);
            EXPECT_TRUE(loadConfig(nativeFileSystem(), app.configPath, app.cfg.Root));
          } else {
            EXPECT_FALSE(test::exists(app.configPath));
          }
        });
  }
}

TEST_F(FaultInjectionTest, RecordingAFolderKeepsThePreviousIndex) {
  std::string before;
  outcome remembered;
  walkFaults(
      [&] {
        clearArchives();
        app.files = &nativeFileSystem();
        // This entry is what a failed second recording could lose, so it is written without faults
        // and the index text is kept for comparison.
        ASSERT_TRUE(test::recordFolder(app.archives(), "1000", inRoot("1000")));
        before = indexText();
      },
      [&](fileSystem& fs) {
        app.files = &fs;
        remembered = test::recordFolder(app.archives(), "2000", inRoot("2000"));
        app.files = &nativeFileSystem();
      },
      [&](bool reached) {
        if (!reached) {
          ASSERT_TRUE(remembered);
        }
        if (remembered) {
          // Comparing the whole text proves that the earlier entry was carried over, and also
          // fixes the key order, the indentation and the absence of a final newline.
          EXPECT_EQ(indexText(), "{\n  \"1000\": " + jsonString(inRoot("1000")) +
                                     ",\n  \"2000\": " + jsonString(inRoot("2000")) + "\n}");
        } else {
          EXPECT_EQ(indexText(), before);
        }
      });
}

// What storeArchive may answer once the request itself has passed.
bool documentedWriteFailure(const std::string& message) {
  static const std::set<std::string> fixed{"Não foi possível abrir a pasta principal.",
                                           "Não foi possível criar a pasta do orçamento."};
  // The PDF name contains the number, so this helper suits only tests that archive quote 1042.
  static const std::set<std::string> written{"orcamento-1042.pdf", "orcamento-editavel.json", "LEIA-ME.txt"};
  if (fixed.contains(message)) return true;
  const std::string head = "Não foi possível gravar ";
  const std::string tail = ". Feche o arquivo se estiver aberto e tente novamente.";
  // Cuts out the file name between head and tail, for example LEIA-ME.txt. The tail begins with a
  // full stop and the head contains none, so the two cannot overlap and the length cannot wrap
  // below zero.
  return message.starts_with(head) && message.ends_with(tail) &&
         written.contains(message.substr(head.size(), message.size() - head.size() - tail.size()));
}

TEST_F(FaultInjectionTest, StoreArchiveLeavesEachFileOldOrNew) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "archived before" : "new quote");
    // A result needs a value or an error from the start; this text would show up in a failure if
    // the act step had not run.
    result<std::string> stored = error("not run");
    walkFaults(
        [&] {
          clearArchives();
          if (existed) {
            ASSERT_TRUE(storeArchive(nativeFileSystem(), app.cfg.Root, requestFor("1042", "1"), {}));
          }
        },
        [&](fileSystem& fs) { stored = storeArchive(fs, app.cfg.Root, requestFor("1042", "2"), {}); },
        [&](bool reached) {
          if (!reached) {
            ASSERT_TRUE(stored) << stored.error().message();
          }
          if (!stored) {
            EXPECT_TRUE(documentedWriteFailure(stored.error().message())) << stored.error().message();
          }
          // Success demands all three files in edition 2; failure allows each to be old or new, or
          // absent for a new quote.
          expectEditions(inRoot("1042"), "1042", existed ? std::optional<std::string>("1") : std::nullopt, "2",
                         stored.ok());
        });
  }
}

// With one fault the rename is always undone when the index cannot be
// written; only a second fault, in the undoing, leaves the new name (tested
// with the archive operations).
TEST_F(FaultInjectionTest, RenameArchiveKeepsFolderAndIndexTogether) {
  // Each of these answers implies that nothing has changed, so one set of checks on folder, file
  // and index serves them all.
  const std::set<std::string> unchanged{
      "Já existe uma pasta com o nome de destino, ou não foi possível verificá-la. Nenhuma pasta foi substituída.",
      "Não foi possível renomear a pasta. Feche arquivos em uso e verifique as permissões do Windows.",
      "Não foi possível registrar o novo caminho. O nome anterior foi mantido.",
      "Não foi possível acessar a pasta do orçamento. Verifique as permissões e se ela é uma pasta válida.",
      "O índice local de pastas não pôde ser lido.",
      // An index that cannot be read passes on the platform's own error.
      test::faultyFileSystem::injectedError().message()};
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "folder in the index" : "folder found under the root");
    std::string before;
    result<std::string> renamed = error("not run");
    walkFaults(
        [&] {
          clearArchives();
          makeFolder(inRoot("1042"));
          // The marker file shows that the folder itself was moved with its contents, not that a
          // new one was created under the target name.
          test::writeFile(paths::native::join({inRoot("1042"), "mine.txt"}), "keep");
          app.files = &nativeFileSystem();
          if (indexed) {
            ASSERT_TRUE(test::recordFolder(app.archives(), "1042", inRoot("1042")));
          }
          // An empty string stands for no index file. In the unindexed case a failed rename must
          // therefore leave no index text behind, while a successful one must add the entry.
          before = test::exists(app.indexPath) ? indexText() : "";
        },
        [&](fileSystem& fs) {
          app.files = &fs;
          renamed = app.archives().renameArchive("1042", folderState::cancelled, app.cfg.Root);
          app.files = &nativeFileSystem();
        },
        [&](bool reached) {
          if (!reached) {
            ASSERT_TRUE(renamed) << renamed.error().message();
          }
          const std::string now = test::exists(app.indexPath) ? indexText() : "";
          const std::string movedFile = paths::native::join({inRoot("1042 - CANCELADO"), "mine.txt"});
          if (renamed) {
            EXPECT_EQ(*renamed, inRoot("1042 - CANCELADO"));
            EXPECT_EQ(test::readFile(movedFile), "keep");
            EXPECT_FALSE(test::exists(inRoot("1042")));
            EXPECT_NE(now.find(jsonString(inRoot("1042 - CANCELADO"))), std::string::npos);
          } else {
            EXPECT_TRUE(unchanged.contains(renamed.error().message())) << renamed.error().message();
            EXPECT_EQ(test::readFile(paths::native::join({inRoot("1042"), "mine.txt"})), "keep");
            EXPECT_FALSE(test::exists(inRoot("1042 - CANCELADO")));
            EXPECT_EQ(now, before);
          }
          expectIndexAgreesWithFolders();
        });
  }
}

TEST_F(FaultInjectionTest, SettingsEndpointKeepsConfigAndRootOnFailure) {
  const std::string previous = app.cfg.Root;
  const std::string wanted = at("Nova raiz");
  const std::string oldText = test::configFileText(app.cfg.Token, previous);
  answer reply;
  walkFaults(
      [&] {
        // A successful request changes the root in memory as well as on disk, so both are reset.
        // The wanted folder is removed so that every run has to create it.
        app.cfg.Root = previous;
        test::writeFile(app.configPath, oldText);
        test::removeTree(wanted);
      },
      [&](fileSystem& fs) { reply = post(fs, "/settings", "{\"root\":" + jsonString(wanted) + "}"); },
      [&](bool reached) {
        if (!reached) {
          ASSERT_EQ(reply.status, 200u) << reply.body;
        }
        switch (reply.status) {
          case 200:
            EXPECT_EQ(reply.body, "{\"root\":" + jsonString(wanted) + "}\n");
            EXPECT_EQ(app.cfg.Root, wanted);
            EXPECT_EQ(test::readFile(app.configPath), test::configFileText(app.cfg.Token, wanted));
            // Leaves the lambda, skipping the checks after the switch, which require the old root
            // and the old file and apply to failures only.
            return;
          case 400:
            EXPECT_EQ(reply.body,
                      errorBody("Não foi possível criar a pasta. Verifique o caminho e a permissão do Windows."));
            break;
          case 500:
            EXPECT_EQ(reply.body, errorBody("Não foi possível guardar a configuração."));
            EXPECT_TRUE(test::exists(wanted)) << "a created folder stays";
            break;
          default:
            ADD_FAILURE() << reply.status << " " << reply.body;
        }
        // The root in memory must match the file on disk, otherwise the running program and its
        // next start would use different folders.
        EXPECT_EQ(app.cfg.Root, previous);
        EXPECT_EQ(test::readFile(app.configPath), oldText);
      });
}

TEST_F(FaultInjectionTest, ArchiveEndpointAnswersWhatIsOnDisk) {
  const std::string recorded =
      errorBody("Arquivos gravados, mas não foi possível registrar o caminho da pasta. Tente arquivar novamente.");
  // An active folder and a cancelled one, which the archive writes into.
  for (const std::string name : {"1042", "1042 - CANCELADO"}) {
    SCOPED_TRACE(name);
    const std::string folder = inRoot(name);
    const archiveRequest second = requestFor("1042", "2");
    // The PDF travels as Base64, but the quote is inserted as raw JSON, so the editable copy on
    // disk can be compared byte for byte with second.Quote.
    const std::string body = "{\"number\":\"1042\",\"pdf\":\"" + test::standardBase64(second.PDF) +
                             "\",\"quote\":" + std::string(second.Quote) + "}";
    std::string before;
    answer reply;
    walkFaults(
        [&] {
          clearArchives();
          makeFolder(folder);
          // Passing the folder puts edition 1 into it even when its name carries the cancelled
          // suffix. The index entry then leads the request to the same place.
          ASSERT_TRUE(storeArchive(nativeFileSystem(), app.cfg.Root, requestFor("1042", "1"), {folder}));
          app.files = &nativeFileSystem();
          ASSERT_TRUE(test::recordFolder(app.archives(), "1042", folder));
          before = indexText();
        },
        [&](fileSystem& fs) { reply = post(fs, "/archive", body); },
        [&](bool reached) {
          if (!reached) {
            ASSERT_EQ(reply.status, 200u) << reply.body;
          }
          if (reply.status == 200) {
            // The answer names the folder that now holds every new file,
            // and the index points there.
            auto answered = json::parse(reply.body);
            ASSERT_TRUE(answered && answered->is_object()) << reply.body;
            const std::string path(answered->as_object().at("path").as_string());
            expectEditions(path, "1042", "1", "2", true);
            EXPECT_NE(indexText().find(jsonString(path)), std::string::npos);
          } else if (reply.body == recorded) {
            EXPECT_EQ(reply.status, 500u);
            EXPECT_EQ(indexText(), before);
          } else {
            EXPECT_EQ(reply.status, 400u);
            auto parsed = json::parse(reply.body);
            ASSERT_TRUE(parsed && parsed->is_object()) << reply.body;
            const std::string message(parsed->as_object().at("error").as_string());
            EXPECT_TRUE(documentedWriteFailure(message)) << message;
            EXPECT_EQ(indexText(), before);
          }
          // Runs after every answer: the original folder must still hold all three files, each
          // whole and in edition 1 or 2.
          expectEditions(folder, "1042", "1", "2", false);
          expectIndexAgreesWithFolders();
        });
  }
}

}  // namespace
}  // namespace tarvelo
