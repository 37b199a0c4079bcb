#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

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

std::unique_ptr<openHold> holdOpen(const std::string& path, sharing shared) {
  // Sharing read but not delete, as PDF viewers do, the file cannot be
  // replaced or removed while this handle lives; sharing delete too, as the
  // search indexer does, it can be by POSIX rules.
  const DWORD share = shared == sharing::read ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileW(fsPath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot hold " << path << " open: error " << ::GetLastError();
    return nullptr;
  }
  return std::make_unique<windowsHold>(h);
}

bool posixRenameRefused(const std::string& folder) {
  const std::filesystem::path from = fsPath(folder) / "posix-probe-from", to = fsPath(folder) / "posix-probe-to";
  writeFile(utf8(from), "from");
  writeFile(utf8(to), "to");
  bool refused = true;
  HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    // The SDK's own declaration, with its Flags member.
    const std::wstring target = to.wstring();
    std::vector<std::uint64_t> words((sizeof(FILE_RENAME_INFO) + target.size() * sizeof(WCHAR) + 7) / 8, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(words.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::memcpy(info->FileName, target.data(), info->FileNameLength);
    refused = !::SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                            static_cast<DWORD>(words.size() * 8));
    ::CloseHandle(h);
  }
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  std::filesystem::remove(to, ignored);
  return refused;
}

bool moveReplacesWhileSharedForDelete(const std::string& folder) {
  const std::filesystem::path held = fsPath(folder) / "move-probe-held", moved = fsPath(folder) / "move-probe-new";
  writeFile(utf8(held), "old");
  writeFile(utf8(moved), "new");
  bool replaced = false;
  {
    auto hold = holdOpen(utf8(held), sharing::readAndDelete);
    replaced = ::MoveFileExW(moved.c_str(), held.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  std::error_code ignored;
  std::filesystem::remove(held, ignored);
  std::filesystem::remove(moved, ignored);
  return replaced;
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
