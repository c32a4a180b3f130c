// What the worker runs to scan an archive too large to hold: the library's own module, the File
// streamed a chunk at a time into one buffer (the next chunk read while the last is scanned),
// the scan kept
// for the lists asked of it; a piece too long for the scan to hold is read again for its facts.
// A plain script that the build puts into the page as text; the page starts it after its own
// copy of the library's module, whose createTonecrate it calls.
const kChunk = 16 * 1024 * 1024;
const kMostHeld = 16 * 1024 * 1024;
const ready = createTonecrate();
let library = null;
let file = null;
let game = null;
let scan = null;
const readAt = (offset, size) =>
  new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(offset, offset + size)));
// The chunk the file's stream fills in place, given back once its bytes are in the library's
// memory, so that the reading leaves no buffer of the file's for the collector.
let spare = new ArrayBuffer(kChunk);
async function fill(reader) {
  if (spare.byteLength === 0) spare = new ArrayBuffer(kChunk);  // lost to a cancelled read
  let buffer = spare;
  let filled = 0;
  while (filled < kChunk) {
    const { value, done } = await reader.read(new Uint8Array(buffer, filled, kChunk - filled));
    if (value) buffer = value.buffer;
    if (done) break;
    filled += value.byteLength;
  }
  return new Uint8Array(buffer, 0, filled);
}
async function scanAll(layout) {
  if (scan) scan.delete();
  scan = new library.ArchiveScan(game === null, game ?? 0, layout, 0, kMostHeld);
  const room = scan.room(kChunk);
  const reader = file.stream().getReader({ mode: "byob" });
  let bytes = await fill(reader);
  for (let at = 0; at < file.size;) {
    if (bytes.length === 0) throw new Error(file.name + " shrank while it was being read");
    library.HEAPU8.set(bytes, room);
    const length = bytes.length;
    const after = at + length;
    // The next chunk is read into the same buffer while this one is scanned: `bytes` goes with it.
    spare = bytes.buffer;
    const next = after < file.size ? fill(reader) : null;
    const outcome = scan.feed(room, length);
    if (outcome === "start again") {
      await reader.cancel();
      if (next) spare = (await next).buffer;
      return scanAll(scan.layout());
    }
    if (outcome !== "go on") throw new Error(outcome);
    at = after;
    postMessage({ progress: at });
    if (next) bytes = await next;
  }
  reader.releaseLock();
  const ended = scan.end(readAt);
  if (ended) throw new Error(ended);
}
onmessage = async ({ data }) => {
  try {
    library = await ready;
    if (data.file) {
      file = data.file;
      game = null;
      await scanAll(-1);
      postMessage({ done: {
        guessed: scan.guessGame(data.dictSize), memory: library.HEAPU8.length,
      } });
      return;
    }
    if (!scan.cutsFor(data.game)) {
      game = data.game;
      await scanAll(-1);
    }
    const dict = data.dict;
    const at = library._malloc(Math.max(1, dict ? dict.length : 0));
    if (dict) library.HEAPU8.set(dict, at);
    const listed = scan.list(at, dict ? dict.length : 0, dict !== null, data.game);
    library._free(at);
    postMessage({ done: listed });
  } catch (error) {
    postMessage({ error: error.message });
  }
};
