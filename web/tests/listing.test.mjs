// What the page works out without a page: the list's orders and filter, and what a .zip holds.
//   node --test tests/listing.test.mjs
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  columnOrder, filteredIndexes, kLargestZip, kMostZipFiles, looksLikeDictionary, zipEstimate, zipMayFit,
} from "../page/listing.js";

const sound = (frames, sampleRate, channels = 1, loopFirst = undefined) =>
  ({ frames, sampleRate, channels, loopFirst });
const entries = [
  { number: 1, shown: "beep", offset: 0, size: 300, sound: sound(22050, 22050) },
  { number: 2, shown: "Beep", offset: 300, size: 100, sound: sound(44100, 44100, 2, 10) },
  { number: 3, shown: "HUM-LOOP", offset: 400, size: 300, sound: null },
  { number: 4, shown: "alarm", offset: 700, size: 50, sound: sound(11025, 22050) },
];
const numbers = (indexes) => Array.from(indexes, (index) => entries[index].number);

describe("the list's orders and filter", () => {
  it("sorts each column, ties in the archive's order, the unplayable first", () => {
    assert.deepEqual(numbers(columnOrder(entries, "number")), [1, 2, 3, 4]);
    assert.deepEqual(numbers(columnOrder(entries, "size")), [4, 2, 1, 3]);
    assert.deepEqual(numbers(columnOrder(entries, "duration")), [3, 4, 1, 2]);
    assert.deepEqual(numbers(columnOrder(entries, "loop")), [1, 3, 4, 2]);
    assert.deepEqual(numbers(columnOrder(entries, "channels")), [3, 1, 4, 2]);
    // Names by the reader's collation, case told apart and the archive's order between equals.
    assert.deepEqual(numbers(columnOrder(entries, "name")), [4, 1, 2, 3]);
  });

  it("keeps the names that hold the filter, whatever their case, in either direction", () => {
    const lower = entries.map((entry) => entry.shown.toLowerCase());
    const order = columnOrder(entries, "number");
    const room = new Int32Array(entries.length);
    assert.deepEqual(numbers(filteredIndexes(order, true, lower, "BEE", room)), [1, 2]);
    assert.deepEqual(numbers(filteredIndexes(order, false, lower, "bee", room)), [2, 1]);
    assert.deepEqual(numbers(filteredIndexes(order, true, lower, "", room)), [1, 2, 3, 4]);
    assert.deepEqual(numbers(filteredIndexes(order, true, lower, "-loop", room)), [3]);
    assert.deepEqual(numbers(filteredIndexes(order, true, lower, "none", room)), []);
  });
});

describe("a file that reads as a dictionary", () => {
  it("tells a dictionary's records from an archive's bytes", () => {
    const record = (name, stride) => {
      const bytes = new Uint8Array(stride);
      bytes.set(new TextEncoder().encode(name), 4);
      return bytes;
    };
    const join = (...parts) => Uint8Array.from(parts.flatMap((part) => [...part]));
    const game1 = join(record("BEEP-440", 12), record("HUM", 12));
    const game2 = join(record("FIRST-SOUND1", 16), record("SECOND", 16));
    const cases = [
      [game1, game1.length, true],
      [game2, game2.length, true],
      [game1, game1.length + 1, false],  // no whole number of records
      [new Uint8Array(4096).fill(0x11), 4096, false],
      [new Uint8Array(4096), 4096, false],  // names of NUL bytes alone
      [join(record("A\u0001B", 12)), 12, false],
      [join(Uint8Array.of(0x56, 0x41, 0x47, 0x70, 0, 0, 0, 0x20, 0, 0, 0, 0)), 12, false],
      [new Uint8Array(0), 0, false],
    ];
    for (const [head, size, expected] of cases) assert.equal(looksLikeDictionary(head, size), expected);
  });
});

describe("what a .zip holds", () => {
  it("estimates a .zip's bytes, and refuses what its 16- and 32-bit fields cannot count", () => {
    const named = entries.map((entry) => ({ ...entry, name: new TextEncoder().encode(entry.shown) }));
    // The VAG files' bytes, each name twice with room for its headers, the end record.
    assert.equal(zipEstimate(named, "vag"), 22 + 750 + 2 * (4 + 4 + 8 + 5 + 4 * 80));
    // A WAV file's samples and headers; a sound that does not decode adds its name alone.
    assert.equal(zipEstimate(named, "wav"),
                 22 + 2 * (4 + 4 + 8 + 5 + 4 * 80) + 22050 * 2 + 112 + 44100 * 4 + 112 + 11025 * 2 + 112);
    assert.equal(zipMayFit(kMostZipFiles, kLargestZip), true);
    assert.equal(zipMayFit(kMostZipFiles + 1, 100), false);
    assert.equal(zipMayFit(1, kLargestZip + 1), false);
  });
});
