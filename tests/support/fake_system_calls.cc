/*
 * Keeps files and directories as nodes keyed by normalized path, and each open handle as a path
 * with a position, so Read, Write and Inspect go from handle to path to node on every call. Calls
 * that open or query a path normalize it and have CheckParent walk its directories; AddFile and
 * AddDirectory skip that walk, so a test adds the parent directories itself. The faults are public
 * fields consulted at the time of the call. The count of written bytes is shared by all files and
 * never falls.
 */
#include "fake_system_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wadcarve::testing {
namespace {

// Only interruption, absence and existence get a kind of their own; other codes keep the default
// kind and differ just in the description.
SystemError ErrnoError(int code) {
  SystemError error;
  if (code == EINTR) error.kind = SystemError::Kind::kInterrupted;
  if (code == ENOENT) error.kind = SystemError::Kind::kNotFound;
  if (code == EEXIST) error.kind = SystemError::Kind::kAlreadyExists;
  error.description = std::strerror(code);
  return error;
}

}  // namespace

// Collapses repeated slashes and drops a trailing one, so that "out//a" and "out/a" meet.
std::string FakeSystemCalls::Normalize(const std::string& path) {
  // Dots are not resolved, so "./a" and "a" remain different nodes. "out//a/" becomes "out/a".
  std::string normalized;
  for (char c : path) {
    if (c == '/' && !normalized.empty() && normalized.back() == '/') continue;
    normalized += c;
  }
  // The size test keeps the root "/" from turning into an empty path.
  if (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

void FakeSystemCalls::AddFile(const std::string& path, std::string content) {
  nodes_[Normalize(path)] = Node{false, std::move(content)};
}

void FakeSystemCalls::AddDirectory(const std::string& path) {
  nodes_[Normalize(path)] = Node{true, {}};
}

// The pointer goes on showing later writes to the file, since no call here removes a node.
const FakeSystemCalls::Node* FakeSystemCalls::Find(const std::string& path) const {
  const auto found = nodes_.find(Normalize(path));
  return found == nodes_.end() ? nullptr : &found->second;
}

// Walks the directories on the way down, as the system does: a missing one is ENOENT, a
// plain file in the way ENOTDIR.
SystemResult<void> FakeSystemCalls::CheckParent(const std::string& normalized) const {
  // The search starts at 1 to pass over a leading slash, so the root needs no node. For
  // "/out/sub/a" it checks "/out" and then "/out/sub"; the last component is left to the caller.
  for (std::size_t slash = normalized.find('/', 1); slash != std::string::npos;
       slash = normalized.find('/', slash + 1)) {
    const auto ancestor = nodes_.find(normalized.substr(0, slash));
    if (ancestor == nodes_.end()) return ErrnoError(ENOENT);
    if (!ancestor->second.directory) return ErrnoError(ENOTDIR);
  }
  return {};
}

SystemResult<SystemCalls::Handle> FakeSystemCalls::OpenForReading(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrnoError(EINVAL);
  const std::string normalized = Normalize(path);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  // A directory opens without error too; it is Read that answers EISDIR.
  if (nodes_.find(normalized) == nodes_.end()) return ErrnoError(ENOENT);
  handles_[next_handle_] = OpenFile{normalized, false, 0, false};
  // Handle numbers only go up, so a closed one is not given out again.
  return next_handle_++;
}

SystemResult<SystemCalls::Handle> FakeSystemCalls::OpenForWriting(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrnoError(EINVAL);
  const std::string normalized = Normalize(path);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  // Creates the file if it is absent. This must follow CheckParent, or a refused open would leave
  // an entry behind.
  Node& node = nodes_[normalized];
  if (node.directory) return ErrnoError(EISDIR);
  // The emptied bytes still count in bytes_written_, and so against disk_space.
  node.content.clear();
  handles_[next_handle_] = OpenFile{normalized, true, 0, false};
  return next_handle_++;
}

SystemResult<SystemCalls::FileInfo> FakeSystemCalls::Inspect(Handle file) {
  // Both at() calls throw std::out_of_range, so using a handle that is not open stops the test at
  // once.
  const Node& node = nodes_.at(handles_.at(file).path);
  return FileInfo{report_regular && !node.directory, reported_size.value_or(node.content.size())};
}

SystemResult<std::size_t> FakeSystemCalls::Read(Handle file, std::span<std::uint8_t> buffer) {
  OpenFile& open = handles_.at(file);
  const Node& node = nodes_.at(open.path);
  if (node.directory) return ErrnoError(EISDIR);
  // The flag belongs to the handle and flips on each call: the first call gives EINTR, its retry
  // goes through and clears the flag, and the next one is interrupted again.
  if (interrupt_each_call && !open.interrupted) {
    open.interrupted = true;
    return ErrnoError(EINTR);
  }
  open.interrupted = false;
  // With read_error_after at 4, a file of 10 bytes and a buffer of 8, the first read returns 4
  // bytes and the second gives EIO. A file of exactly 4 bytes also ends in EIO instead of a count
  // of 0.
  if (read_error_after && open.position >= *read_error_after) return ErrnoError(EIO);
  std::size_t count = std::min(buffer.size(), node.content.size() - open.position);
  if (max_read_chunk != 0) count = std::min(count, max_read_chunk);
  if (read_error_after) count = std::min(count, *read_error_after - open.position);
  std::memcpy(buffer.data(), node.content.data() + open.position, count);
  open.position += count;
  return count;
}

SystemResult<std::size_t> FakeSystemCalls::Write(Handle file, std::span<const std::uint8_t> bytes) {
  OpenFile& open = handles_.at(file);
  if (interrupt_each_call && !open.interrupted) {
    open.interrupted = true;
    return ErrnoError(EINTR);
  }
  open.interrupted = false;
  std::size_t count = bytes.size();
  if (max_write_chunk != 0) count = std::min(count, max_write_chunk);
  // With disk_space at 10 and 8 bytes written, a write of 5 takes 2, and the next gives ENOSPC.
  if (disk_space) {
    if (bytes_written_ >= *disk_space) return ErrnoError(ENOSPC);
    count = std::min(count, *disk_space - bytes_written_);
  }
  // Writes go to the end of the content; the handle's position plays no part.
  nodes_.at(open.path).content.append(reinterpret_cast<const char*>(bytes.data()), count);
  bytes_written_ += count;
  return count;
}

SystemResult<void> FakeSystemCalls::Close(Handle file) {
  const bool writing = handles_.at(file).writing;
  handles_.erase(file);
  // The handle is gone even when the close reports an error, so it must not be closed again.
  if (writing && close_error) return ErrnoError(*close_error);
  return {};
}

SystemResult<SystemCalls::PathKind> FakeSystemCalls::QueryPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrnoError(EINVAL);
  const std::string normalized = Normalize(path);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  const auto found = nodes_.find(normalized);
  if (found == nodes_.end()) return ErrnoError(ENOENT);
  return found->second.directory ? PathKind::kDirectory : PathKind::kOther;
}

SystemResult<void> FakeSystemCalls::MakeDirectory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ErrnoError(EINVAL);
  // The ordered error comes before any look at the nodes, even for a directory that exists.
  if (mkdir_error) return ErrnoError(*mkdir_error);
  const std::string normalized = Normalize(path);
  // Either kind of node counts as existing, a plain file as well as a directory. Missing parents
  // are not created.
  if (nodes_.count(normalized) != 0) return ErrnoError(EEXIST);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  nodes_[normalized] = Node{true, {}};
  return {};
}

SystemResult<SystemCalls::MappedRegion> FakeSystemCalls::MapReadOnly(Handle file,
                                                                     std::size_t size) {
  if (!map_files) return SystemError{SystemError::Kind::kOther, "not mapped"};
  const Node& node = nodes_.at(handles_.at(file).path);
  ++mappings;
  // The region points into the node's own string, with no copy. Adding other files does not move
  // it, as map entries stay in place. A size beyond the content is cut: 100 asked of 40 bytes
  // gives 40.
  return MappedRegion{reinterpret_cast<const std::uint8_t*>(node.content.data()),
                      std::min(size, node.content.size())};
}

void FakeSystemCalls::Unmap(const MappedRegion& region) {
  fault_lines.erase(region.data);
  --mappings;
}

void FakeSystemCalls::EndProcessOnFault(const MappedRegion& region, std::string line) {
  // Only records the line for the test to look at, until Unmap erases it by the same data pointer.
  fault_lines[region.data] = std::move(line);
}

}  // namespace wadcarve::testing
