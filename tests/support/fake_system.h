// An in-memory system behind the platform's four seams, with faults to order: a file system
// with short and interrupted reads and writes, a full disk, too many open files, failing closes
// and renames, a read error part-way, a mapped input that shrinks or changes; standard streams
// that may fail; a process with any number of processors. Safe to call from several threads.
#ifndef TESTS_SUPPORT_FAKE_SYSTEM_H_
#define TESTS_SUPPORT_FAKE_SYSTEM_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/system.h"

namespace platform::testing {

class FakeFileSystem final : public InputFiles,
                             public OutputFiles,
                             public OutputFiles::DirectoryCalls {
 public:
  struct Node {
    bool directory = false;
    std::string content;
    std::uint64_t number = 0;  // the file's identity on the one device
    std::size_t stored = 0;    // of the content, the bytes that writes put on the disk
    std::size_t reserved = 0;  // the room set aside for it on the disk
    bool read_only = false;    // the process may not write to it
    std::int64_t changed = 0;  // counts the changes to the file
    unsigned mode = 0644;      // its permissions, which CopyAttributes copies
    bool synced = true;        // nothing written since it was last synced
  };

  // Faults, all off by default. Set them before the calls begin.
  std::size_t max_read_chunk = 0;               // 0: no limit
  std::size_t max_write_chunk = 0;              // 0: no limit
  bool interrupt_each_call = false;             // every read and write is interrupted once first
  std::optional<std::size_t> disk_space;        // bytes that written files may hold at once:
                                                // a file removed, replaced or never named
                                                // frees its bytes
  std::size_t name_cost = 0;                    // bytes of disk space each unnamed file's
                                                // name takes, for good, as a directory grows
  std::optional<std::size_t> max_open_files;    // EMFILE on opening one more
  std::optional<std::size_t> max_file_size;     // EFBIG on writing beyond it
  std::optional<int> close_error;               // errno of every close of a written file
  std::optional<int> rename_error;              // errno of every rename
  std::optional<int> link_error;                // errno of every naming of an unnamed file
  std::optional<std::size_t> read_error_after;  // EIO once this many bytes were read
  std::optional<std::size_t> unreadable_after;  // EFAULT once this many bytes were written, as
                                                // when a mapped input shrinks under a write
  std::optional<std::uint64_t> reported_size;   // what Inspect says instead of the truth
  bool report_regular = true;
  std::optional<int> mkdir_error;  // errno of every mkdir
  bool map_files = false;
  std::uint64_t memory_for_streams = std::uint64_t{1} << 30;
  bool unnamed_files = true;  // without them, files are staged under temporary names
  bool reservations = true;   // without them, room cannot be set aside before writing
  bool kernel_copies = true;  // without them, bytes cannot be copied from file to file
  int kernel_copy_calls = 0;
  std::size_t guard_slots = 8;  // regions that can be guarded at once
  // Called before each read of a file, outside the fake's lock.
  std::function<void()> on_read;

  // A process stopped at any step: each change of the named files (a file made, written,
  // named, renamed or removed) counts one, and after the `stop_after_changes`-th the named
  // files are kept in `stopped`, as a process killed then would have left them. The run goes
  // on, its later changes not kept there.
  std::optional<std::size_t> stop_after_changes;
  std::size_t changes = 0;
  std::optional<std::map<std::string, Node>> stopped;
  // Renames of a file written since it was last synced, and syncs of directories.
  int unsynced_renames = 0;
  int directory_syncs = 0;
  // Where set, each rename records whether the process held its ending signals then.
  const int* signal_hold_depth = nullptr;
  struct RenameRecord {
    std::string to;
    bool signals_held = false;
  };
  std::vector<RenameRecord> renames;
  // The files locked, and where set, the paths whose lock another process holds.
  std::set<std::string> locked_by_others;

  // What the program registered for a fault in each mapping still in place.
  std::map<const std::uint8_t*, FaultLines> fault_lines;
  // The temporary files that an ending process would remove, by path.
  std::set<std::string> temporaries;

  int mappings = 0;

  void AddFile(const std::string& path, std::string content);
  // The named files as `nodes` holds them, identities included, in place of all the others.
  void Restore(std::map<std::string, Node> nodes);
  void AddDirectory(const std::string& path);
  // Gives the file at `path` the number `number`, as a file system that reuses the number of a
  // file removed gives it to a new one.
  void Renumber(const std::string& path, std::uint64_t number);
  // Marks the file at `path` as changed, as a rewrite of its bytes in place would.
  void Touch(const std::string& path);
  // Removes the directory at `path` and everything in it, as another process would: what is
  // held open of it is left with no name.
  void RemoveTree(const std::string& path);
  // Cuts the file at `path` to `size` bytes, as a truncation by another process would.
  void Truncate(const std::string& path, std::size_t size);
  // Makes the file at `path` one that the process may not write.
  void SetReadOnly(const std::string& path);
  // A copy of the node at `path`, if any.
  std::optional<Node> Find(const std::string& path) const;
  // Every path below the root, sorted; directories end in "/".
  std::vector<std::string> List() const;
  int open_handles() const;

  // The input files.
  SystemResult<InputFiles::File> Open(const std::string& path) override;
  // Standard input reads the file at kStandardInput, when there is one.
  static constexpr const char* kStandardInput = "<standard input>";
  SystemResult<InputFiles::File> OpenStandardInput() override;
  SystemResult<FileIdentity> Identify(const std::string& path) override;
  SystemResult<std::uint64_t> SizeOf(const std::string& path) override;
  SystemResult<FileInfo> Inspect(Handle file) override;
  SystemResult<std::size_t> Read(Handle file, std::span<std::uint8_t> buffer) override;
  SystemResult<std::size_t> ReadAt(Handle file, std::uint64_t offset,
                                   std::span<std::uint8_t> buffer) override;
  // Without map_files every input goes through the read loop and its faults; with it a
  // mapping views the file's content, which must then stay unchanged until it is unmapped.
  SystemResult<MappedRegion> Map(Handle file, std::size_t size) override;
  void Unmap(const MappedRegion& region) override;
  bool GuardMapping(const MappedRegion& region, FaultLines lines) override;
  std::uint64_t MemoryForStreams() override { return memory_for_streams; }

  // The output files.
  SystemResult<void> CheckPath(const std::string& path) override;
  SystemResult<PathKind> QueryPath(const std::string& path) override;
  // There are no links here: no path is one.
  SystemResult<std::optional<std::string>> ReadLink(const std::string& path) override;
  SystemResult<void> MakeDirectory(const std::string& path) override;
  SystemResult<Directory> OpenDirectory(const std::string& path) override;
  SystemResult<std::unique_ptr<WritableFile>> CreateTemporaryFile(const Directory& directory,
                                                                  const std::string& name) override;
  SystemResult<std::unique_ptr<WritableFile>> CreateUnnamedFile(
      const Directory& directory) override;
  void ForgetTemporary(const Directory& directory, const std::string& name) override;
  SystemResult<void> SyncDirectory(const Directory& directory) override;
  // A lock that another process holds (locked_by_others) is busy, and waiting for it an error.
  SystemResult<std::optional<OutputFiles::File>> Lock(const Directory& directory,
                                                      const std::string& name, bool wait) override;
  SystemResult<void> Rename(const Directory& directory, const std::string& from,
                            const std::string& to, bool replace) override;
  SystemResult<void> Remove(const Directory& directory, const std::string& name) override;
  SystemResult<EntryInfo> InspectEntry(const Directory& directory,
                                       const std::string& name) override;
  bool WasRemoved(const Directory& directory) override;
  SystemResult<std::vector<std::string>> ListNames(const Directory& directory) override;

  // Both: every handle either hands out.
  SystemResult<void> Close(Handle file) override;

  // The calls on a file made for writing, as its WritableFile forwards them.
  SystemResult<void> LinkFile(Handle file, const Directory& directory, const std::string& name,
                              bool temporary);
  SystemResult<FileIdentity> IdentifyFile(Handle file);
  SystemResult<void> CopyAttributesOfFile(Handle file, const Directory& directory,
                                          const std::string& name);
  SystemResult<void> SyncFile(Handle file);
  SystemResult<void> ReserveFile(Handle file, std::uint64_t size);
  SystemResult<std::size_t> WriteFile(Handle file, std::span<const std::uint8_t> bytes);
  SystemResult<std::size_t> CopyIntoFile(Handle file, Handle from, std::uint64_t offset,
                                         std::size_t size);
  SystemResult<void> CloseFile(Handle file) { return Close(file); }

 private:
  std::unique_ptr<WritableFile> Writable(Handle handle) {
    return std::make_unique<HandleWritableFile<FakeFileSystem>>(*this, handle);
  }

  struct OpenFile {
    std::string path;  // empty for an unnamed file
    bool writing = false;
    std::size_t position = 0;
    bool interrupted = false;
    Node unnamed;            // the content of an unnamed file
    bool directory = false;  // held by OpenDirectory
    bool lock = false;       // held by Lock
  };
  // The normalized path of `name` in `directory`.
  static std::string PathIn(const Directory& directory, const std::string& name) {
    // The working directory is where relative paths start.
    if (Normalize(directory.path) == ".") return Normalize(name);
    return Normalize(directory.path + "/" + name);
  }
  Node& NodeOf(OpenFile& open) { return open.path.empty() ? open.unnamed : nodes_.at(open.path); }
  static std::string Normalize(const std::string& path);
  SystemResult<void> CheckParent(const std::string& normalized) const;
  // The node at `path`, or the error that the system gives for it.
  SystemResult<const Node*> Lookup(const std::string& path) const;
  Node& NewNode(const std::string& normalized, bool directory);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::map<Handle, OpenFile> handles_;
  Handle next_handle_ = 3;
  std::uint64_t next_number_ = 1;
  // The disk space a node holds, and what it frees when it goes.
  static std::size_t Held(const Node& node) { return std::max(node.stored, node.reserved); }
  void Forget(const Node& node) { bytes_stored_ -= Held(node); }
  // One change of the named files made, under the lock.
  void Changed();
  SystemResult<void> CheckOpenFiles() const;

  std::size_t bytes_written_ = 0;
  std::size_t bytes_stored_ = 0;
};

// The standard streams, recorded.
class FakeTerminal final : public Terminal {
 public:
  std::optional<int> output_error;  // errno of every write to standard output
  bool output_terminal = false;
  bool error_terminal = false;
  // The file standard output is redirected into, if any.
  std::optional<FileIdentity> output_file;
  std::string output;
  std::string error;
  struct StreamWrite {
    Stream stream;
    std::string text;
  };
  std::vector<StreamWrite> stream_writes;  // each write on its own
  // Called before each write to standard output, outside the fake's lock.
  std::function<void()> on_output;

  SystemResult<std::size_t> WriteStream(Stream stream,
                                        std::span<const std::uint8_t> bytes) override;
  bool IsTerminal(Stream stream) override;
  std::optional<FileIdentity> FileBehind(Stream stream) override;

 private:
  std::mutex mutex_;
};

class FakeProcess final : public Process {
 public:
  int signal_hold_depth = 0;
  int signal_holds = 0;  // how many times they were held
  unsigned processors = 4;
  std::uint64_t id = 4000;
  std::set<std::uint64_t> others_running;  // besides this one
  bool owns_console_window = false;
  int key_presses_awaited = 0;

  unsigned ProcessorCount() override { return processors; }
  std::uint64_t Id() override { return id; }
  bool IsRunning(std::uint64_t other) override {
    return other == id || others_running.contains(other);
  }
  void HoldEndingSignals() override {
    ++signal_hold_depth;
    ++signal_holds;
  }
  void ReleaseEndingSignals() override { --signal_hold_depth; }
  bool OwnsConsoleWindow() override { return owns_console_window; }
  void WaitForKeyPress() override { ++key_presses_awaited; }
};

// The four together, handed to a program as its system: one file system behind both file
// seams.
struct FakeSystem {
  FakeSystem() { files.signal_hold_depth = &process.signal_hold_depth; }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  FakeFileSystem files;
  FakeTerminal terminal;
  FakeProcess process;

  operator System() { return {files, files, terminal, process}; }  // NOLINT: a fake stands in
};

}  // namespace platform::testing

#endif  // TESTS_SUPPORT_FAKE_SYSTEM_H_
