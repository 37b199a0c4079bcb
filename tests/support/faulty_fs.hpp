#pragma once
// A file system that passes every call to the real one, except that the
// Nth call (counting file operations too) fails with an injected error
// instead of doing anything. Looping N upward from 1 until an operation
// succeeds walks a fault through each of its steps in turn.

#include <memory>
#include <string>

#include "fs.hpp"

namespace tarvelo::test {

class faultyFileSystem final : public fileSystem {
 public:
  // `failAt` 0 never fails.
  explicit faultyFileSystem(int failAt, fileSystem& inner = nativeFileSystem()) : inner_(inner), failAt_(failAt) {}

  int calls() const { return calls_; }
  bool injected() const { return injected_; }

  // True when this call is the one to fail.
  bool fault() {
    ++calls_;
    if (calls_ != failAt_) return false;
    injected_ = true;
    return true;
  }
  static error injectedError() { return error("injected fault"); }

  result<std::string> readFile(const std::string& path) override {
    if (fault()) return injectedError();
    return inner_.readFile(path);
  }
  result<std::unique_ptr<writableFile>> createExclusive(const std::string& path) override;
  status replace(const std::string& from, const std::string& to) override {
    if (fault()) return injectedError();
    return inner_.replace(from, to);
  }
  status rename(const std::string& from, const std::string& to) override {
    if (fault()) return injectedError();
    return inner_.rename(from, to);
  }
  status remove(const std::string& path) override {
    if (fault()) return injectedError();
    return inner_.remove(path);
  }
  status removeFolder(const std::string& path) override {
    if (fault()) return injectedError();
    return inner_.removeFolder(path);
  }
  status createFolders(const std::string& path) override {
    if (fault()) return injectedError();
    return inner_.createFolders(path);
  }
  result<entryKind> query(const std::string& path) override {
    if (fault()) return injectedError();
    return inner_.query(path);
  }

 private:
  fileSystem& inner_;
  int failAt_;
  int calls_ = 0;
  bool injected_ = false;
};

class faultyFile final : public writableFile {
 public:
  faultyFile(faultyFileSystem& fs, std::unique_ptr<writableFile> inner) : fs_(fs), inner_(std::move(inner)) {}
  status write(std::string_view data) override {
    if (fs_.fault()) return faultyFileSystem::injectedError();
    return inner_->write(data);
  }
  status sync() override {
    if (fs_.fault()) return faultyFileSystem::injectedError();
    return inner_->sync();
  }
  status close() override {
    // A failed close still lets go of the file, as the platforms do.
    status closed = inner_->close();
    if (fs_.fault()) return faultyFileSystem::injectedError();
    return closed;
  }

 private:
  faultyFileSystem& fs_;
  std::unique_ptr<writableFile> inner_;
};

inline result<std::unique_ptr<writableFile>> faultyFileSystem::createExclusive(const std::string& path) {
  if (fault()) return injectedError();
  auto created = inner_.createExclusive(path);
  if (!created) return created.failure();
  return std::unique_ptr<writableFile>(std::make_unique<faultyFile>(*this, std::move(*created)));
}

}  // namespace tarvelo::test
