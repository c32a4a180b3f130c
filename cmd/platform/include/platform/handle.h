// Open files and directories as the seams hand them out: owned, and closed by the seam that
// opened them when they go.
#ifndef PLATFORM_HANDLE_H_
#define PLATFORM_HANDLE_H_

#include <cstdint>
#include <utility>

#include "platform/system_error.h"

namespace platform {

// The system's number for an open file: a descriptor, or a HANDLE.
using Handle = std::intptr_t;

// Which file a path or a handle leads to: the device (on Windows the volume serial number) and
// the file's number on it (the inode, the file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A handle that `Seam` opened, closed by `Seam::Close` once, when it goes or when Close is
// called, whichever comes first.
template <typename Seam>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(Seam& seam, Handle handle) : seam_(&seam), handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : seam_(std::exchange(other.seam_, nullptr)), handle_(other.handle_) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      (void)Close();
      seam_ = std::exchange(other.seam_, nullptr);
      handle_ = other.handle_;
    }
    return *this;
  }
  ~OwnedHandle() { (void)Close(); }

  bool is_open() const { return seam_ != nullptr; }
  Handle get() const { return handle_; }

  // Closes it now, with the system's answer, which matters for a file just written.
  SystemResult<void> Close() {
    if (seam_ == nullptr) return {};
    return std::exchange(seam_, nullptr)->Close(handle_);
  }

 private:
  Seam* seam_ = nullptr;
  Handle handle_ = -1;
};

}  // namespace platform

#endif  // PLATFORM_HANDLE_H_
