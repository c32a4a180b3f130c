// The inputs of the programs, whole: mapped where they can be, read into memory elsewhere.
#ifndef CLI_INPUT_FILE_H_
#define CLI_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/input_files.h"
#include "tonecrate/bytes.h"
#include "tonecrate/result.h"

namespace cli {

// An open regular file read at offsets where its bytes are wanted, instead of mapped or read
// whole: a file that shrinks meanwhile fails the read that finds it short, and nothing else.
// Messages call it `path`.
class FileSource final : public tonecrate::ByteSource {
 public:
  FileSource(platform::InputFiles& files, platform::InputFiles::File file, std::uint64_t size,
             std::string path)
      : files_(files), file_(std::move(file)), size_(size), path_(std::move(path)) {}

  std::uint64_t size() const override { return size_; }
  // Resumes after short and interrupted reads; a file that ends first fails as shrunk.
  tonecrate::Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

  platform::Handle handle() const { return file_.get(); }

 private:
  platform::InputFiles& files_;
  platform::InputFiles::File file_;
  std::uint64_t size_;
  std::string path_;
};

// An open pipe, device or standard input read once, from first to last, where its bytes are
// wanted. Messages call it `path`.
class FileStream final : public tonecrate::ByteStream {
 public:
  FileStream(platform::InputFiles& files, platform::InputFiles::File file, std::string path)
      : files_(files), file_(std::move(file)), path_(std::move(path)) {}

  // Resumes after short and interrupted reads, until `out` is full or the stream ends.
  tonecrate::Result<std::size_t> Read(std::span<std::uint8_t> out) override;

 private:
  platform::InputFiles& files_;
  platform::InputFiles::File file_;
  std::string path_;
};

// The content of an input file: mapped read-only, read into memory, open to be read at
// offsets, or open to be read once as a stream.
class InputFile {
 public:
  InputFile() = default;
  InputFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size,
            std::optional<platform::FileIdentity> identity)
      : owned_(std::move(bytes)), bytes_(owned_.get(), size), identity_(identity) {}
  // A mapping of the open `file`, which stays open with it, and what the file was when it
  // was mapped.
  InputFile(platform::InputFiles& files, platform::InputFiles::MappedRegion mapping,
            platform::InputFiles::File file, const platform::InputFiles::FileInfo& info)
      : files_(&files),
        mapping_(mapping),
        bytes_(mapping.data, mapping.size),
        identity_(info.identity),
        file_(std::move(file)),
        opened_info_(info) {}
  // The open regular `file`, read at offsets, and what it was when it was opened.
  InputFile(platform::InputFiles& files, std::unique_ptr<FileSource> source,
            const platform::InputFiles::FileInfo& info)
      : files_(&files), identity_(info.identity), source_(std::move(source)), opened_info_(info) {}
  // A pipe or a device, read as it comes.
  explicit InputFile(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  InputFile(InputFile&& other) noexcept { *this = std::move(other); }
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // Empty for a file read at offsets or as a stream, whose bytes source() or stream() reads.
  tonecrate::ByteView bytes() const { return bytes_; }
  // The file read at offsets, or null; it stays where it is while the InputFile lives.
  FileSource* source() const { return source_.get(); }
  // The file read as a stream, or null; the same.
  FileStream* stream() const { return stream_.get(); }
  // The file that was read, for a regular file (a pipe or a device is no file to protect).
  const std::optional<platform::FileIdentity>& identity() const { return identity_; }
  bool mapped() const { return file_.is_open(); }
  // The open file, for the kernel to copy from, where it is held open (mapped or read at
  // offsets); nothing for a copy in memory.
  std::optional<platform::Handle> handle() const {
    if (source_ != nullptr) return source_->handle();
    if (file_.is_open()) return file_.get();
    return std::nullopt;
  }

  // Whether the bytes still are the file's: a mapping, or a file read at offsets, shows what
  // the file holds now, so a file written to, truncated or replaced since it was mapped or
  // opened fails with FileChangedError. A file read into memory is a copy, and never fails.
  platform::SystemResult<void> CheckUnchanged() const;

  // Unmaps and closes the file now, its identity kept: Windows replaces no file that is
  // mapped.
  void Close() { Release(); }

  // Lets go of a mapping without unmapping it: it stays, guarded, until the process ends. For
  // a program about to end, whose teardown unmaps far faster than an unmap of a large region
  // that threads on many processors have read.
  void KeepMappedUntilExit() { kept_until_exit_ = true; }

 private:
  void Release();

  std::unique_ptr<std::uint8_t[]> owned_;
  platform::InputFiles* files_ = nullptr;  // set for a mapping or a file read at offsets
  platform::InputFiles::MappedRegion mapping_;
  tonecrate::ByteView bytes_;
  std::optional<platform::FileIdentity> identity_;
  platform::InputFiles::File file_;  // the mapped file, open
  std::unique_ptr<FileSource> source_;
  std::unique_ptr<FileStream> stream_;
  platform::InputFiles::FileInfo opened_info_;  // of a mapped file, or one read at offsets
  bool kept_until_exit_ = false;
};

// How much of a stream (a pipe, a device: a file without a size) a whole read takes: no more
// than the file can hold, which `extent` tells from the bytes read so far where it can (nothing
// while it cannot: a stream read on), and no more than InputFiles::MemoryForStreams, past which
// the read fails with the bytes it had. A regular file is read to its end whatever the bound.
struct StreamBound {
  std::function<std::optional<std::uint64_t>(tonecrate::ByteView read)> extent;
};
// A VAG file's: its headers and the data they declare (tonecrate::VAGReadExtent), which is all
// its readers read; a stream that holds no VAG header is read no further than the first.
StreamBound VagFileBound();

// Opens, reads to the end into memory, and closes. A directory opens but fails on "read", and
// a file that changes while it is read fails with FileChangedError.
tonecrate::Result<InputFile> ReadWholeFile(platform::InputFiles& files, const std::string& path,
                                           const StreamBound& bound = {});

// Standard input, read to its end into memory, as "stdin" in messages.
tonecrate::Result<InputFile> ReadStandardInput(platform::InputFiles& files,
                                               const StreamBound& bound = {});

// A regular file opened to be read at offsets; anything else (a pipe, a device) read to its
// end into memory.
tonecrate::Result<InputFile> OpenForReadsAt(platform::InputFiles& files, const std::string& path,
                                            const StreamBound& bound = {});

// A regular file opened to be read at offsets; anything else (a pipe, a device) opened to be
// read once as it comes. With `path` "-", standard input, called "stdin".
tonecrate::Result<InputFile> OpenForReadsAsItComes(platform::InputFiles& files,
                                                   const std::string& path);

// The same, but a regular file is mapped instead of copied where it can be, and a fault on
// reading the mapping (the file shrank meanwhile) writes `fault_lines` and ends the process
// with status 1. Where no further mapping can be guarded the file is read into memory.
tonecrate::Result<InputFile> MapWholeFile(platform::InputFiles& files, const std::string& path,
                                          platform::InputFiles::FaultLines fault_lines,
                                          const StreamBound& bound = {});

}  // namespace cli

#endif  // CLI_INPUT_FILE_H_
