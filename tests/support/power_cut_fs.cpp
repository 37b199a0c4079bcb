/*
 * Passes each change on to the native file system, logs it, and rebuilds from the log the trees a
 * power cut could leave. Names enter the log through the overrides, data through the wrapper that
 * createExclusive returns. statesAfter never touches the disk: it finds what no later flush
 * covers, picks mixes of kept and lost, and replays the log for each mix over the tree captured at
 * construction. materialize writes one such result out as real files.
 */
#include "power_cut_fs.hpp"

#include <algorithm>
#include <random>
#include <set>

#include "files.hpp"
#include "paths.hpp"

namespace tarvelo::test {
namespace {

using operation = powerCutFileSystem::operation;

// True for what changes a name, which only a folder flush makes durable. Writes and file syncs
// concern data, and are settled per file instead.
bool namesAnEntry(const operation& o) {
  return o.what != operation::write && o.what != operation::syncFile && o.what != operation::flushFolder;
}

// Cleaned so that it compares equal to the cleaned path that flushFolder logs.
std::string folderOf(const std::string& path) { return paths::native::clean(paths::native::dir(path)); }

// The separator test keeps /a/bc from counting as below /a/b. A folder is not below itself.
bool below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         paths::native::isSeparator(path[folder.size()]);
}

// Logs a write or sync only after the inner file reports success. It keeps a reference to the file
// system, which must therefore outlive it.
class recordedFile final : public writableFile {
 public:
  recordedFile(powerCutFileSystem& fs, std::unique_ptr<writableFile> inner, int id)
      : fs_(fs), inner_(std::move(inner)), id_(id) {}
  outcome write(std::string_view data) override {
    TRY(inner_->write(data));
    fs_.record({operation::write, {}, {}, id_, std::string(data)});
    return {};
  }
  outcome sync() override {
    TRY(inner_->sync());
    fs_.record({operation::syncFile, {}, {}, id_, {}});
    return {};
  }
  outcome close() override { return inner_->close(); }

 private:
  powerCutFileSystem& fs_;
  std::unique_ptr<writableFile> inner_;
  int id_;
};

// One entry while the record is replayed: a folder, or a file that is a
// recorded one (`file`) or one that was there before (`content`).
struct node {
  bool folder = false;
  // -1 means that `content` holds the data. Otherwise this is the id under which statesAfter looks
  // the data up once the replay is done.
  int file = -1;
  std::string content;
};

}  // namespace

powerCutFileSystem::powerCutFileSystem(std::string root)
    : forwardingFileSystem(nativeFileSystem()), root_(paths::native::clean(root)) {
  // Whatever exists at this moment can never be lost in a state, so a test sets up its starting
  // files before constructing this.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fsPath(root_))) {
    const std::string path = paths::native::clean(utf8(entry.path()));
    if (entry.is_directory()) {
      durable_.entries[path] = std::nullopt;
    } else {
      durable_.entries[path] = test::readFile(path);
    }
  }
}

result<std::unique_ptr<writableFile>> powerCutFileSystem::createExclusive(const std::string& path, fileMode mode) {
  TRY_ASSIGN(std::unique_ptr<writableFile> file, inner().createExclusive(path, mode));
  // An id is never reused, so a file created again under an old name has data of its own, and a
  // renamed file keeps its data.
  const int id = files_++;
  record({operation::createFile, paths::native::clean(path), {}, id, {}});
  return std::unique_ptr<writableFile>(std::make_unique<recordedFile>(*this, std::move(file), id));
}

outcome powerCutFileSystem::replace(const std::string& from, const std::string& to) {
  TRY(inner().replace(from, to));
  record({operation::replace, paths::native::clean(from), paths::native::clean(to), -1, {}});
  return {};
}

outcome powerCutFileSystem::rename(const std::string& from, const std::string& to) {
  TRY(inner().rename(from, to));
  record({operation::rename, paths::native::clean(from), paths::native::clean(to), -1, {}});
  return {};
}

outcome powerCutFileSystem::remove(const std::string& path) {
  TRY(inner().remove(path));
  record({operation::removeFile, paths::native::clean(path), {}, -1, {}});
  return {};
}

outcome powerCutFileSystem::removeFolder(const std::string& path) {
  TRY(inner().removeFolder(path));
  record({operation::removeFolder, paths::native::clean(path), {}, -1, {}});
  return {};
}

outcome powerCutFileSystem::createFolder(const std::string& path) {
  TRY(inner().createFolder(path));
  record({operation::makeFolder, paths::native::clean(path), {}, -1, {}});
  return {};
}

void powerCutFileSystem::flushFolder(const std::string& folder) {
  inner().flushFolder(folder);
  record({operation::flushFolder, paths::native::clean(folder), {}, -1, {}});
}

std::string powerCutFileSystem::describe(std::size_t n) const {
  // Indexed by operation::kind, so the order must follow that enum.
  static const char* const names[] = {"mkdir",   "create", "write",  "fsync", "rename",
                                      "replace", "unlink", "rmdir",  "flush folder"};
  const operation& o = log_[n];
  const auto shown = [&](const std::string& path) {
    return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
  };
  std::string line = std::to_string(n) + " " + names[o.what];
  if (!o.path.empty()) line += " " + shown(o.path);
  if (!o.to.empty()) line += " -> " + shown(o.to);
  if (o.file >= 0) line += " (file " + std::to_string(o.file) + ")";
  if (o.what == operation::write) line += " " + std::to_string(o.data.size()) + " bytes";
  return line;
}

std::vector<diskState> powerCutFileSystem::statesAfter(std::size_t count, std::size_t most) const {
  // A name is durable once the folders that hold it are flushed after it.
  const auto flushedAfter = [&](std::size_t i, const std::string& folder) {
    // Only a flush after the operation and within the first `count` helps: an earlier one did not
    // cover this name, and a later one has not happened yet.
    for (std::size_t j = i + 1; j < count; ++j) {
      if (log_[j].what == operation::flushFolder && log_[j].path == folder) return true;
    }
    return false;
  };
  std::vector<std::size_t> pendingNames;
  for (std::size_t i = 0; i < count; ++i) {
    const operation& o = log_[i];
    if (!namesAnEntry(o)) continue;
    // A move between two folders is durable only when both have been flushed since. Until then it
    // is kept or lost as a whole.
    const bool durable = flushedAfter(i, folderOf(o.path)) && (o.to.empty() || flushedAfter(i, folderOf(o.to)));
    if (!durable) pendingNames.push_back(i);
  }
  // A file's data as written, and as of its last flush.
  std::map<int, std::string> written, synced;
  for (std::size_t i = 0; i < count; ++i) {
    const operation& o = log_[i];
    // Gives a new file an empty entry in both maps, so one that was never written counts as having
    // no unflushed data.
    if (o.what == operation::createFile) written[o.file], synced[o.file];
    if (o.what == operation::write) written[o.file] += o.data;
    // Writes only append, so the synced data is always a prefix of the written data. The tearing
    // below relies on this.
    if (o.what == operation::syncFile) synced[o.file] = written[o.file];
  }
  std::vector<int> unsyncedFiles;
  for (const auto& [id, data] : written) {
    if (data != synced[id]) unsyncedFiles.push_back(id);
  }

  // Choice 0 keeps what was done; for a name 1 loses it; for data 1 keeps
  // only what was flushed and 2 tears the rest in the middle.
  std::vector<int> choices(pendingNames.size(), 2);
  // A tear needs two unflushed bytes or more: half of one byte rounds down to nothing, which is
  // the same as choice 1.
  for (int id : unsyncedFiles) choices.push_back(written[id].size() - synced[id].size() >= 2 ? 3 : 2);
  std::set<std::vector<int>> picks;
  // A double, because the product doubles with each pending name and 64 of them would already
  // overflow a 64-bit integer.
  double total = 1;
  for (int c : choices) total *= c;
  if (total <= static_cast<double>(most)) {
    // Counts through every mix like an odometer, lowest place first: choices {2, 3} give 00, 10,
    // 01, 11, 02, 12. With nothing pending, the one empty pick still yields one state.
    std::vector<int> pick(choices.size(), 0);
    for (;;) {
      picks.insert(pick);
      std::size_t d = 0;
      while (d < pick.size() && ++pick[d] == choices[d]) pick[d++] = 0;
      if (d == pick.size()) break;
    }
  } else {
    picks.insert(std::vector<int>(choices.size(), 0));
    picks.insert(std::vector<int>(choices.size(), 1));
    // Next come the mixes where a single thing goes wrong and all else is kept, which make a
    // failure easiest to read.
    for (std::size_t d = 0; d < choices.size() && picks.size() < most; ++d) {
      for (int c = 1; c < choices[d]; ++c) {
        std::vector<int> one(choices.size(), 0);
        one[d] = c;
        picks.insert(one);
      }
    }
    // Seeded by `count` alone, so a failing state comes back on the next run.
    std::mt19937 random(static_cast<unsigned>(count));
    // The set swallows repeats. The loop ends because this branch runs only when there are more
    // than `most` different mixes.
    while (picks.size() < most) {
      std::vector<int> pick(choices.size());
      for (std::size_t d = 0; d < choices.size(); ++d) pick[d] = static_cast<int>(random() % choices[d]);
      picks.insert(pick);
    }
  }

  std::vector<diskState> states;
  for (const std::vector<int>& pick : picks) {
    std::set<std::size_t> dropped;
    diskState state;
    for (std::size_t n = 0; n < pendingNames.size(); ++n) {
      if (pick[n] == 1) {
        dropped.insert(pendingNames[n]);
        state.lost += "lost {" + describe(pendingNames[n]) + "} ";
      }
    }
    std::map<int, int> dataChoice;
    for (std::size_t n = 0; n < unsyncedFiles.size(); ++n) {
      // A pick lists the names first and then the files, hence the offset.
      const int c = pick[pendingNames.size() + n];
      dataChoice[unsyncedFiles[n]] = c;
      if (c != 0) state.lost += (c == 1 ? "unflushed data of file " : "torn file ") + std::to_string(unsyncedFiles[n]) + " ";
    }

    std::map<std::string, node> tree;
    for (const auto& [path, content] : durable_.entries) {
      tree[path] = content ? node{false, -1, *content} : node{true, -1, {}};
    }
    // The tree holds neither the root nor anything outside it, so those folders are taken to
    // exist.
    const auto folderExists = [&](const std::string& folder) {
      if (folder == root_ || !below(folder, root_)) return true;
      const auto found = tree.find(folder);
      return found != tree.end() && found->second.folder;
    };
    for (std::size_t i = 0; i < count; ++i) {
      const operation& o = log_[i];
      // A dropped operation is skipped, and later ones that needed it then fail their own checks:
      // a file created in a folder whose mkdir was lost does not appear.
      if (!namesAnEntry(o) || dropped.count(i)) continue;
      const bool present = tree.count(o.path) != 0;
      switch (o.what) {
        case operation::makeFolder:
          if (!present && folderExists(folderOf(o.path))) tree[o.path] = node{true, -1, {}};
          break;
        case operation::createFile:
          if (!present && folderExists(folderOf(o.path))) tree[o.path] = node{false, o.file, {}};
          break;
        case operation::replace:
          // The rename of a name whose creation was lost renames nothing.
          if (present && !tree[o.path].folder && folderExists(folderOf(o.to)) &&
              (!tree.count(o.to) || !tree[o.to].folder)) {
            tree[o.to] = tree[o.path];
            tree.erase(o.path);
          }
          break;
        case operation::rename:
          // The target must be free. If its earlier removal was lost, it is still there and the
          // rename does nothing.
          if (present && folderExists(folderOf(o.to)) && !tree.count(o.to)) {
            std::map<std::string, node> moved;
            for (auto it = tree.begin(); it != tree.end();) {
              if (it->first == o.path || below(it->first, o.path)) {
                // A folder takes its contents along: renaming /r/a to /r/b turns /r/a/x into
                // /r/b/x.
                moved[o.to + it->first.substr(o.path.size())] = it->second;
                it = tree.erase(it);
              } else {
                ++it;
              }
            }
            tree.insert(moved.begin(), moved.end());
          }
          break;
        case operation::removeFile:
          if (present && !tree[o.path].folder) tree.erase(o.path);
          break;
        case operation::removeFolder:
          // Only an empty folder goes. If the removal of something inside it was lost, the folder
          // stays too.
          if (present && tree[o.path].folder &&
              std::none_of(tree.begin(), tree.end(), [&](const auto& e) { return below(e.first, o.path); })) {
            tree.erase(o.path);
          }
          break;
        default:
          break;
      }
    }
    // Data is filled in last, by file id, so it follows a file to whatever name the replay left
    // it.
    for (const auto& [path, entry] : tree) {
      if (entry.folder) {
        state.entries[path] = std::nullopt;
      } else if (entry.file < 0) {
        state.entries[path] = entry.content;
      } else {
        const std::string& full = written[entry.file];
        const std::string& kept = synced[entry.file];
        // A file without unflushed data has no entry here and falls to 0, where full and kept are
        // equal.
        switch (dataChoice.count(entry.file) ? dataChoice[entry.file] : 0) {
          case 0: state.entries[path] = full; break;
          case 1: state.entries[path] = kept; break;
          // With 10 bytes flushed of 15 written, a torn file keeps 10 + 5 / 2 = 12.
          default: state.entries[path] = full.substr(0, kept.size() + (full.size() - kept.size()) / 2); break;
        }
      }
    }
    states.push_back(std::move(state));
  }
  return states;
}

void powerCutFileSystem::materialize(const diskState& state, const std::string& into) const {
  for (const auto& [path, content] : state.entries) {
    // Each entry's path starts with the root, so cutting off the root's length leaves the part to
    // put below `into`.
    const std::string target = paths::native::join({into, path.substr(root_.size())});
    if (!content) {
      std::filesystem::create_directories(fsPath(target));
    } else {
      // The root has no entry of its own, so a file makes sure of its parent folder itself. A
      // folder that already exists is no error.
      std::filesystem::create_directories(fsPath(paths::native::dir(target)));
      writeFile(target, *content);
    }
  }
}

}  // namespace tarvelo::test
