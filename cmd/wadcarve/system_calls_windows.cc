/*
 * Implements SystemCalls on the Win32 API. Paths arrive as UTF-8 and go through WidePath before a
 * wide-character call sees them, and the last error code of a failed call becomes a SystemError.
 * Mapped files have a second way to fail: EndProcessOnFault registers a region with a line of
 * text, and OnPageError writes that line and ends the process when a page of the region cannot be
 * read. OperatingSystem hands out the one shared instance.
 */
#include <windows.h>

#include <array>
#include <cstring>
#include <string_view>

#include "fault_guard.h"
#include "system_calls.h"
#include "windows_support.h"

namespace wadcarve {
namespace {

// Two codes each map to kNotFound and kAlreadyExists. Every other code keeps the kind a new
// SystemError starts with and is told apart by its description.
SystemError ErrorFromCode(DWORD code) {
  SystemError error;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      error.kind = SystemError::Kind::kNotFound;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      error.kind = SystemError::Kind::kAlreadyExists;
      break;
    default:
      break;
  }
  error.description = DescribeWindowsError(code);
  return error;
}

// Call it straight after the call that failed: another API call in between may replace the
// thread's last error.
SystemError LastError() { return ErrorFromCode(::GetLastError()); }

// The path for the wide-character calls: NUL bytes are refused rather than cut at, and bytes
// that are not UTF-8 have no name on Windows.
SystemResult<std::wstring> WidePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrorFromCode(ERROR_INVALID_PARAMETER);
  std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) return ErrorFromCode(ERROR_NO_UNICODE_TRANSLATION);
  return *std::move(wide);
}

// Expects the name cut before its first dot and without trailing spaces, as IsForbiddenFileName
// passes it. Case is ignored, so "nul" matches.
bool IsDeviceName(std::wstring_view base) {
  static constexpr std::array<std::wstring_view, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};
  const auto upper = [](wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
  };
  // Only `a` is folded to upper case, so `b` has to be given in upper case already.
  const auto same = [&](std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (upper(a[i]) != b[i]) return false;
    }
    return true;
  };
  for (std::wstring_view device : kDevices) {
    if (same(base, device)) return true;
  }
  // COM0-COM9 and LPT0-LPT9, also with the superscript digits 1, 2 and 3.
  if (base.size() == 4 && (same(base.substr(0, 3), L"COM") || same(base.substr(0, 3), L"LPT"))) {
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

// A file name that Windows would take for something else: a stream of another file ("a:b"), a
// wildcard, a device ("NUL.VAGp" writes nowhere) or a name with control characters.
bool IsForbiddenFileName(std::wstring_view name) {
  for (const wchar_t c : name) {
    // The set has no slash or backslash because OpenForWriting passes only what follows the last
    // separator.
    if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) return true;
  }
  // A device name counts even with spaces or an extension after it: "nul .txt" is cut to "nul ",
  // then to "nul". Without a dot, find returns npos and the whole name is kept.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  return IsDeviceName(base);
}

// Reverses the cast with which OpenForReading and OpenForWriting return a handle.
HANDLE AsHandle(SystemCalls::Handle file) { return reinterpret_cast<HANDLE>(file); }

// Mappings whose reads may fail (a file on a network share or removable disk that goes away)
// raise EXCEPTION_IN_PAGE_ERROR.
LONG CALLBACK OnPageError(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  // For this exception the second parameter is the address that could not be read, so two must be
  // present before it is used below.
  if (record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // A null line leaves the exception to the other handlers. Otherwise the process ends here with
  // status 1, and the failed read is never resumed.
  if (const std::string* line =
          FaultLineFor(reinterpret_cast<const void*>(record.ExceptionInformation[1]))) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line->data(), static_cast<DWORD>(line->size()),
                &written, nullptr);
    ::ExitProcess(1);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// 1 GiB, the most that one ReadFile or WriteFile is asked for. Their lengths are 32-bit, so a
// larger size_t would be cut.
constexpr DWORD kMaxTransfer = 1u << 30;

class WindowsSystemCalls final : public SystemCalls {
 public:
  // The sharing flags let other programs write to, rename or delete the file while it is open
  // here, so opening it does not fix its content.
  SystemResult<Handle> OpenForReading(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    // Backup semantics let a directory open, so that it fails on reading as on other systems.
    const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW fails with INVALID_HANDLE_VALUE, not with null as CreateFileMappingW does in
    // MapReadOnly.
    if (file == INVALID_HANDLE_VALUE) return LastError();
    return reinterpret_cast<Handle>(file);
  }

  // CREATE_ALWAYS empties a file that exists, so the name is checked before the call. While the
  // handle is open, others may read the file but not open it for writing.
  SystemResult<Handle> OpenForWriting(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    // Either kind of slash separates: "out/NUL.VAGp" is checked as "NUL.VAGp". A path without one
    // is checked whole, so the colon in "C:a.VAGp" refuses it.
    const std::size_t separator = wide->find_last_of(L"/\\");
    if (IsForbiddenFileName(
            std::wstring_view(*wide).substr(separator == std::wstring::npos ? 0 : separator + 1))) {
      return ErrorFromCode(ERROR_INVALID_NAME);
    }
    const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    return reinterpret_cast<Handle>(file);
  }

  // Does not report errors: a pipe, a console or a handle that cannot be queried gives false and
  // size 0. A directory gives false as well.
  SystemResult<FileInfo> Inspect(Handle file) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(AsHandle(file), &information)) {
      return FileInfo{false, 0};
    }
    const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return FileInfo{!directory, size};
  }

  // Makes one ReadFile call, so the count may be less than the buffer holds. For a buffer that is
  // not empty, 0 means the end of the input.
  SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) override {
    DWORD count = 0;
    const DWORD wanted =
        buffer.size() < kMaxTransfer ? static_cast<DWORD>(buffer.size()) : kMaxTransfer;
    if (!::ReadFile(AsHandle(file), buffer.data(), wanted, &count, nullptr)) {
      // A pipe whose writer has finished reports its end this way.
      if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
      return LastError();
    }
    return std::size_t{count};
  }

  // Makes one WriteFile call. The count may fall short of the bytes given, as it must above
  // kMaxTransfer, and writing the rest is up to the caller.
  SystemResult<std::size_t> Write(Handle file, std::span<const std::uint8_t> bytes) override {
    DWORD count = 0;
    const DWORD wanted =
        bytes.size() < kMaxTransfer ? static_cast<DWORD>(bytes.size()) : kMaxTransfer;
    if (!::WriteFile(AsHandle(file), bytes.data(), wanted, &count, nullptr)) return LastError();
    return std::size_t{count};
  }

  SystemResult<void> Close(Handle file) override {
    if (!::CloseHandle(AsHandle(file))) return LastError();
    return {};
  }

  // A missing path comes back as an error of kind kNotFound, not as a PathKind.
  SystemResult<PathKind> QueryPath(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
  }

  // Makes one level only: a missing parent ends as kNotFound, a name already taken as
  // kAlreadyExists.
  SystemResult<void> MakeDirectory(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    if (!::CreateDirectoryW(wide->c_str(), nullptr)) return LastError();
    return {};
  }

  SystemResult<MappedRegion> MapReadOnly(Handle file, std::size_t size) override {
    // The two zeros make the mapping as long as the file is now. Windows refuses that for an empty
    // file, so mapping one returns an error.
    const HANDLE mapping =
        ::CreateFileMappingW(AsHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return LastError();
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
    // Saved now because CloseHandle may replace the last error before it is reported.
    const DWORD error = ::GetLastError();
    // The view keeps the mapping alive.
    ::CloseHandle(mapping);
    if (view == nullptr) return ErrorFromCode(error);
    return MappedRegion{static_cast<const std::uint8_t*>(view), size};
  }

  void Unmap(const MappedRegion& region) override {
    // The guard goes first: once unmapped, the addresses may be used for something else, and a
    // fault there must not end the process with this region's line.
    UnguardRegion(region.data);
    ::UnmapViewOfFile(region.data);
  }

  void EndProcessOnFault(const MappedRegion& region, std::string line) override {
    // A static initializer runs once, so the process gets one handler however many regions are
    // guarded. The 1 puts it ahead of handlers already registered.
    static const bool installed = ::AddVectoredExceptionHandler(1, OnPageError) != nullptr;
    (void)installed;
    GuardRegion(region.data, region.size, std::move(line));
  }
};

}  // namespace

SystemCalls& OperatingSystem() {
  static WindowsSystemCalls system_calls;
  return system_calls;
}

}  // namespace wadcarve
