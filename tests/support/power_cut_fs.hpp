#pragma once
// A file system that records what reaches the disk, and builds the states a
// power cut may leave after any operation, by the promise that POSIX makes
// and nothing more: a file's data is durable once the file is flushed; a
// creation, rename or removal once the folder that holds the name is flushed
// after it. Until then each may or may not have reached the disk, in any
// mix, and the unflushed data of a file may be kept, lost or torn.
//
// The model of LevelDB's FaultInjectionTestEnv, without its host: a healthy
// ext4 commits a whole journal at each flush and hides these states, so they
// are built from the record instead of being waited for. The same states are
// built on every host.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs.hpp"

namespace tarvelo::test {

// What a power cut left: every entry below the recorded root, a folder
// (none) or a file with its content.
struct diskState {
  std::map<std::string, std::optional<std::string>> entries;
  // Which operations the cut dropped and which files it tore, for messages.
  std::string lost;
};

class powerCutFileSystem final : public forwardingFileSystem {
 public:
  // Records the operations below `root`, over the real file system. What is
  // below `root` now counts as durable.
  explicit powerCutFileSystem(std::string root);

  // The operations recorded so far.
  std::size_t operations() const { return log_.size(); }
  // One line for operation `n`, for messages.
  std::string describe(std::size_t n) const;

  // The states a power cut may leave right after the first `count`
  // operations: every one when they are at most `most`, otherwise `most` of
  // them, the extremes among them (all kept, all lost), chosen alike on
  // every run.
  std::vector<diskState> statesAfter(std::size_t count, std::size_t most) const;

  // Writes `state` as a tree below `into`, an empty folder, in place of the
  // recorded root.
  void materialize(const diskState& state, const std::string& into) const;

  result<std::unique_ptr<writableFile>> createExclusive(const std::string& path, fileMode mode) override;
  outcome replace(const std::string& from, const std::string& to) override;
  outcome rename(const std::string& from, const std::string& to) override;
  outcome remove(const std::string& path) override;
  outcome removeFolder(const std::string& path) override;
  outcome createFolder(const std::string& path) override;
  void flushFolder(const std::string& folder) override;

  struct operation {
    enum kind { makeFolder, createFile, write, syncFile, rename, replace, removeFile, removeFolder, flushFolder } what;
    std::string path;  // the entry, or the folder flushed
    std::string to;    // the new name of a rename or replace
    int file = -1;     // the file of createFile, write and syncFile
    std::string data;  // what a write appended
  };
  void record(operation o) { log_.push_back(std::move(o)); }

 private:
  std::string root_;
  diskState durable_;  // what was below the root when recording began
  std::vector<operation> log_;
  int files_ = 0;
};

}  // namespace tarvelo::test
