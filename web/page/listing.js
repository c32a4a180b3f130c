// What the page works out without a page: the list's columns, their orders and its filter, and
// what a .zip may hold, as plain functions that the tests run under Node.

// The value of each column of an entry, which its order sorts by: its size and its sound's facts
// are those of what replaces it, where something does (`replaced`, {size, sound}).
export const kColumns = {
  number: (entry) => entry.number,
  name: (entry) => entry.shown,
  offset: (entry) => entry.offset,
  size: (entry, replaced) => (replaced ?? entry).size,
  channels: (entry, replaced) => soundOf(entry, replaced)?.channels ?? 0,
  rate: (entry, replaced) => soundOf(entry, replaced)?.sampleRate ?? 0,
  duration: (entry, replaced) => {
    const sound = soundOf(entry, replaced);
    return sound ? sound.frames / sound.sampleRate : 0;
  },
  loop: (entry, replaced) => {
    const sound = soundOf(entry, replaced);
    return sound && sound.loopFirst !== undefined ? sound.loopFirst / sound.sampleRate : -1;
  },
};

// The facts of the sound an entry plays: its replacement's, where it has one.
export function soundOf(entry, replaced) {
  return replaced ? replaced.sound : entry.sound;
}

const names = new Intl.Collator(undefined, { sensitivity: "variant" });

// The entries' indexes in the order of the column `key`, ascending, ties in the archive's order;
// `replaced` maps an entry's number to what replaces it.
export function columnOrder(entries, key, replaced = new Map()) {
  const value = kColumns[key];
  const values = entries.map((entry) => value(entry, replaced.get(entry.number)));
  const sorted = entries.map((entry, index) => index);
  const compare = typeof values[0] === "string" ? names.compare : (x, y) => x - y;
  sorted.sort((a, b) => compare(values[a], values[b]) || entries[a].number - entries[b].number);
  return Int32Array.from(sorted);
}

// The indexes of `order` (ascending, or read backwards) whose entry's lower-case name holds
// `text`, lower-cased, written into `room` (as long as `order`): a view of it.
export function filteredIndexes(order, ascending, lowerNames, text, room) {
  const wanted = text.toLowerCase();
  const count = order.length;
  let kept = 0;
  for (let k = 0; k < count; ++k) {
    const index = order[ascending ? k : count - 1 - k];
    if (!wanted || lowerNames[index].includes(wanted)) room[kept++] = index;
  }
  return room.subarray(0, kept);
}

// What a .zip without its 64-bit extension holds, which the zip library writes: its counts of
// files and its offsets are 16 and 32 bits.
export const kMostZipFiles = 0xFFFF;
export const kLargestZip = 0xFFFFFFFF;

// Whether a .zip of `count` files and about `estimate` bytes (zipEstimate's) may be made at all,
// as far as can be told before any is read.
export function zipMayFit(count, estimate) {
  return count <= kMostZipFiles && estimate <= kLargestZip;
}

// The bytes the .zip of `entries` will about take: the files' bytes, a WAV file's as its sound's
// facts give it, and their names twice over, with room for the headers.
export function zipEstimate(entries, kind) {
  let size = 22;
  for (const entry of entries) {
    const sound = entry.sound;
    size += 2 * (entry.name.length + 80);
    if (kind === "vag") {
      size += entry.size;
    } else if (sound) {
      size += sound.frames * sound.channels * 2 + 112;
    }
  }
  return size;
}

// Whether the first bytes of a file (`head`, of a file of `size` bytes) read as a dictionary's
// records rather than an archive's: a whole number of 12- or 16-byte records, each a 4-byte field
// and a name of printable ASCII filled with NUL bytes.
export function looksLikeDictionary(head, size) {
  return [12, 16].some((stride) => {
    if (size === 0 || size % stride !== 0) return false;
    const records = Math.min(Math.floor(head.length / stride), 64);
    if (records === 0) return false;
    for (let k = 0; k < records; ++k) {
      const name = head.subarray(k * stride + 4, (k + 1) * stride);
      if (name[0] < 0x20 || name[0] > 0x7E) return false;
      let ended = false;
      for (const byte of name) {
        if (byte === 0) {
          ended = true;
        } else if (ended || byte < 0x20 || byte > 0x7E) {
          return false;
        }
      }
    }
    return true;
  });
}
