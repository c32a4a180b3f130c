// What the worker runs to scan an archive too large to hold: the library's own module, the File
// read a chunk at a time (the next chunk asked for while the last is scanned), the scan kept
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
async function scanAll(layout) {
  if (scan) scan.delete();
  scan = new library.ArchiveScan(game === null, game ?? 0, layout, 0, kMostHeld);
  const room = scan.room(kChunk);
  let next = file.slice(0, kChunk).arrayBuffer();
  for (let at = 0; at < file.size;) {
    const bytes = new Uint8Array(await next);
    if (bytes.length === 0) throw new Error(file.name + " shrank while it was being read");
    const after = at + bytes.length;
    if (after < file.size) next = file.slice(after, after + kChunk).arrayBuffer();
    library.HEAPU8.set(bytes, room);
    const outcome = scan.feed(room, bytes.length);
    if (outcome === "start again") return scanAll(scan.layout());
    if (outcome !== "go on") throw new Error(outcome);
    at = after;
    postMessage({ progress: at });
  }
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
