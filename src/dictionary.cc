// The dictionary's records: a field, then a name, as wide as the game has them.
#include <algorithm>

#include "tonecrate/format.h"
#include "vag_format.h"

namespace tonecrate {
namespace {

// Byte offset of record k, counted from 0: with 12-byte records, k = 3 starts at byte 36. Nothing
// here checks k against the dictionary's size, so callers keep it below DictionaryRecordCount.
std::size_t RecordAt(std::int8_t game, std::size_t k) {
  return k * ProfileOf(game).dictionaryEntrySize;
}

}  // namespace

std::size_t DictionaryRecordCount(ByteView dictionary, std::int8_t game) {
  // The division drops an incomplete record at the end: 30 bytes in records of 12 count as 2.
  return dictionary.size() / ProfileOf(game).dictionaryEntrySize;
}

std::string_view DictionaryName(ByteView dictionary, std::int8_t game, std::size_t k) {
  const auto* record = reinterpret_cast<const char*>(dictionary.data() + RecordAt(game, k));
  // The view spans the full name width, padding included, and points into the dictionary, which
  // must outlive it.
  return {record + kDictionaryFieldSize, ProfileOf(game).name_width};
}

std::uint32_t DictionaryField(ByteView dictionary, std::int8_t game, std::size_t k,
                              ByteOrder order) {
  return ReadWord(dictionary.data() + RecordAt(game, k), order);
}

void SetDictionaryField(std::span<std::uint8_t> dictionary, std::int8_t game, std::size_t k,
                        std::uint32_t field, ByteOrder order) {
  WriteWord(field, dictionary.data() + RecordAt(game, k), order);
}

std::vector<std::uint8_t> DictionaryRecord(std::int8_t game, std::uint32_t field, ByteOrder order,
                                           std::string_view name) {
  std::vector<std::uint8_t> record(ProfileOf(game).dictionaryEntrySize, 0);
  WriteWord(field, record.data(), order);
  // A longer name is cut to the field's width; a shorter one keeps the zeros from the fill above
  // as its padding.
  std::copy_n(name.begin(), std::min(name.size(), ProfileOf(game).name_width),
              record.begin() + kDictionaryFieldSize);
  return record;
}

}  // namespace tonecrate
