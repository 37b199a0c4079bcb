#pragma once
// A file system that looks up the last part of a path as a Windows volume
// does, without regard to ASCII case, over the real one: where `AB1` is
// asked for and only `ab1` exists, query() finds that folder and
// onDiskName() answers "ab1". Everything else passes to the real file
// system unchanged. On Linux this reaches the checks that exist for
// case-insensitive volumes; on Windows it changes nothing.

#include "fs.hpp"
#include "json.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace tarvelo::test {

class caseFoldingFileSystem final : public forwardingFileSystem {
 public:
  caseFoldingFileSystem() : forwardingFileSystem(nativeFileSystem()) {}

  result<entryKind> query(const std::string& path) override {
    auto kind = inner().query(path);
    if (!kind || *kind != entryKind::missing) return kind;
    if (auto other = otherSpelling(path)) return other->kind;
    return kind;
  }
  result<std::string> onDiskName(const std::string& path) override {
    if (auto exact = inner().query(path); exact && *exact != entryKind::missing) return inner().onDiskName(path);
    if (auto other = otherSpelling(path)) return other->name;
    return inner().onDiskName(path);
  }

 private:
  // The entry beside `path` whose name equals its last part without regard
  // to case, when there is one.
  std::optional<folderEntry> otherSpelling(const std::string& path) {
    auto entries = inner().list(paths::native::dir(path));
    if (!entries) return std::nullopt;
    const std::string name = paths::native::base(path);
    for (const auto& entry : *entries) {
      if (equalFoldAscii(entry.name, name)) return entry;
    }
    return std::nullopt;
  }
};

}  // namespace tarvelo::test
