// The library, compiled to WebAssembly: the page copies a file's bytes into its memory and gets
// plain values back. Every rule is the library's; this module only carries bytes.
let library = null;

export async function loadLibrary() {
  // createTonecrate is the module's factory, defined by the script before this one.
  library = await createTonecrate();
  return library;
}

// A file's bytes in the library's memory, until released.
export class LibraryBuffer {
  constructor(size) {
    this.size = size;
    this.pointer = library._malloc(Math.max(1, size));
    if (!this.pointer) throw new RangeError("there is not enough memory for a file this large");
  }

  static of(bytes) {
    const buffer = new LibraryBuffer(bytes.length);
    library.HEAPU8.set(bytes, buffer.pointer);
    return buffer;
  }

  // `file` read straight into the library's memory as the browser streams it, so that the page
  // never holds a second copy of a large file.
  static async read(file) {
    const buffer = new LibraryBuffer(file.size);
    try {
      const reader = file.stream().getReader();
      let at = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        if (at + value.length > buffer.size) throw new Error(`${file.name} grew while it was being read`);
        // Read again each time: memory that grew is a new array.
        library.HEAPU8.set(value, buffer.pointer + at);
        at += value.length;
      }
      if (at !== buffer.size) throw new Error(`${file.name} shrank while it was being read`);
    } catch (error) {
      buffer.release();
      throw error;
    }
    return buffer;
  }

  // A copy of `size` bytes from `offset`.
  bytes(offset = 0, size = this.size - offset) {
    return library.HEAPU8.slice(this.pointer + offset, this.pointer + offset + size);
  }

  release() {
    if (this.pointer) library._free(this.pointer);
    this.pointer = 0;
  }
}

// The archive's entries, each with its sound's facts, or wadcarve's error and the lines of the
// entries named before it.
export function scanArchive(wad, dict, game) {
  return library.scan(wad.pointer, wad.size, dict ? dict.pointer : 0, dict ? dict.size : 0,
                      dict !== null, game);
}

export function guessGame(wad, dict) {
  return library.guessGame(wad.pointer, wad.size, dict ? dict.size : 0);
}

// The header magic of the game's archive, "VAGp" or "pGAV", as the library knows it.
export function magicOfGame(game) {
  return library.magicOfGame(game);
}

// Whether the buffer starts with a VAG header's magic, of either byte order.
export function startsWithHeader(buffer) {
  return library.startsWithHeader(buffer.pointer, buffer.size);
}

// `use(buffer)` with a copy of `bytes` in the library's memory, for that call alone.
function withCopy(bytes, use) {
  const buffer = LibraryBuffer.of(bytes);
  try {
    return use(buffer);
  } finally {
    buffer.release();
  }
}

// Whether bytes in the page's own memory start with a VAG header's magic.
export function bytesStartWithHeader(bytes) {
  return withCopy(bytes.subarray(0, Math.min(bytes.length, 64)), startsWithHeader);
}

export function inspect(buffer, offset, size) {
  return library.inspect(buffer.pointer + offset, size);
}

// The sound decoded, one Float32Array per channel and its peaks in `columns` stretches, or its
// error.
export function decode(buffer, offset, size, columns) {
  return library.decode(buffer.pointer + offset, size, columns);
}

// The decoder compiled in full by the browser, which otherwise does so only once it has run a
// while: the first sound chosen then shows as fast as the next.
export function warmUp() {
  library.warmUp();
}

// The WAV file vag2wav writes (a Uint8Array), or why it cannot.
export function wavFile(buffer, offset, size) {
  return library.wav(buffer.pointer + offset, size);
}

// Why a file named `name` (bytes) and `extension` cannot be saved, or null.
export function refusedName(name, extension) {
  return library.refusedName(name, extension);
}

// A name as a terminal shows it, its control and format characters escaped.
export function shownName(name) {
  return library.shown(name);
}

// A VAG file (either byte order) that replaces `entry`, checked and put into the byte order of
// `game`'s archive as wadpatch puts it: {vag} or {error}.
export function replacementFromVag(bytes, entry, game) {
  return withCopy(bytes, (file) => library.replacementFromVag(
    file.pointer, file.size, entry.from.pointer + entry.offset, entry.size, game));
}

// What a worker runs: the library's own module, and the encoding of one replacement, whose
// progress it tells as it goes.
const kEncoderWorker = `
const ready = createTonecrate();
onmessage = async ({ data }) => {
  const library = await ready;
  const { samples, frames, channels, rate, loop, slot, game } = data;
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  const samplesAt = library._malloc(Math.max(1, bytes.length));
  const slotAt = library._malloc(Math.max(1, slot.length));
  if (!samplesAt || !slotAt) {
    postMessage({ made: { error: "there is not enough memory to encode a sound this long" } });
    return;
  }
  library.HEAPU8.set(bytes, samplesAt);
  library.HEAPU8.set(slot, slotAt);
  const made = library.replacementFromSamples(
    samplesAt, frames, channels, rate, Boolean(loop), loop ? loop.first : 0, loop ? loop.last : 0,
    slotAt, slot.length, game, (done) => postMessage({ progress: done }));
  library._free(samplesAt);
  library._free(slotAt);
  postMessage({ made });
};`;

// 16-bit sample frames (the channels side by side) at `entry`'s rate and channels, encoded for
// its slot as wadpatch encodes a WAV file (`loop`, {first, last}, or else the slot's), in a
// worker of its own, so that the page goes on meanwhile: {done, cancel}, `done` a promise of
// {vag} or {error}, and null once cancelled; `progress` hears the sample frames encoded.
export function encodeReplacement(samples, frames, channels, rate, loop, entry, game, progress) {
  const glue = document.getElementById("glue").textContent;
  const url = URL.createObjectURL(new Blob([glue, kEncoderWorker], { type: "text/javascript" }));
  const worker = new Worker(url);
  URL.revokeObjectURL(url);
  let settle;
  const done = new Promise((resolve) => {
    settle = (value) => {
      worker.terminate();
      resolve(value);
    };
  });
  worker.onmessage = ({ data }) => {
    if (data.progress !== undefined) {
      progress(data.progress);
    } else {
      settle(data.made);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    settle({ error: `the encoder stopped: ${event.message}` });
  };
  const slot = entry.from.bytes(entry.offset, entry.size);
  worker.postMessage({ samples, frames, channels, rate, loop, slot, game }, [samples.buffer, slot.buffer]);
  return { done, cancel: () => settle(null) };
}

// The loop of a WAV file's smpl chunk ({first, last, rate}), or null.
export function wavLoop(bytes) {
  return withCopy(bytes, (file) => library.wavLoop(file.pointer, file.size));
}

// The archive with `replacements` ([{entry: index from 0, buffer}]), as the library plans it.
export function planArchive(wad, dict, game, replacements) {
  return library.planArchive(wad.pointer, wad.size, dict ? dict.pointer : 0, dict ? dict.size : 0,
                             game, replacements.map(({ entry, buffer }) =>
                               ({ entry, pointer: buffer.pointer, size: buffer.size })));
}
