// An in-memory file system behind the system-call seam, with faults to order: short and
// interrupted reads and writes, a full disk, a failing close, a read error part-way.
#ifndef WADCARVE_TESTS_FAKE_SYSTEM_CALLS_H_
#define WADCARVE_TESTS_FAKE_SYSTEM_CALLS_H_

#include <map>
#include <optional>
#include <string>

#include "system_calls.h"

namespace wadcarve::testing {

class FakeSystemCalls final : public SystemCalls {
 public:
  struct Node {
    bool directory = false;
    std::string content;
  };

  // Faults, all off by default.
  std::size_t max_read_chunk = 0;               // 0: no limit
  std::size_t max_write_chunk = 0;              // 0: no limit
  bool interrupt_each_call = false;             // every read and write is interrupted once first
  std::optional<std::size_t> disk_space;        // bytes that writes may add in all
  std::optional<int> close_error;               // errno of every close of a written file
  std::optional<std::size_t> read_error_after;  // EIO once this many bytes were read
  std::optional<std::uint64_t> reported_size;   // what Inspect says instead of the truth
  bool report_regular = true;
  std::optional<int> mkdir_error;  // errno of every mkdir
  bool map_files = false;

  // What the program registered for a fault in each mapping still in place.
  std::map<const std::uint8_t*, std::string> fault_lines;
  int mappings = 0;

  void AddFile(const std::string& path, std::string content);
  void AddDirectory(const std::string& path);
  const Node* Find(const std::string& path) const;
  int open_handles() const { return static_cast<int>(handles_.size()); }

  SystemResult<Handle> OpenForReading(const std::string& path) override;
  SystemResult<Handle> OpenForWriting(const std::string& path) override;
  SystemResult<FileInfo> Inspect(Handle file) override;
  SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) override;
  SystemResult<std::size_t> Write(Handle file, std::span<const std::uint8_t> bytes) override;
  SystemResult<void> Close(Handle file) override;
  SystemResult<PathKind> QueryPath(const std::string& path) override;
  SystemResult<void> MakeDirectory(const std::string& path) override;
  // Without map_files every input goes through the read loop and its faults; with it a
  // mapping views the file's content, which must then stay unchanged until it is unmapped.
  SystemResult<MappedRegion> MapReadOnly(Handle file, std::size_t size) override;
  void Unmap(const MappedRegion& region) override;
  void EndProcessOnFault(const MappedRegion& region, std::string line) override;

 private:
  struct OpenFile {
    std::string path;
    bool writing = false;
    std::size_t position = 0;
    bool interrupted = false;
  };
  static std::string Normalize(const std::string& path);
  SystemResult<void> CheckParent(const std::string& normalized) const;

  std::map<std::string, Node> nodes_;
  std::map<Handle, OpenFile> handles_;
  Handle next_handle_ = 3;
  std::size_t bytes_written_ = 0;
};

}  // namespace wadcarve::testing

#endif  // WADCARVE_TESTS_FAKE_SYSTEM_CALLS_H_
