// The file system on Windows, through the wide APIs only. Every Win32 error
// becomes an error value here.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fs.hpp"
#include "paths.hpp"
#include "win32_windows.hpp"

namespace tarvelo {
namespace {

using win32::filePath;
using win32::lastError;
using win32::uniqueHandle;

class windowsFile final : public writableFile {
 public:
  explicit windowsFile(uniqueHandle h) : h_(std::move(h)) {}

  outcome write(std::string_view data) override {
    // WriteFile takes a 32-bit length, so data goes out in pieces of at most 1 GiB: 2.5 GiB
    // becomes pieces of 1, 1 and 0.5. Casting the full size instead would cut off its high bits.
    constexpr std::size_t chunk = 1u << 30;
    while (!data.empty()) {
      const DWORD size = static_cast<DWORD>(data.size() < chunk ? data.size() : chunk);
      DWORD written = 0;
      if (!::WriteFile(h_.get(), data.data(), size, &written, nullptr)) return lastError();
      // Advances by what was really written, so a short write goes on from the right byte.
      data.remove_prefix(written);
    }
    return {};
  }

  outcome sync() override {
    if (!::FlushFileBuffers(h_.get())) return lastError();
    return {};
  }

  outcome close() override {
    // The handle is released first, so the destructor does not close it a second time, even when
    // CloseHandle fails.
    if (!::CloseHandle(h_.release())) return lastError();
    return {};
  }

 private:
  uniqueHandle h_;
};

// FILE_RENAME_INFO as FileRenameInfoEx reads it (Windows 10 1709 on): its
// first member is a DWORD of flags where FileRenameInfo has a BOOLEAN.
// Written out so that the layout does not hang on which SDK declares the
// union; the offsets are the documented ones for 64-bit Windows.
struct renameInfoEx {
  DWORD Flags;
  HANDLE RootDirectory;
  DWORD FileNameLength;
  WCHAR FileName[1];
};
static_assert(offsetof(renameInfoEx, Flags) == 0 && offsetof(renameInfoEx, RootDirectory) == 8 &&
              offsetof(renameInfoEx, FileNameLength) == 16 && offsetof(renameInfoEx, FileName) == 20 &&
              sizeof(renameInfoEx) == 24);
// The class follows FileDispositionInfoEx, after FileIdExtdDirectoryRestartInfo;
// MinGW declares it only for a later _WIN32_WINNT than ours.
static_assert(FileIdExtdDirectoryRestartInfo == 20);
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD renameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD renamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

// Renames `source` onto `target` through the source's own handle, by POSIX
// rules: the target's name is replaced even while others hold it open with
// FILE_SHARE_DELETE. False, with nothing changed, where the system or the
// volume refuses (Wine answers ERROR_INVALID_PARAMETER).
bool posixReplace(const std::wstring& source, const std::wstring& target) {
  const uniqueHandle h(::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  const std::size_t nameBytes = target.size() * sizeof(WCHAR);
  // Whole 8-byte words, so that RootDirectory is aligned; the name needs no
  // terminator, but the room for one costs nothing.
  std::vector<std::uint64_t> words((offsetof(renameInfoEx, FileName) + nameBytes + sizeof(WCHAR) + 7) / 8, 0);
  auto* info = reinterpret_cast<renameInfoEx*>(words.data());
  info->Flags = renameReplaceIfExists | renamePosixSemantics;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  return ::SetFileInformationByHandle(h.get(), fileRenameInfoEx, info, static_cast<DWORD>(words.size() * 8)) != 0;
}

// The system names a path by a NUL-terminated string: a path holding a NUL
// would name a shorter one, so it names nothing.
outcome nameable(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return win32::fromCode(ERROR_INVALID_NAME);
  return {};
}

class windowsFileSystem final : public fileSystem {
 public:
  result<std::string> readFile(const std::string& path) override {
    TRY(nameable(path));
    // Sharing all three kinds of access lets other processes read, write, rename or delete the
    // file while it is being read here.
    uniqueHandle h(::CreateFileW(filePath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return lastError();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h.get(), &size)) return lastError();
    // The size is signed; a value that is not positive becomes 0, so the cast cannot wrap to a
    // huge number.
    const std::uint64_t bytes = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    return readWholeFile(bytes, [&](char* into, std::size_t most) -> result<std::size_t> {
      DWORD n = 0;
      // Caps the request before it is narrowed to 32 bits: a `most` of exactly 4 GiB would
      // otherwise turn into 0, and nothing would be read.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(most, 1u << 30));
      if (!::ReadFile(h.get(), into, want, &n, nullptr)) return lastError();
      // At the end of the file ReadFile succeeds with `n` at 0, so the end arrives as a count of 0
      // and not as an error.
      return static_cast<std::size_t>(n);
    });
  }

  // Windows has no permission bits; a program is a file like any other.
  result<std::unique_ptr<writableFile>> createExclusive(const std::string& path, fileMode) override {
    TRY(nameable(path));
    // CREATE_NEW fails when the name exists, with the check and the creation in one step. The
    // share mode of 0 keeps others from opening the file until this handle is closed.
    uniqueHandle h(
        ::CreateFileW(filePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return lastError();
    return std::unique_ptr<writableFile>(std::make_unique<windowsFile>(std::move(h)));
  }

  // One rename step, by POSIX rules where the volume has them (NTFS since
  // Windows 10 1709): a reader that holds the target open and shares
  // delete (the search indexer, an antivirus scan, a sync client) no
  // longer makes the replace fail; one that does not share delete (a PDF
  // viewer) still does. Where the system refuses that rename for any
  // reason (an older Windows, FAT32, exFAT, a network share, Wine), the
  // replace is MoveFileExW's, whose result is the answer. MOVEFILE_WRITE_THROUGH
  // is documented only for a move done as a copy and a delete; a rename's
  // durability rests on the folder's flush (flushFolder).
  outcome replace(const std::string& from, const std::string& to) override {
    TRY(nameable(from));
    TRY(nameable(to));
    const std::wstring source = filePath(from), target = filePath(to);
    if (posixReplace(source, target)) return {};
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return lastError();
    }
    return {};
  }

  outcome rename(const std::string& from, const std::string& to) override {
    TRY(nameable(from));
    TRY(nameable(to));
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` makes the move fail, which is the one
    // difference from replace().
    if (!::MoveFileExW(filePath(from).c_str(), filePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return lastError();
    return {};
  }

  outcome remove(const std::string& path) override {
    TRY(nameable(path));
    if (!::DeleteFileW(filePath(path).c_str())) return lastError();
    return {};
  }

  outcome removeFolder(const std::string& path) override {
    TRY(nameable(path));
    // Succeeds only on an empty folder, so the contents must be removed first.
    if (!::RemoveDirectoryW(filePath(path).c_str())) return lastError();
    return {};
  }

  outcome createFolder(const std::string& path) override {
    TRY(nameable(path));
    // Makes the last level only, so the parent must exist. With no security attributes given, the
    // folder takes its permissions from the parent.
    if (!::CreateDirectoryW(filePath(path).c_str(), nullptr)) return lastError();
    return {};
  }

  // FlushFileBuffers on a folder's handle, opened for writing as the
  // documentation asks, writes the folder's buffered data; no document
  // promises that it commits a new name in it. It is cheap, and it is the
  // closest Windows offers to the folder fsync that POSIX documents.
  void flushFolder(const std::string& folder) override {
    if (!nameable(folder)) return;
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and FlushFileBuffers needs
    // a handle with write access. A failure of either call goes unreported.
    uniqueHandle h(::CreateFileW(filePath(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.valid()) ::FlushFileBuffers(h.get());
  }

  result<entryKind> query(const std::string& path) override {
    TRY(nameable(path));
    const std::wstring wide = filePath(path);
    // These are the attributes of the entry itself: for a symbolic link, those of the link and not
    // of its target.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const error failure = lastError();
      // A missing entry is a successful answer; any other failure stays an error.
      if (failure.notFound()) return entryKind::missing;
      return failure;
    }
    // Stays 0 for an entry that is not a reparse point, which saves the search below for ordinary
    // files and folders.
    DWORD tag = 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // Only a directory search reports the reparse tag without opening the
      // entry, which a link's target may refuse.
      WIN32_FIND_DATAW data{};
      win32::findHandle find(::FindFirstFileExW(filePath(paths::windows::clean(path)).c_str(), FindExInfoBasic, &data,
                                                FindExSearchNameMatch, nullptr, 0));
      if (!find.valid()) return lastError();
      // dwReserved0 holds the reparse tag only when the reparse attribute is set, hence the test
      // above and the same one in list().
      tag = data.dwReserved0;
    }
    return classifyWindowsEntry(attributes, tag);
  }

  result<std::vector<folderEntry>> list(const std::string& path) override {
    TRY(nameable(path));
    WIN32_FIND_DATAW data{};
    win32::findHandle find(::FindFirstFileExW(filePath(paths::windows::join({path, "*"})).c_str(), FindExInfoBasic,
                                              &data, FindExSearchNameMatch, nullptr, 0));
    // An empty folder still lists "." and "..", so this is a real failure.
    if (!find.valid()) return lastError();
    std::vector<folderEntry> entries;
    // The search has already filled `data` with the first entry, so the body runs before the first
    // FindNextFileW. A `continue` still reaches that call.
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
      // FILETIME counts 100 ns steps from 1601-01-01.
      const std::uint64_t ticks =
          (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
      // Whole seconds since 1601, less the 11644473600 seconds up to 1970: 116444736010000000
      // ticks give 11644473601, and so Unix second 1. The cast to signed comes before the
      // subtraction, so earlier times come out negative.
      const std::int64_t unixSeconds = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
      entries.push_back({win32::narrow(name), classifyWindowsEntry(data.dwFileAttributes, tag), unixSeconds});
    } while (::FindNextFileW(find.get(), &data));
    // FindNextFileW returns false both at the end and on failure; only the error code tells them
    // apart, so it is read before any other call. On failure the entries gathered so far are
    // dropped.
    if (::GetLastError() != ERROR_NO_MORE_FILES) return lastError();
    return entries;
  }

  // Names usually match without regard to case, and the search returns the stored spelling: asking
  // for `REPORT.TXT` can return `report.txt`. Only the last part of the path is returned.
  result<std::string> onDiskName(const std::string& path) override {
    TRY(nameable(path));
    WIN32_FIND_DATAW data{};
    win32::findHandle find(::FindFirstFileExW(filePath(paths::windows::clean(path)).c_str(), FindExInfoBasic, &data,
                                              FindExSearchNameMatch, nullptr, 0));
    if (!find.valid()) return lastError();
    return win32::narrow(data.cFileName);
  }
};

}  // namespace

fileSystem& nativeFileSystem() {
  // One instance without data members serves all callers, built on the first call.
  static windowsFileSystem instance;
  return instance;
}

}  // namespace tarvelo
