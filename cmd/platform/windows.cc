#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fault_guard.h"
#include "platform/system.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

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
    case ERROR_NOACCESS:
      error.kind = SystemError::Kind::kBadAddress;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_NOT_ENOUGH_QUOTA:
    case kDiskQuotaExceeded:
      error.kind = SystemError::Kind::kNoResource;
      break;
    default:
      break;
  }
  error.description = DescribeWindowsError(code);
  return error;
}

SystemError LastError() { return ErrorFromCode(::GetLastError()); }

// The path for the wide-character calls: NUL bytes are refused rather than cut at, and bytes
// that are not UTF-8 have no name on Windows.
SystemResult<std::wstring> WidePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrorFromCode(ERROR_INVALID_PARAMETER);
  std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) return ErrorFromCode(ERROR_NO_UNICODE_TRANSLATION);
  return *std::move(wide);
}

HANDLE AsHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

bool WriteWhole(DWORD stream, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
         written == text.size();
}

// The temporary files that an ending process removes. The handlers run on threads of their
// own (a console event) or on the thread that faulted, never inside the lock's holder. A file is
// made under the lock, and the process ends under it, so that no file appears after the
// handler removed the listed ones.
std::mutex temporary_files_mutex;
std::vector<std::wstring> temporary_files;

// A file still open for writing is removed once its handle closes, which the end of the process
// does.
[[noreturn]] void RemoveTemporaryFilesAndExit(UINT status) {
  temporary_files_mutex.lock();
  for (const std::wstring& path : temporary_files) ::DeleteFileW(path.c_str());
  ::ExitProcess(status);
}

// Mappings whose reads may fail (a file on a network share or removable disk that goes away)
// raise EXCEPTION_IN_PAGE_ERROR, on whichever thread read them.
LONG CALLBACK OnPageError(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (const InputFiles::FaultLines* lines =
          FaultLinesFor(reinterpret_cast<const void*>(record.ExceptionInformation[1]))) {
    // Threads that read the same shrunk file fault together: the first ends the process, the
    // others wait for that.
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) ::Sleep(INFINITE);
    if (lines->output.empty() || !WriteWhole(STD_OUTPUT_HANDLE, lines->output)) {
      WriteWhole(STD_ERROR_HANDLE, lines->error);
    }
    RemoveTemporaryFilesAndExit(1);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// While steps that must be done whole run, a console event waits for them on its own thread;
// the release ends the process where one came meanwhile.
std::atomic<int> event_holds{0};
std::atomic<bool> event_waiting{false};

// Ctrl-C, Ctrl-Break and the closing of the console end the process as they would have, after
// its temporary files are gone.
BOOL WINAPI OnConsoleEvent(DWORD) {
  event_waiting.store(true);
  while (event_holds.load() > 0) ::Sleep(10);
  RemoveTemporaryFilesAndExit(STATUS_CONTROL_C_EXIT);
}

void InstallConsoleEventHandler() {
  static const bool installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
}

// 64 bits of FNV-1a over `bytes`, for a name that stands for them.
std::uint64_t HashOf(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
  return hash;
}

// The path of `name` in `directory`, as the program writes it in its messages.
std::string PathIn(const OutputFiles::Directory& directory, const std::string& name) {
  return directory.path + "/" + name;
}

constexpr DWORD kMaxTransfer = 1u << 30;

class WindowsSystem final : public InputFiles,
                          public OutputFiles,
                          public OutputFiles::DirectoryCalls,
                          public Terminal,
                          public Process {
 public:
  SystemResult<void> CheckPath(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    return {};
  }

  SystemResult<InputFiles::File> Open(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    // Backup semantics let a directory open, so that it fails on reading as on other systems.
    const HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    return InputFiles::File(*this, reinterpret_cast<Handle>(file));
  }

  SystemResult<InputFiles::File> OpenStandardInput() override {
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_INPUT_HANDLE),
                           ::GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return LastError();
    }
    return InputFiles::File(*this, reinterpret_cast<Handle>(duplicate));
  }

  SystemResult<FileIdentity> Identify(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    // Opening for no access reads the identity of whatever is there, links followed.
    const HANDLE file =
        ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!known) return ErrorFromCode(error);
    return IdentityOf(information);
  }

  SystemResult<std::uint64_t> SizeOf(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return LastError();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::uint64_t{0};
    return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
  }

  SystemResult<Directory> OpenDirectory(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    // Without FILE_SHARE_DELETE nobody can rename or remove the directory while it is held.
    const HANDLE directory =
        ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(directory, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::CloseHandle(directory);
      // As the system answers for a file whose path runs through a plain file.
      return ErrorFromCode(ERROR_PATH_NOT_FOUND);
    }
    return Directory{OutputFiles::File(*this, reinterpret_cast<Handle>(directory)), path, this};
  }

  SystemResult<std::unique_ptr<WritableFile>> CreateTemporaryFile(
      const Directory& directory, const std::string& name) override {
    SystemResult<std::wstring> wide = WidePath(PathIn(directory, name));
    if (!wide) return wide.error();
    InstallConsoleEventHandler();
    const std::lock_guard lock(temporary_files_mutex);
    // Shared for deletion, so that an ending process can remove it while it is being written.
    const HANDLE file =
        ::CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    temporary_files.push_back(*std::move(wide));
    return std::unique_ptr<WritableFile>(
        std::make_unique<HandleWritableFile<WindowsSystem>>(*this, reinterpret_cast<Handle>(file)));
  }

  SystemResult<std::unique_ptr<WritableFile>> CreateUnnamedFile(const Directory&) override {
    return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
  }

  SystemResult<void> LinkFile(Handle, const Directory&, const std::string&, bool) {
    return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
  }

  void ForgetTemporary(const Directory& directory, const std::string& name) override {
    const std::optional<std::wstring> wide = WideFromUtf8(PathIn(directory, name));
    if (!wide) return;
    const std::lock_guard lock(temporary_files_mutex);
    const auto found = std::find(temporary_files.begin(), temporary_files.end(), *wide);
    if (found != temporary_files.end()) temporary_files.erase(found);
  }

  SystemResult<FileIdentity> IdentifyFile(Handle file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(AsHandle(file), &information)) return LastError();
    return IdentityOf(information);
  }

  // New files take the permissions of their directory, as the file replaced did.
  SystemResult<void> CopyAttributesOfFile(Handle, const Directory&, const std::string&) {
    return {};
  }

  SystemResult<void> SyncFile(Handle file) {
    if (!::FlushFileBuffers(AsHandle(file))) return LastError();
    return {};
  }

  // NTFS keeps its names in a journal of its own.
  SystemResult<void> SyncDirectory(const Directory&) override { return {}; }

  // A named mutex stands for the file: named after the directory's identity and the file's
  // name, which the file's replacement leaves as they were, it holds across it.
  SystemResult<std::optional<OutputFiles::File>> Lock(const Directory& directory,
                                                      const std::string& name, bool wait) override {
    SystemResult<std::wstring> path = WidePath(PathIn(directory, name));
    if (!path) return path.error();
    if (::GetFileAttributesW(path->c_str()) == INVALID_FILE_ATTRIBUTES) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(AsHandle(directory.handle.get()), &information)) {
      return LastError();
    }
    std::wstring upper = *WidePath(name);
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const FileIdentity identity = IdentityOf(information);
    std::uint64_t hash = 0xCBF29CE484222325ull;
    hash =
        HashOf(std::span(reinterpret_cast<const std::uint8_t*>(&identity), sizeof identity), hash);
    hash = HashOf(std::span(reinterpret_cast<const std::uint8_t*>(upper.data()),
                            upper.size() * sizeof(wchar_t)),
                  hash);
    std::wstring mutex_name = L"Local\\wadcarve-lock-";
    for (int shift = 60; shift >= 0; shift -= 4) {
      mutex_name += L"0123456789abcdef"[(hash >> shift) & 15];
    }
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (mutex == nullptr) return LastError();
    OutputFiles::File held(*this, reinterpret_cast<Handle>(mutex));
    // WAIT_ABANDONED: a run that held it ended without letting go, and it is this one's now.
    const DWORD waited = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (waited == WAIT_TIMEOUT) return std::optional<OutputFiles::File>();
    if (waited == WAIT_FAILED) return LastError();
    return std::optional<OutputFiles::File>(std::move(held));
  }

  SystemResult<FileInfo> Inspect(Handle file) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(AsHandle(file), &information)) {
      return FileInfo{};
    }
    const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    FILE_BASIC_INFO times{};
    std::int64_t changed = 0;
    if (::GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &times, sizeof times)) {
      changed = times.ChangeTime.QuadPart;
    }
    const std::int64_t modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return FileInfo{!directory, size, IdentityOf(information), modified, changed};
  }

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

  SystemResult<std::size_t> ReadAt(Handle file, std::uint64_t offset,
                                   std::span<std::uint8_t> buffer) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    const DWORD wanted =
        buffer.size() < kMaxTransfer ? static_cast<DWORD>(buffer.size()) : kMaxTransfer;
    if (!::ReadFile(AsHandle(file), buffer.data(), wanted, &count, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
      return LastError();
    }
    return std::size_t{count};
  }

  SystemResult<void> ReserveFile(Handle file, std::uint64_t size) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFileInformationByHandle(AsHandle(file), FileAllocationInfo, &allocation,
                                     sizeof allocation)) {
      return {};
    }
    // Only a want of room says anything of the writes to come; any other refusal (a file
    // system, or a wine, that cannot) leaves the file to be written as it comes.
    SystemError error = LastError();
    if (error.kind != SystemError::Kind::kNoResource) error.kind = SystemError::Kind::kUnsupported;
    return error;
  }

  // Windows copies whole files, never ranges of one into another.
  SystemResult<std::size_t> CopyIntoFile(Handle, Handle, std::uint64_t, std::size_t) {
    return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
  }

  SystemResult<std::size_t> WriteFile(Handle file, std::span<const std::uint8_t> bytes) {
    return WriteTo(AsHandle(file), bytes);
  }

  SystemResult<void> CloseFile(Handle file) { return Close(file); }

  SystemResult<void> Close(Handle file) override {
    if (!::CloseHandle(AsHandle(file))) return LastError();
    return {};
  }

  SystemResult<void> Rename(const Directory& directory, const std::string& from,
                            const std::string& to, bool replace) override {
    SystemResult<std::wstring> wide_from = WidePath(PathIn(directory, from));
    if (!wide_from) return wide_from.error();
    SystemResult<std::wstring> wide_to = WidePath(PathIn(directory, to));
    if (!wide_to) return wide_to.error();
    if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                       replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
      return LastError();
    }
    return {};
  }

  SystemResult<void> Remove(const Directory& directory, const std::string& name) override {
    SystemResult<std::wstring> wide = WidePath(PathIn(directory, name));
    if (!wide) return wide.error();
    if (!::DeleteFileW(wide->c_str())) return LastError();
    return {};
  }

  SystemResult<EntryInfo> InspectEntry(const Directory& directory,
                                       const std::string& name) override {
    SystemResult<std::wstring> wide = WidePath(PathIn(directory, name));
    if (!wide) return wide.error();
    // Opening for no access reads the attributes of whatever is there; a reparse point (a link)
    // is opened itself, not followed.
    const HANDLE file = ::CreateFileW(
        wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information);
    const DWORD error = ::GetLastError();
    FILE_BASIC_INFO times{};
    const std::int64_t changed =
        known && ::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)
            ? times.ChangeTime.QuadPart
            : 0;
    ::CloseHandle(file);
    // A device answers the open but has no file information: it is no file that was read.
    if (!known && error == ERROR_INVALID_FUNCTION) return EntryInfo{};
    if (!known) return ErrorFromCode(error);
    const DWORD attributes = information.dwFileAttributes;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return EntryInfo{IdentityOf(information), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                     link || (attributes & FILE_ATTRIBUTE_READONLY) == 0,
                     information.nNumberOfLinks, changed};
  }

  // A directory held open cannot be removed here.
  bool WasRemoved(const Directory&) override { return false; }

  SystemResult<std::vector<std::string>> ListNames(const Directory& directory) override {
    SystemResult<std::wstring> pattern = WidePath(directory.path + "/*");
    if (!pattern) return pattern.error();
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(pattern->c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return LastError();
    std::vector<std::string> names;
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(Utf8FromWide(name));
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return ErrorFromCode(error);
    return names;
  }

  SystemResult<PathKind> QueryPath(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
    // Opened for no access, a file tells what it is: a disk file, a pipe, a console or device.
    const HANDLE file =
        ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return PathKind::kOther;
    const DWORD type = ::GetFileType(file);
    ::CloseHandle(file);
    switch (type) {
      case FILE_TYPE_DISK:
        return PathKind::kRegular;
      case FILE_TYPE_PIPE:
        return PathKind::kPipe;
      case FILE_TYPE_CHAR:
        return PathKind::kCharacterDevice;
      default:
        return PathKind::kOther;
    }
  }

  // Windows names the file a link leads to in whole, every link on the way followed.
  SystemResult<std::optional<std::string>> ReadLink(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return std::optional<std::string>();
    const HANDLE file =
        ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
      length = ::GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0 || length < target.size()) break;
      target.resize(length + 1);
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (length == 0) return ErrorFromCode(error);
    target.resize(length);
    // \\?\C:\a as C:\a, \\?\UNC\host\share\a as \\host\share\a.
    if (target.starts_with(L"\\\\?\\UNC\\")) {
      target = L"\\\\" + target.substr(8);
    } else if (target.starts_with(L"\\\\?\\")) {
      target = target.substr(4);
    }
    return std::optional<std::string>(Utf8FromWide(target));
  }

  SystemResult<void> MakeDirectory(const std::string& path) override {
    SystemResult<std::wstring> wide = WidePath(path);
    if (!wide) return wide.error();
    if (!::CreateDirectoryW(wide->c_str(), nullptr)) return LastError();
    return {};
  }

  std::uint64_t MemoryForStreams() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return std::uint64_t{1} << 30;
    return std::min<std::uint64_t>(status.ullTotalPhys / 4, status.ullTotalVirtual / 2);
  }

  SystemResult<MappedRegion> Map(Handle file, std::size_t size) override {
    const HANDLE mapping =
        ::CreateFileMappingW(AsHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return LastError();
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
    const DWORD error = ::GetLastError();
    // The view keeps the mapping alive.
    ::CloseHandle(mapping);
    if (view == nullptr) return ErrorFromCode(error);
    return MappedRegion{static_cast<const std::uint8_t*>(view), size};
  }

  void Unmap(const MappedRegion& region) override {
    UnguardRegion(region.data);
    ::UnmapViewOfFile(region.data);
  }

  bool GuardMapping(const MappedRegion& region, FaultLines lines) override {
    static const bool installed = ::AddVectoredExceptionHandler(1, OnPageError) != nullptr;
    (void)installed;
    return GuardRegion(region.data, region.size, std::move(lines));
  }

  SystemResult<std::size_t> WriteStream(Stream stream,
                                        std::span<const std::uint8_t> bytes) override {
    const HANDLE handle = StandardHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      return ErrorFromCode(ERROR_INVALID_HANDLE);
    }
    return WriteTo(handle, bytes);
  }

  bool IsTerminal(Stream stream) override {
    DWORD mode = 0;
    return ::GetConsoleMode(StandardHandle(stream), &mode) != 0;
  }

  std::optional<FileIdentity> FileBehind(Stream stream) override {
    const HANDLE handle = StandardHandle(stream);
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::nullopt;
    }
    return IdentityOf(information);
  }

  unsigned ProcessorCount() override {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
      return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
  }

  std::uint64_t Id() override { return ::GetCurrentProcessId(); }

  bool IsRunning(std::uint64_t id) override {
    if (id == 0 || id > 0xFFFFFFFFu) return true;
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    // No such process; any other refusal (of another user's) counts as running.
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD status = 0;
    const bool ended = ::GetExitCodeProcess(process, &status) && status != STILL_ACTIVE;
    ::CloseHandle(process);
    return !ended;
  }

  void HoldEndingSignals() override {
    InstallConsoleEventHandler();
    event_holds.fetch_add(1);
  }

  void ReleaseEndingSignals() override {
    if (event_holds.fetch_sub(1) == 1 && event_waiting.load()) {
      RemoveTemporaryFilesAndExit(STATUS_CONTROL_C_EXIT);
    }
  }

  // A console shared with no other process was made for this one, and goes with it.
  bool OwnsConsoleWindow() override {
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1;
  }

  void WaitForKeyPress() override {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (::ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
  }

 private:
  static HANDLE StandardHandle(Stream stream) {
    return ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  }

  static SystemResult<std::size_t> WriteTo(HANDLE handle, std::span<const std::uint8_t> bytes) {
    DWORD count = 0;
    const DWORD wanted =
        bytes.size() < kMaxTransfer ? static_cast<DWORD>(bytes.size()) : kMaxTransfer;
    if (!::WriteFile(handle, bytes.data(), wanted, &count, nullptr)) return LastError();
    return std::size_t{count};
  }
};

}  // namespace

std::string DescribeWindowsError(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Utf8FromWide({buffer, length}) : "error " + std::to_string(code);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

SystemError ReservedFileNameError() { return ErrorFromCode(ERROR_INVALID_NAME); }

SystemError PermissionDeniedError() { return ErrorFromCode(ERROR_ACCESS_DENIED); }

System OperatingSystem() {
  static WindowsSystem system;
  return {system, system, system, system};
}

}  // namespace platform
