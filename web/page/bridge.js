// The library, compiled to WebAssembly: the page copies a file's bytes into its memory and gets
// plain values back. Every rule is the library's; this module only carries bytes.
let library = null;

export async function loadLibrary() {
  // createTonecrate is the module's factory, defined by the script before this one.
  library = await createTonecrate();
  return library;
}

// The bytes of memory the library's module has taken, which it keeps until the page closes.
export function libraryMemory() {
  return library.HEAPU8.length;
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
      await buffer.fill(file);
    } catch (error) {
      buffer.release();
      throw error;
    }
    return buffer;
  }

  // Fills the buffer with `file` as the browser streams it; `arrived(offset, size)` hears of
  // each chunk once it is in place.
  async fill(file, arrived = () => {}) {
    const reader = file.stream().getReader();
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > this.size) throw new Error(`${file.name} grew while it was being read`);
      // Read again each time: memory that grew is a new array.
      library.HEAPU8.set(value, this.pointer + at);
      arrived(at, value.length);
      at += value.length;
    }
    if (at !== this.size) throw new Error(`${file.name} shrank while it was being read`);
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

// A scan of an archive as it is read, with its sounds' facts (see ArchiveScan in the bridge):
// for the game guessed from the first magic, or for `game`; `layout` -1 as its words tell it.
function newScan(game, layout, whole, mostHeld) {
  return new library.ArchiveScan(game === null, game ?? 0, layout, whole, mostHeld);
}

// An archive the page holds whole in the library's memory, scanned as it is read: its sounds
// are decoded and its patches planned from that memory.
export class HeldArchive {
  static async open(file) {
    const buffer = new LibraryBuffer(file.size);
    const archive = new HeldArchive(buffer);
    try {
      await buffer.fill(file, (offset, size) => {
        archive.feed(buffer.pointer + offset, size, offset + size);
      });
      archive.end();
    } catch (error) {
      archive.release();
      throw error;
    }
    return archive;
  }

  constructor(buffer) {
    this.buffer = buffer;
    this.game = null;  // the scan's, null where it takes the first magic's
    this.scan = newScan(null, -1, buffer.pointer, 0);
  }

  // The next bytes; where the scan must start again, a new one told the layout is fed every byte
  // read so far (`read`), which the page holds.
  feed(pointer, size, read) {
    const outcome = this.scan.feed(pointer, size);
    if (outcome === "go on") return;
    if (outcome !== "start again") throw new Error(outcome);
    const layout = this.scan.layout();
    this.scan.delete();
    this.scan = newScan(this.game, layout, this.buffer.pointer, 0);
    this.feed(this.buffer.pointer, read, read);
  }

  end() {
    const ended = this.scan.end(null);
    if (ended) throw new Error(ended);
  }

  // The game the scan guesses.
  facts(dictSize) {
    return { guessed: this.scan.guessGame(dictSize) };
  }

  // The archive listed for `game`, scanned again where the game's magic is not the scan's:
  // {report, lastLine, entries} or {report, lastLine, error}.
  async list(dict, game) {
    if (!this.scan.cutsFor(game)) {
      this.scan.delete();
      this.game = game;
      this.scan = newScan(game, -1, this.buffer.pointer, 0);
      this.feed(this.buffer.pointer, this.buffer.size, this.buffer.size);
      this.end();
    }
    return this.scan.list(dict ? dict.pointer : 0, dict ? dict.size : 0, dict !== null, game);
  }

  release() {
    this.scan.delete();
    this.buffer.release();
  }
}


// A worker built from the page's own copy of the library's module and the script the page holds
// as the text of the element `id` (scan_worker.js, encoder_worker.js).
function libraryWorker(id) {
  const glue = document.getElementById("glue").textContent;
  const script = document.getElementById(id).textContent;
  const url = URL.createObjectURL(new Blob([glue, script], { type: "text/javascript" }));
  const worker = new Worker(url);
  URL.revokeObjectURL(url);
  return worker;
}

// An archive too large to hold, scanned in a worker from slices of its File, of which the page
// keeps only the entries' offsets: an entry's bytes are read when they are wanted.
export class FileArchive {
  // `progress(bytes)` hears how far the scan has read, and stops it by returning false.
  static async open(file, dictSize, progress) {
    const archive = new FileArchive(file);
    try {
      archive.scanned = await archive.ask({ file, dictSize }, progress);
    } catch (error) {
      archive.release();
      throw error;
    }
    return archive;
  }

  constructor(file) {
    this.file = file;
    this.worker = libraryWorker("scan-worker");
    this.pending = null;
    this.worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) {
        if (this.pending?.progress?.(data.progress) === false) this.release();
      } else if (data.error !== undefined) {
        this.pending?.reject(new Error(data.error));
      } else {
        this.pending?.resolve(data.done);
      }
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.pending?.reject(new Error(`the scan stopped: ${event.message}`));
    };
  }

  // One question at a time: the page waits for each answer.
  ask(message, progress) {
    return new Promise((resolve, reject) => {
      this.pending = { resolve, reject, progress };
      this.worker.postMessage(message);
    });
  }

  facts() {
    return this.scanned;
  }

  async list(dict, game) {
    return this.ask({ game, dict: dict ? dict.bytes() : null });
  }

  // `size` bytes from `offset` of the archive.
  async read(offset, size) {
    return new Uint8Array(await this.file.slice(offset, offset + size).arrayBuffer());
  }

  // The bytes of the entry of `size` bytes at `offset` that its sound is read from: a piece
  // runs on to the next header, which may be gigabytes on.
  async sound(offset, size) {
    const head = await this.read(offset, Math.min(size, library.vagHeadSize));
    const extent = withCopy(head, (buffer) => library.readExtent(buffer.pointer, buffer.size, size));
    return extent <= head.length ? head.subarray(0, extent) : this.read(offset, extent);
  }

  // The entry's bytes as a Blob, which the browser reads from the file as it saves it.
  blob(offset, size) {
    return this.file.slice(offset, offset + size);
  }

  release() {
    this.worker.terminate();
    this.pending?.reject(new Error("the archive was closed"));
    this.pending = null;
  }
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

// Dropped files matched to the entries by name as wadpatch --from matches a folder's:
// {matched: [{name, entry, kind}], unmatched: [{name, why}]}, entries counted from 0.
export function matchFiles(entries, files) {
  return library.matchFolder(entries.map((entry) => entry.name), files.map((file) => file.name));
}

// Whether `bytes` (a VAG file, or a WAV file where `wav`) hold the entry's own sound, as
// wadcarve or vag2wav wrote it.
export function holdsEntrysSound(bytes, wav, entry) {
  return withCopy(bytes, (file) => entry.from ? library.holdsEntrysSound(
    file.pointer, file.size, wav, entry.from.pointer + entry.offset, entry.size) : false);
}

// A VAG file (either byte order) that replaces `entry`, checked and put into the byte order of
// `game`'s archive as wadpatch puts it: {vag} or {error}.
export function replacementFromVag(bytes, entry, game) {
  return withCopy(bytes, (file) => library.replacementFromVag(
    file.pointer, file.size, entry.from.pointer + entry.offset, entry.size, game));
}


// 16-bit sample frames (the channels side by side) at `entry`'s rate and channels, encoded for
// its slot as wadpatch encodes a WAV file (`loop`, {first, last}, or else the slot's, its end
// blended over `crossfade` sample frames where that is not 0), in a worker of its own, so that
// the page goes on meanwhile: {done, cancel}, `done` a promise of {vag} or {error}, and null
// once cancelled; `progress` hears the sample frames encoded.
export function encodeReplacement({ samples, frames, channels, rate, loop, crossfade, entry, game,
                                    progress }) {
  const worker = libraryWorker("encoder-worker");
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
  worker.postMessage({ samples, frames, channels, rate, loop, crossfade, slot, game },
                     [samples.buffer, slot.buffer]);
  return { done, cancel: () => settle(null) };
}

// The loop of a WAV file's smpl chunk ({first, last, rate}), {error} where it plays other than
// forward, or null.
export function wavLoop(bytes) {
  return withCopy(bytes, (file) => library.wavLoop(file.pointer, file.size));
}

// The archive with `replacements` ([{entry: index from 0, buffer}]), as the library plans it.
export function planArchive({ wad, dict, game, replacements }) {
  return library.planArchive({
    wad: wad.pointer, wadSize: wad.size, dict: dict ? dict.pointer : 0, dictSize: dict ? dict.size : 0,
    game, replacements: replacements.map(({ entry, buffer }) =>
      ({ entry, pointer: buffer.pointer, size: buffer.size })),
  });
}
