/*
 * Keeps a file system and a terminal in memory, with faults that a test can switch on. Normalized
 * paths lead to nodes in `nodes_`, and `handles_` holds what is open: a path, or a node of its own
 * while a file has no name. Public calls take `mutex_` first and then use the lookup and checking
 * helpers, which do not lock. `bytes_stored_` follows what the nodes hold, so that a full disk can
 * be played. Changed counts writes and changes of names and can keep a snapshot, which Restore can
 * put back.
 */
#include "support/fake_system.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "support/archive.h"

namespace platform::testing {
namespace {

SystemError ErrnoError(int code) { return SystemErrorFromErrno(code); }

// A std::string can hold a NUL where a C path would end, so callers refuse such a path with EINVAL
// instead of cutting it.
bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

// Collapses repeated slashes and drops a trailing one, so that "out//a" and "out/a" meet.
std::string FakeFileSystem::Normalize(const std::string& path) {
  // Works on the text alone: "./out//a/" becomes "out/a", while ".." and a "." further in stay as
  // they are. Map keys and lookups must both pass through here to meet.
  std::string normalized;
  for (char c : path) {
    if (c == '/' && !normalized.empty() && normalized.back() == '/') continue;
    normalized += c;
  }
  // The size check keeps the root "/" from becoming an empty path.
  if (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
  while (normalized.starts_with("./") && normalized.size() > 2) normalized.erase(0, 2);
  return normalized;
}

// Replaces whatever the path held, content and flags included, and gives the node a fresh number,
// so that a file made again under an old name has a new identity. The caller holds the lock.
FakeFileSystem::Node& FakeFileSystem::NewNode(const std::string& normalized, bool directory) {
  Node& node = nodes_[normalized];
  node = Node{directory, {}, next_number_++};
  return node;
}

void FakeFileSystem::AddFile(const std::string& path, std::string content) {
  const std::lock_guard lock(mutex_);
  NewNode(Normalize(path), false).content = std::move(content);
}

// Puts back a whole tree, such as the snapshot in `stopped`. Space is counted anew from the nodes;
// open handles and the change count are left alone.
void FakeFileSystem::Restore(std::map<std::string, Node> nodes) {
  const std::lock_guard lock(mutex_);
  nodes_ = std::move(nodes);
  bytes_stored_ = 0;
  for (const auto& [path, node] : nodes_) {
    // Numbers go on above the highest one restored, or a new node could share the identity of an
    // old one.
    next_number_ = std::max(next_number_, node.number + 1);
    bytes_stored_ += Held(node);
  }
}

// To be called with the lock held and after `nodes_` has been altered, or the snapshot would miss
// the change being counted. With a stop after 3 changes, `stopped` shows the tree just after the
// third, while the calls themselves carry on. MakeDirectory and ReserveFile are not counted.
void FakeFileSystem::Changed() {
  ++changes;
  if (stop_after_changes && changes == *stop_after_changes) stopped = nodes_;
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  const std::lock_guard lock(mutex_);
  NewNode(Normalize(path), true);
}

void FakeFileSystem::SetReadOnly(const std::string& path) {
  const std::lock_guard lock(mutex_);
  // The path must exist, since `at` throws otherwise; the same holds for Renumber, Touch and
  // Truncate.
  nodes_.at(Normalize(path)).read_only = true;
}

// Giving two paths one number makes them look like hard links: Identify returns equal identities
// and InspectEntry counts both. Their contents remain separate.
void FakeFileSystem::Renumber(const std::string& path, std::uint64_t number) {
  const std::lock_guard lock(mutex_);
  nodes_.at(Normalize(path)).number = number;
}

// Makes the file look modified without altering a byte, because Inspect and InspectEntry report
// this counter.
void FakeFileSystem::Touch(const std::string& path) {
  const std::lock_guard lock(mutex_);
  ++nodes_.at(Normalize(path)).changed;
}

void FakeFileSystem::RemoveTree(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string normalized = Normalize(path);
  for (auto node = nodes_.begin(); node != nodes_.end();) {
    // The added slash keeps neighbours apart: removing "out" takes "out/a" but leaves "output".
    if (node->first == normalized || node->first.starts_with(normalized + "/")) {
      Forget(node->second);
      node = nodes_.erase(node);
    } else {
      ++node;
    }
  }
}

void FakeFileSystem::Truncate(const std::string& path, std::size_t size) {
  const std::lock_guard lock(mutex_);
  Node& node = nodes_.at(Normalize(path));
  // Can shrink a file but not grow it: cutting a file of 40 bytes to 100 leaves 40, though it
  // still counts as changed.
  node.content.resize(std::min(size, node.content.size()));
  ++node.changed;
}

// Returns a copy, which stays valid after the lock is released and does not follow later changes.
std::optional<FakeFileSystem::Node> FakeFileSystem::Find(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const auto found = nodes_.find(Normalize(path));
  if (found == nodes_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> FakeFileSystem::List() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  // The slash tells directories from files in the list, which comes in the order of the map's
  // keys.
  for (const auto& [path, node] : nodes_) paths.push_back(node.directory ? path + "/" : path);
  return paths;
}

int FakeFileSystem::open_handles() const {
  const std::lock_guard lock(mutex_);
  // Directories and locks hold handles too, so they are part of this count.
  return static_cast<int>(handles_.size());
}

// Walks the directories on the way down, as the system does: a missing one is ENOENT, a
// plain file in the way ENOTDIR.
SystemResult<void> FakeFileSystem::CheckParent(const std::string& normalized) const {
  // Starting the search at 1 skips the root's slash. For "a/b/c" it checks "a" and "a/b"; the last
  // name is left to the caller.
  for (std::size_t slash = normalized.find('/', 1); slash != std::string::npos;
       slash = normalized.find('/', slash + 1)) {
    const auto ancestor = nodes_.find(normalized.substr(0, slash));
    if (ancestor == nodes_.end()) return ErrnoError(ENOENT);
    if (!ancestor->second.directory) return ErrnoError(ENOTDIR);
  }
  return {};
}

SystemResult<void> FakeFileSystem::CheckOpenFiles() const {
  // Reached when the limit is already in use: with a limit of 3, the fourth handle is refused.
  // Callers look at the path first, so a missing file gives ENOENT even then.
  if (max_open_files && handles_.size() >= *max_open_files) return ErrnoError(EMFILE);
  return {};
}

SystemResult<void> FakeFileSystem::CheckPath(const std::string& path) {
  if (HoldsNul(path)) return ErrnoError(EINVAL);
  return {};
}

// A directory can be opened here as well; it is Read and ReadAt that then refuse it with EISDIR.
SystemResult<InputFiles::File> FakeFileSystem::Open(const std::string& path) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(path)) return ErrnoError(EINVAL);
  const std::string normalized = Normalize(path);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  if (nodes_.find(normalized) == nodes_.end()) return ErrnoError(ENOENT);
  if (SystemResult<void> room = CheckOpenFiles(); !room) return room.error();
  handles_[next_handle_] = OpenFile{normalized, false, 0, false, {}};
  return InputFiles::File(*this, next_handle_++);
}

// Standard input is an ordinary node under a reserved name, so a test must add that file before it
// can be read.
SystemResult<InputFiles::File> FakeFileSystem::OpenStandardInput() { return Open(kStandardInput); }

SystemResult<FileIdentity> FakeFileSystem::Identify(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const SystemResult<const Node*> node = Lookup(path);
  if (!node) return node.error();
  // The first field is the same for every node, so the number alone tells files apart.
  return FileIdentity{1, (*node)->number};
}

SystemResult<std::uint64_t> FakeFileSystem::SizeOf(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const SystemResult<const Node*> node = Lookup(path);
  if (!node) return node.error();
  return (*node)->directory ? 0 : std::uint64_t{(*node)->content.size()};
}

SystemResult<OutputFiles::Directory> FakeFileSystem::OpenDirectory(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const SystemResult<const Node*> node = Lookup(path);
  if (!node) return node.error();
  if (!(*node)->directory) return ErrnoError(ENOTDIR);
  if (SystemResult<void> room = CheckOpenFiles(); !room) return room.error();
  OpenFile open;
  open.path = Normalize(path);
  open.directory = true;
  handles_[next_handle_] = std::move(open);
  return Directory{OutputFiles::File(*this, next_handle_++), path, this};
}

// An existing name is refused, not emptied. The new path is noted in `temporaries` and stays there
// until ForgetTemporary; Rename and Remove do not take it out.
SystemResult<std::unique_ptr<OutputFiles::WritableFile>> FakeFileSystem::CreateTemporaryFile(
    const Directory& directory, const std::string& name) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(name)) return ErrnoError(EINVAL);
  const std::string normalized = PathIn(directory, name);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  if (nodes_.count(normalized) != 0) return ErrnoError(EEXIST);
  if (SystemResult<void> room = CheckOpenFiles(); !room) return room.error();
  NewNode(normalized, false);
  temporaries.insert(normalized);
  handles_[next_handle_] = OpenFile{normalized, true, 0, false, {}};
  Changed();
  return Writable(next_handle_++);
}

SystemResult<std::unique_ptr<OutputFiles::WritableFile>> FakeFileSystem::CreateUnnamedFile(
    const Directory& directory) {
  const std::lock_guard lock(mutex_);
  if (!unnamed_files) return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
  const SystemResult<const Node*> node = Lookup(directory.path);
  if (!node) return node.error();
  if (!(*node)->directory) return ErrnoError(ENOTDIR);
  if (SystemResult<void> room = CheckOpenFiles(); !room) return room.error();
  // The node lives inside the handle with an empty path. It is not in `nodes_`, so List and Find
  // do not see it, and creating it does not count as a change.
  handles_[next_handle_] = OpenFile{{}, true, 0, false, Node{false, {}, next_number_++}};
  return Writable(next_handle_++);
}

// Gives an unnamed file its first name. The handle stays open, and an existing target is refused
// with EEXIST.
SystemResult<void> FakeFileSystem::LinkFile(Handle file, const Directory& directory,
                                            const std::string& name, bool temporary) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(name)) return ErrnoError(EINVAL);
  if (link_error) return ErrnoError(*link_error);
  OpenFile& open = handles_.at(file);
  const std::string normalized = PathIn(directory, name);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  if (nodes_.count(normalized) != 0) return ErrnoError(EEXIST);
  // The name itself takes space: with 5 bytes left and a cost of 10, linking fails though the
  // content is already stored.
  if (disk_space && name_cost > *disk_space - bytes_stored_) return ErrnoError(ENOSPC);
  bytes_stored_ += name_cost;
  nodes_[normalized] = open.unnamed;
  // From here the handle refers to the named node, and Close no longer treats the file as one that
  // vanishes with its handle.
  open.path = normalized;
  if (temporary) temporaries.insert(normalized);
  Changed();
  return {};
}

void FakeFileSystem::ForgetTemporary(const Directory& directory, const std::string& name) {
  const std::lock_guard lock(mutex_);
  temporaries.erase(PathIn(directory, name));
}

SystemResult<FileIdentity> FakeFileSystem::IdentifyFile(Handle file) {
  const std::lock_guard lock(mutex_);
  OpenFile& open = handles_.at(file);
  if (!open.directory) return FileIdentity{1, NodeOf(open).number};
  // A directory is looked up again by its path, so this fails once it has been removed, even
  // though the handle is still open.
  const SystemResult<const Node*> node = Lookup(open.path);
  if (!node) return node.error();
  return FileIdentity{1, (*node)->number};
}

SystemResult<InputFiles::FileInfo> FakeFileSystem::Inspect(Handle file) {
  const std::lock_guard lock(mutex_);
  const Node& node = NodeOf(handles_.at(file));
  // The test can make the file look irregular or report a size that differs from its content. One
  // counter fills both of the last fields.
  return FileInfo{report_regular && !node.directory, reported_size.value_or(node.content.size()),
                  FileIdentity{1, node.number}, node.changed, node.changed};
}

SystemResult<std::size_t> FakeFileSystem::Read(Handle file, std::span<std::uint8_t> buffer) {
  // Runs before the lock is taken, so that the hook can itself call this file system, for instance
  // to truncate the file in the middle of a read.
  if (on_read) on_read();
  const std::lock_guard lock(mutex_);
  OpenFile& open = handles_.at(file);
  const Node& node = nodes_.at(open.path);
  if (node.directory) return ErrnoError(EISDIR);
  // Calls on a handle alternate: one fails with EINTR, the next goes through and clears the flag.
  // A caller that retries therefore gets on.
  if (interrupt_each_call && !open.interrupted) {
    open.interrupted = true;
    return ErrnoError(EINTR);
  }
  open.interrupted = false;
  if (read_error_after && open.position >= *read_error_after) return ErrnoError(EIO);
  std::size_t count = std::min(buffer.size(), node.content.size() - open.position);
  if (max_read_chunk != 0) count = std::min(count, max_read_chunk);
  // Stops the read exactly where the error begins. With an error after 100 bytes, a read of 64 at
  // position 64 returns 36, and the next one gives EIO.
  if (read_error_after) count = std::min(count, *read_error_after - open.position);
  std::copy_n(node.content.data() + open.position, count, buffer.data());
  open.position += count;
  return count;
}

// Leaves the handle's position alone, so it can be mixed with Read; the interruption flag is
// shared by both.
SystemResult<std::size_t> FakeFileSystem::ReadAt(Handle file, std::uint64_t offset,
                                                 std::span<std::uint8_t> buffer) {
  if (on_read) on_read();
  const std::lock_guard lock(mutex_);
  OpenFile& open = handles_.at(file);
  const Node& node = nodes_.at(open.path);
  if (node.directory) return ErrnoError(EISDIR);
  if (interrupt_each_call && !open.interrupted) {
    open.interrupted = true;
    return ErrnoError(EINTR);
  }
  open.interrupted = false;
  if (read_error_after && offset >= *read_error_after) return ErrnoError(EIO);
  // Must come before the narrowing and the subtraction below, which rely on an offset inside the
  // content.
  if (offset >= node.content.size()) return std::size_t{0};
  const auto at = static_cast<std::size_t>(offset);
  std::size_t count = std::min(buffer.size(), node.content.size() - at);
  if (max_read_chunk != 0) count = std::min(count, max_read_chunk);
  if (read_error_after) count = std::min(count, *read_error_after - at);
  std::copy_n(node.content.data() + at, count, buffer.data());
  return count;
}

SystemResult<std::size_t> FakeFileSystem::WriteFile(Handle file,
                                                    std::span<const std::uint8_t> bytes) {
  const std::lock_guard lock(mutex_);
  OpenFile& open = handles_.at(file);
  if (interrupt_each_call && !open.interrupted) {
    open.interrupted = true;
    return ErrnoError(EINTR);
  }
  open.interrupted = false;
  // The limits below each cut this count, so a short write is a normal result and the caller must
  // write the rest itself.
  std::size_t count = bytes.size();
  if (max_write_chunk != 0) count = std::min(count, max_write_chunk);
  if (unreadable_after) {
    // The count runs over the writes to all files together, not over this one alone.
    if (bytes_written_ >= *unreadable_after) return ErrnoError(EFAULT);
    count = std::min(count, *unreadable_after - bytes_written_);
  }
  Node& node = NodeOf(open);
  if (max_file_size) {
    // With a limit of 100 and a file of 90 bytes, a write of 20 stores 10 and the next one fails.
    if (node.content.size() >= *max_file_size) return ErrnoError(EFBIG);
    count = std::min(count, *max_file_size - node.content.size());
  }
  if (disk_space) {
    // Room set aside for the file is its own; beyond it, what the disk has left.
    const std::size_t room = (node.reserved > node.stored ? node.reserved - node.stored : 0) +
                             (*disk_space - bytes_stored_);
    if (room == 0) return ErrnoError(ENOSPC);
    count = std::min(count, room);
  }
  // Measured before the node grows, because the disk is charged with the difference; bytes that go
  // into reserved room have already been paid for.
  const std::size_t held = Held(node);
  node.content += tonecrate::testing::Text(bytes.first(count));
  node.stored += count;
  ++node.changed;
  // New bytes undo an earlier SyncFile, so a rename after this write counts as unsynced until the
  // file is synced again.
  node.synced = false;
  bytes_written_ += count;
  bytes_stored_ += Held(node) - held;
  Changed();
  return count;
}

SystemResult<std::size_t> FakeFileSystem::CopyIntoFile(Handle file, Handle from,
                                                       std::uint64_t offset, std::size_t size) {
  std::string bytes;
  {
    // The lock ends with this block because WriteFile takes it again, which is also why the bytes
    // are copied out first.
    const std::lock_guard lock(mutex_);
    if (!kernel_copies) return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
    ++kernel_copy_calls;
    const Node& source = nodes_.at(handles_.at(from).path);
    // An offset at or past the end copies nothing and reports 0; past the end, `substr` would
    // throw.
    if (offset >= source.content.size()) return std::size_t{0};
    bytes = source.content.substr(static_cast<std::size_t>(offset), size);
  }
  // Written as a write would write them, with the same faults.
  return WriteFile(file, tonecrate::testing::View(bytes));
}

SystemResult<void> FakeFileSystem::ReserveFile(Handle file, std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  if (!reservations) return SystemError{SystemError::Kind::kUnsupported, "unsupported"};
  Node& node = NodeOf(handles_.at(file));
  const std::size_t held = Held(node);
  const auto wanted = static_cast<std::size_t>(size);
  // A reservation is not lowered: asking for 20 when 30 are held does nothing, while asking for 50
  // charges the missing 20.
  if (wanted <= held) return {};
  if (disk_space && wanted - held > *disk_space - bytes_stored_) return ErrnoError(ENOSPC);
  node.reserved = wanted;
  bytes_stored_ += wanted - held;
  return {};
}

SystemResult<void> FakeFileSystem::Close(Handle file) {
  const std::lock_guard lock(mutex_);
  const auto open = handles_.find(file);
  // Read now, because erasing the entry ends the life of what the iterator points to.
  const bool writing = open->second.writing;
  // An unnamed file that was never named goes with its handle.
  if (open->second.path.empty()) Forget(open->second.unnamed);
  // The handle is gone even when an error is reported next, so a caller must not close it a second
  // time.
  handles_.erase(open);
  if (writing && close_error) return ErrnoError(*close_error);
  return {};
}

// The node moves with its number, so the file keeps its identity under the new name. All checks
// come before the first change, so a refused rename leaves both names as they were.
SystemResult<void> FakeFileSystem::Rename(const Directory& directory, const std::string& from,
                                          const std::string& to, bool replace) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(from) || HoldsNul(to)) return ErrnoError(EINVAL);
  if (rename_error) return ErrnoError(*rename_error);
  const auto source = nodes_.find(PathIn(directory, from));
  if (source == nodes_.end()) return ErrnoError(ENOENT);
  const std::string target = PathIn(directory, to);
  if (SystemResult<void> parent = CheckParent(target); !parent) return parent.error();
  if (const auto existing = nodes_.find(target); existing != nodes_.end()) {
    // A directory in the way is refused even when replacing is allowed.
    if (existing->second.directory) return ErrnoError(EISDIR);
    if (!replace) return ErrnoError(EEXIST);
    Forget(existing->second);
  }
  Node moved = std::move(source->second);
  // Records that a file took its name before its content was synced, for a test to check; the
  // rename still goes ahead.
  if (!moved.synced) ++unsynced_renames;
  // Notes whether signals were held back at this moment; without a depth to look at, the answer is
  // false.
  renames.push_back({target, signal_hold_depth != nullptr && *signal_hold_depth > 0});
  nodes_.erase(source);
  nodes_[target] = std::move(moved);
  Changed();
  return {};
}

SystemResult<void> FakeFileSystem::Remove(const Directory& directory, const std::string& name) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(name)) return ErrnoError(EINVAL);
  const auto found = nodes_.find(PathIn(directory, name));
  if (found == nodes_.end()) return ErrnoError(ENOENT);
  // Directories are refused; RemoveTree is the way for a test to take one away.
  if (found->second.directory) return ErrnoError(EISDIR);
  Forget(found->second);
  nodes_.erase(found);
  Changed();
  return {};
}

SystemResult<OutputFiles::EntryInfo> FakeFileSystem::InspectEntry(const Directory& directory,
                                                                  const std::string& name) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(name)) return ErrnoError(EINVAL);
  const SystemResult<const Node*> node = Lookup(PathIn(directory, name));
  if (!node) return node.error();
  std::uint64_t links = 0;
  // Links are the nodes that share this number, as Renumber can arrange.
  for (const auto& [path, other] : nodes_) links += other.number == (*node)->number ? 1u : 0u;
  // The working directory has no node in the map, so its count would be 0 without the lower bound
  // of 1.
  return EntryInfo{FileIdentity{1, (*node)->number}, (*node)->directory, !(*node)->read_only,
                   std::max<std::uint64_t>(links, 1), (*node)->changed};
}

bool FakeFileSystem::WasRemoved(const Directory& directory) {
  const std::lock_guard lock(mutex_);
  // Any failed lookup counts as removed, so a missing parent directory gives true as well.
  return !Lookup(directory.path);
}

SystemResult<std::vector<std::string>> FakeFileSystem::ListNames(const Directory& directory) {
  const std::lock_guard lock(mutex_);
  const std::string prefix = PathIn(directory, "");
  std::vector<std::string> names;
  for (const auto& [path, node] : nodes_) {
    // The working directory has no prefix to match, so there the names without a slash are the
    // ones directly inside.
    const bool below = prefix.empty() || prefix == "." ? path.find('/') == std::string::npos
                                                       : path.starts_with(prefix + "/");
    if (!below) continue;
    const std::string name =
        prefix.empty() || prefix == "." ? path : path.substr(prefix.size() + 1);
    // Keeps direct children: in "out", the path "out/a" gives "a", while "out/b/c" leaves "b/c"
    // and is passed over.
    if (name.find('/') == std::string::npos) names.push_back(name);
  }
  return names;
}

// The caller must hold the lock for as long as it uses the pointer, which leads straight into
// `nodes_`.
SystemResult<const FakeFileSystem::Node*> FakeFileSystem::Lookup(const std::string& path) const {
  if (HoldsNul(path)) return ErrnoError(EINVAL);
  const std::string normalized = Normalize(path);
  // The working directory, where relative paths start.
  static const Node kWorkingDirectory{true, {}, 0};
  // Comes before the search because the working directory is not listed in `nodes_`.
  if (normalized == ".") return &kWorkingDirectory;
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  const auto found = nodes_.find(normalized);
  if (found == nodes_.end()) return ErrnoError(ENOENT);
  return &found->second;
}

SystemResult<OutputFiles::PathKind> FakeFileSystem::QueryPath(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const SystemResult<const Node*> node = Lookup(path);
  if (!node) return node.error();
  return (*node)->directory ? PathKind::kDirectory : PathKind::kRegular;
}

SystemResult<std::optional<std::string>> FakeFileSystem::ReadLink(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const SystemResult<const Node*> node = Lookup(path);
  if (!node) return node.error();
  // An empty value means that the path exists and is not a link; a missing path is an error
  // instead.
  return std::optional<std::string>();
}

SystemResult<void> FakeFileSystem::CopyAttributesOfFile(Handle file, const Directory& directory,
                                                        const std::string& name) {
  const std::lock_guard lock(mutex_);
  const SystemResult<const Node*> node = Lookup(PathIn(directory, name));
  if (!node) return node.error();
  // The mode is the one attribute copied, from the named entry to the open file.
  NodeOf(handles_.at(file)).mode = (*node)->mode;
  return {};
}

SystemResult<void> FakeFileSystem::SyncFile(Handle file) {
  const std::lock_guard lock(mutex_);
  NodeOf(handles_.at(file)).synced = true;
  return {};
}

SystemResult<void> FakeFileSystem::SyncDirectory(const Directory&) {
  const std::lock_guard lock(mutex_);
  // Only counted, so that a test can check that the directory was synced; no node changes.
  ++directory_syncs;
  return {};
}

// The file must already exist, as locking does not create it. An empty value means that someone
// else holds the lock. Locks taken through this call are not compared with each other, so the same
// name can be locked twice.
SystemResult<std::optional<OutputFiles::File>> FakeFileSystem::Lock(const Directory& directory,
                                                                    const std::string& name,
                                                                    bool wait) {
  const std::lock_guard lock(mutex_);
  const std::string normalized = PathIn(directory, name);
  const SystemResult<const Node*> node = Lookup(normalized);
  if (!node) return node.error();
  if (locked_by_others.contains(normalized)) {
    // Nothing here would ever release the other holder's lock, so waiting ends in an error at once
    // instead of hanging the test.
    if (wait) return ErrnoError(EDEADLK);
    return std::optional<OutputFiles::File>();
  }
  if (SystemResult<void> room = CheckOpenFiles(); !room) return room.error();
  OpenFile open;
  open.path = normalized;
  open.lock = true;
  handles_[next_handle_] = std::move(open);
  return std::optional<OutputFiles::File>(OutputFiles::File(*this, next_handle_++));
}

SystemResult<void> FakeFileSystem::MakeDirectory(const std::string& path) {
  const std::lock_guard lock(mutex_);
  if (HoldsNul(path)) return ErrnoError(EINVAL);
  if (mkdir_error) return ErrnoError(*mkdir_error);
  const std::string normalized = Normalize(path);
  // Checked before the parents, and a plain file under that name gives EEXIST too. One level is
  // made per call; the parents must exist.
  if (nodes_.count(normalized) != 0) return ErrnoError(EEXIST);
  if (SystemResult<void> parent = CheckParent(normalized); !parent) return parent.error();
  NewNode(normalized, true);
  return {};
}

SystemResult<InputFiles::MappedRegion> FakeFileSystem::Map(Handle file, std::size_t size) {
  const std::lock_guard lock(mutex_);
  if (!map_files) return SystemError{SystemError::Kind::kOther, "not mapped"};
  const Node& node = nodes_.at(handles_.at(file).path);
  ++mappings;
  // Points into the node's own content, not a copy, so the file must not be written or replaced
  // while it is mapped.
  return MappedRegion{tonecrate::testing::View(node.content).data(),
                      std::min(size, node.content.size())};
}

void FakeFileSystem::Unmap(const MappedRegion& region) {
  const std::lock_guard lock(mutex_);
  // Gives the guard slot back; a region that was not guarded has no entry, and erasing it does
  // nothing.
  fault_lines.erase(region.data);
  --mappings;
}

bool FakeFileSystem::GuardMapping(const MappedRegion& region, FaultLines lines) {
  const std::lock_guard lock(mutex_);
  // With all slots taken the mapping stays unguarded and the caller learns it from the result;
  // with 0 slots every request is refused.
  if (fault_lines.size() >= guard_slots) return false;
  fault_lines[region.data] = std::move(lines);
  return true;
}

SystemResult<std::size_t> FakeTerminal::WriteStream(Stream stream,
                                                    std::span<const std::uint8_t> bytes) {
  // Runs before the lock is taken, so the hook can call the terminal in turn, and it runs even
  // when the write then fails.
  if (stream == Stream::kOutput && on_output) on_output();
  const std::lock_guard lock(mutex_);
  if (stream == Stream::kOutput && output_error) return ErrnoError(*output_error);
  const std::string text = tonecrate::testing::Text(bytes);
  (stream == Stream::kOutput ? output : error) += text;
  // Keeps the order of writes across both streams, which the two separate texts cannot show.
  stream_writes.push_back({stream, text});
  return bytes.size();
}

bool FakeTerminal::IsTerminal(Stream stream) {
  return stream == Stream::kOutput ? output_terminal : error_terminal;
}

std::optional<FileIdentity> FakeTerminal::FileBehind(Stream stream) {
  // A file can stand behind the output stream alone; the error stream reports none.
  return stream == Stream::kOutput ? output_file : std::nullopt;
}

}  // namespace platform::testing
