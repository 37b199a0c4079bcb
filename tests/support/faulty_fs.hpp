#pragma once
// A file system that passes every call to the real one, except that the
// Nth call (counting file operations too) fails with an injected error
// instead of doing anything. Looping N upward from 1 until an operation
// succeeds walks a fault through each of its steps in turn.

#include <memory>
#include <string>
#include <vector>

#include "fs.hpp"

namespace tarvelo::test {

class faultyFileSystem final : public forwardingFileSystem {
 public:
  // `failAt` 0 never fails.
  explicit faultyFileSystem(int failAt, fileSystem& inner = nativeFileSystem())
      : forwardingFileSystem(inner), failAt_(failAt) {}

  // Fails only the `nth` call of each named operation (named as its method).
  struct operationFault {
    std::string operation;
    int nth;
  };
  static faultyFileSystem failingOperations(std::vector<operationFault> faults) {
    faultyFileSystem fs(0);
    for (auto& f : faults) fs.faults_.push_back({std::move(f.operation), f.nth, 0});
    return fs;
  }
  static faultyFileSystem failingOperation(std::string operation, int nth) {
    return failingOperations({{std::move(operation), nth}});
  }

  int calls() const { return calls_; }
  bool injected() const { return injected_; }

  // True when this call is the one to fail.
  bool fault(std::string_view operation) {
    ++calls_;
    bool fail = calls_ == failAt_;
    for (auto& f : faults_) {
      if (f.operation == operation && ++f.calls == f.nth) fail = true;
    }
    injected_ = injected_ || fail;
    return fail;
  }
  static error injectedError() { return error("injected fault"); }

  result<std::string> readFile(const std::string& path) override {
    if (fault("readFile")) return injectedError();
    return inner().readFile(path);
  }
  result<std::unique_ptr<writableFile>> createExclusive(const std::string& path, fileMode mode) override;
  outcome replace(const std::string& from, const std::string& to) override {
    if (fault("replace")) return injectedError();
    return inner().replace(from, to);
  }
  outcome rename(const std::string& from, const std::string& to) override {
    if (fault("rename")) return injectedError();
    return inner().rename(from, to);
  }
  outcome remove(const std::string& path) override {
    if (fault("remove")) return injectedError();
    return inner().remove(path);
  }
  outcome removeFolder(const std::string& path) override {
    if (fault("removeFolder")) return injectedError();
    return inner().removeFolder(path);
  }
  outcome createFolder(const std::string& path) override {
    if (fault("createFolder")) return injectedError();
    return inner().createFolder(path);
  }
  result<entryKind> query(const std::string& path) override {
    if (fault("query")) return injectedError();
    return inner().query(path);
  }
  result<std::vector<folderEntry>> list(const std::string& path) override {
    if (fault("list")) return injectedError();
    return inner().list(path);
  }
  result<std::string> onDiskName(const std::string& path) override {
    if (fault("onDiskName")) return injectedError();
    return inner().onDiskName(path);
  }

 private:
  int failAt_;
  struct countedFault {
    std::string operation;
    int nth;
    int calls;
  };
  std::vector<countedFault> faults_;
  int calls_ = 0;
  bool injected_ = false;
};

class faultyFile final : public writableFile {
 public:
  faultyFile(faultyFileSystem& fs, std::unique_ptr<writableFile> inner) : fs_(fs), inner_(std::move(inner)) {}
  outcome write(std::string_view data) override {
    if (fs_.fault("write")) return faultyFileSystem::injectedError();
    return inner_->write(data);
  }
  outcome sync() override {
    if (fs_.fault("sync")) return faultyFileSystem::injectedError();
    return inner_->sync();
  }
  outcome close() override {
    // A failed close still lets go of the file, as the platforms do.
    outcome closed = inner_->close();
    if (fs_.fault("close")) return faultyFileSystem::injectedError();
    return closed;
  }

 private:
  faultyFileSystem& fs_;
  std::unique_ptr<writableFile> inner_;
};

inline result<std::unique_ptr<writableFile>> faultyFileSystem::createExclusive(const std::string& path, fileMode mode) {
  if (fault("createExclusive")) return injectedError();
  auto created = inner().createExclusive(path, mode);
  if (!created) return created.error();
  return std::unique_ptr<writableFile>(std::make_unique<faultyFile>(*this, std::move(*created)));
}

}  // namespace tarvelo::test
