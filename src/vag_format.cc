/*
 * Reads and writes VAG headers in either byte order, tells file kinds by their first bytes, lays
 * out stereo data and finds words that a scan would react to. When a header is read, its magic
 * decides the byte order of the words after it; when one is written, the header's own order picks
 * the magic. StereoInterleaver holds back each channel's bytes until both have a full block, then
 * gives out left and right in turn; Finish must come last to release the tails.
 */
#include "vag_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tonecrate {

std::string_view MagicOf(ByteOrder order) {
  return order == ByteOrder::kBigEndian ? kBigEndianMagic : kLittleEndianMagic;
}

// Takes the most significant byte first, wherever it stands, so the host's own byte order and the
// alignment of `at` don't matter. The bytes 01 02 03 04 give 0x01020304 as big-endian and
// 0x04030201 as little-endian.
std::uint32_t ReadWord(const std::uint8_t* at, ByteOrder order) {
  std::uint32_t word = 0;
  for (int k = 0; k < 4; ++k) {
    word = (word << 8) | at[order == ByteOrder::kBigEndian ? k : 3 - k];
  }
  return word;
}

void WriteWord(std::uint32_t word, std::uint8_t* at, ByteOrder order) {
  for (int k = 0; k < 4; ++k) {
    at[order == ByteOrder::kBigEndian ? 3 - k : k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
}

FileKind KindOfFile(ByteView start) {
  if (ReadVAGHeaderMagic(start)) return FileKind::kVAG;
  // Only the RIFF tag is compared, so a RIFF file of another form also counts as kWAV. The size
  // test keeps memcmp within a short input.
  if (start.size() >= 4 && std::memcmp(start.data(), "RIFF", 4) == 0) return FileKind::kWAV;
  return FileKind::kOther;
}

std::optional<ByteOrder> ReadVAGHeaderMagic(ByteView bytes) {
  if (bytes.size() < kMagicSize) return std::nullopt;
  if (std::memcmp(bytes.data(), kBigEndianMagic.data(), kMagicSize) == 0) {
    return ByteOrder::kBigEndian;
  }
  if (std::memcmp(bytes.data(), kLittleEndianMagic.data(), kMagicSize) == 0) {
    return ByteOrder::kLittleEndian;
  }
  return std::nullopt;
}

// Takes a bare pointer, so the caller must make sure a whole header is readable there. Only the
// magic is checked; the sizes and the rate are returned as they stand.
std::optional<VAGHeader> ReadVAGHeader(const std::uint8_t* bytes) {
  VAGHeader header;
  const std::optional<ByteOrder> order = ReadVAGHeaderMagic(ByteView(bytes, kMagicSize));
  if (!order) return std::nullopt;
  header.byte_order = *order;
  header.version = ReadWord(bytes + kVersionOffset, header.byte_order);
  header.data_size = ReadWord(bytes + kDataSizeOffset, header.byte_order);
  header.sample_rate = ReadWord(bytes + kSampleRateOffset, header.byte_order);
  std::copy_n(bytes + kNameOffset, kNameSize, header.name.begin());
  return header;
}

// Bytes between the fields are left as they were, so a caller that wants them zero must clear the
// buffer first.
void WriteVAGHeader(const VAGHeader& header, std::uint8_t* bytes) {
  std::memcpy(bytes, MagicOf(header.byte_order).data(), kMagicSize);
  WriteWord(header.version, bytes + kVersionOffset, header.byte_order);
  WriteWord(header.data_size, bytes + kDataSizeOffset, header.byte_order);
  WriteWord(header.sample_rate, bytes + kSampleRateOffset, header.byte_order);
  std::copy(header.name.begin(), header.name.end(), bytes + kNameOffset);
}

// The channels may arrive in unequal amounts; whatever has no full block opposite it waits for a
// later call.
void StereoInterleaver::Add(ByteView left, ByteView right, const BlockSink& out) {
  waiting_[0].insert(waiting_[0].end(), left.begin(), left.end());
  waiting_[1].insert(waiting_[1].end(), right.begin(), right.end());
  Hand(false, out);
}

void StereoInterleaver::Finish(const BlockSink& out) { Hand(true, out); }

// `taken` counts the bytes used up per channel. If Finish finds 1.5 blocks of left and 2.5 of
// right, the loop runs three times, and the third left block is all zeros.
void StereoInterleaver::Hand(bool finishing, const BlockSink& out) {
  std::size_t taken = 0;
  const auto left_of = [&](const std::vector<std::uint8_t>& stream) {
    // The min keeps the unsigned subtraction from wrapping once `taken` has passed the end of the
    // shorter channel.
    return stream.size() - std::min(taken, stream.size());
  };
  while ((left_of(waiting_[0]) >= kStereoBlockSize && left_of(waiting_[1]) >= kStereoBlockSize) ||
         (finishing && (left_of(waiting_[0]) > 0 || left_of(waiting_[1]) > 0))) {
    for (const std::vector<std::uint8_t>& stream : waiting_) {
      const std::size_t part = std::min(kStereoBlockSize, left_of(stream));
      // The view points into `waiting_`, which is trimmed below, so the sink must use the bytes
      // before it returns. An ended channel gives an empty view and a full block of zeros.
      out(ByteView(stream.data() + (stream.size() - left_of(stream)), part),
          kStereoBlockSize - part);
    }
    taken += kStereoBlockSize;
  }
  for (std::vector<std::uint8_t>& stream : waiting_) {
    stream.erase(stream.begin(),
                 stream.begin() + static_cast<std::ptrdiff_t>(std::min(taken, stream.size())));
  }
}

std::vector<std::uint8_t> InterleaveStereo(ByteView left, ByteView right) {
  const std::size_t size = std::max(left.size(), right.size());
  std::vector<std::uint8_t> file;
  // Rounds the longer channel up to whole blocks and doubles it: 2.5 blocks become 3 per channel,
  // 6 in all.
  file.reserve((size + kStereoBlockSize - 1) / kStereoBlockSize * 2 * kStereoBlockSize);
  const auto append = [&](ByteView bytes, std::size_t zeros) {
    file.insert(file.end(), bytes.begin(), bytes.end());
    file.resize(file.size() + zeros, 0);
  };
  StereoInterleaver interleaver;
  interleaver.Add(left, right, append);
  interleaver.Finish(append);
  return file;
}

std::optional<ScanHazard> FindScanHazard(ByteView bytes) {
  static constexpr std::array<std::string_view, 4> kWords = {kBigEndianMagic, kLittleEndianMagic,
                                                             kStereoWord, kMonoWord};
  std::optional<ScanHazard> first;
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const std::string_view text(begin, bytes.size());
  for (const std::string_view word : kWords) {
    const std::size_t at = text.find(word);
    // Each word's first occurrence competes, so the earliest offset wins, not the order of the
    // list: in "xMonoStereo", "Mono" at 1 beats "Stereo" at 5.
    if (at != std::string_view::npos && (!first || at < first->offset)) first = {at, word};
  }
  return first;
}

}  // namespace tonecrate
