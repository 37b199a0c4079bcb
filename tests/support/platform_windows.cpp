#include <windows.h>

#include "files.hpp"

namespace tarvelo::test {
namespace {

class windowsHold final : public openHold {
 public:
  explicit windowsHold(HANDLE h) : h_(h) {}
  ~windowsHold() override { ::CloseHandle(h_); }
  windowsHold(const windowsHold&) = delete;
  windowsHold& operator=(const windowsHold&) = delete;

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<openHold> holdOpen(const std::string& path) {
  // Sharing read but not delete, as PDF viewers do: the file cannot be
  // replaced or removed while this handle lives.
  HANDLE h = ::CreateFileW(fsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot hold " << path << " open: error " << ::GetLastError();
    return nullptr;
  }
  return std::make_unique<windowsHold>(h);
}

// Windows has no permission bits.
std::optional<unsigned> permissionBits(const std::string&) { return std::nullopt; }

bool makeFolderLink(const std::string& target, const std::string& link) {
  if (!::CreateSymbolicLinkW(fsPath(link).c_str(), fsPath(target).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  // Wine reports success and creates nothing.
  return ::GetFileAttributesW(fsPath(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tarvelo::test
