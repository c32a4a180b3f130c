// The page: what is opened, the list, the sound, the saving, and the keys.
import { ArchiveView } from "./archive.js";
import {
  FileArchive, HeldArchive, LibraryBuffer, bytesStartWithHeader, decode, holdsEntrysSound, inspect,
  libraryMemory, loadLibrary, magicOfGame, matchFiles, planArchive, refusedName, encodeReplacement,
  replacementFromVag, shownName, warmUp, wavFile, wavLoop,
} from "./bridge.js";
import { download, saveAll, saveOne } from "./export.js";
import { looksLikeDictionary, zipEstimate, zipMayFit } from "./listing.js";
import { Player } from "./player.js";
import { Spectrogram } from "./spectrogram.js";

// The largest file the page holds whole in the library's memory (which WebAssembly bounds at
// 4 GiB) beside what decoding and saving need: a dictionary, a carved file, or an archive whose
// sounds it can replace. A larger archive is scanned from its file in a worker, and each sound
// read from the file when it is wanted.
const kLargestHeld = 1024 * 1024 * 1024;

const element = (id) => document.getElementById(id);
const status = element("status");
const problem = element("problem");
const gameControl = element("game");

const page = {
  // {archive (a HeldArchive or a FileArchive), dict, name, carved, ...} of what is open; carved
  // files as {buffer, files, carved}.
  source: null,
  opening: 0,  // counts the files opened, so that a slower earlier opening gives way
  openedIn: null,  // milliseconds
  scannedIn: null,
  listedIn: null,
  view: null,
  player: new Player(element("waveform")),
  // A replaced sound's original, drawn under its replacement over the same stretch.
  original: new Player(element("original-waveform")),
  selected: null,
  // Entry number: {buffer (the new VAG file in the library's memory), sound (its facts), file
  // (the name of the file it was made of)}.
  replacements: new Map(),
  // Whether a replacement was made or undone since the archive was last saved.
  unsaved: false,
  encoding: null,  // {done, cancel} of the encoding under way
  zipping: null,  // {cancel} of the .zip being made
  batch: null,  // {cancelled} of the files dropped together that wait for their turn
  game: null,  // the game the list is for
  listing: 0,  // counts the listings, so that what was made for an earlier one goes
  // The .zip files larger than this are written into a file the person chooses, where the
  // browser can; smaller ones go to its downloads.
  zipsToFilesFrom: 1024 * 1024 * 1024,
};
// For the page's tests, which drive it as a person does and read what it plays.
window.wadcarvePage = page;
page.memory = libraryMemory;

function report(message) {
  problem.textContent = message;
  problem.hidden = !message;
}

function say(message) {
  status.textContent = message;
}

function dropReplacements() {
  for (const replacement of page.replacements.values()) replacement.buffer.release();
  page.replacements.clear();
  page.unsaved = false;
  if (page.view) page.view.replaced.clear();
  element("save-archive").hidden = true;
}

// Whether the replacements not yet saved may go for `what` ("Opening other files"), asked of the
// person where there are any.
function mayDropReplacements(what) {
  const count = page.replacements.size;
  if (count === 0 || !page.unsaved) return true;
  return window.confirm(`${count} replaced ${count === 1 ? "sound is" : "sounds are"} not saved ` +
                        `in an archive yet. ${what} drops ${count === 1 ? "it" : "them"}: go on?`);
}

// An encoding under way is for the archive and the game it began with: it goes with them.
// Stops the encoding under way, and the files dropped together that wait for their turn.
function cancelEncoding() {
  if (page.batch) page.batch.cancelled = true;
  page.encoding?.cancel();
}

function releaseSource() {
  dropReplacements();
  if (!page.source) return;
  page.source.archive?.release();
  page.source.buffer?.release();
  if (page.source.dict) page.source.dict.release();
  for (const buffer of page.source.files || []) buffer.release();
  page.source = null;
}

// `use(buffer, offset)` with the entry's bytes in the library's memory: where the page holds
// them, at once; else those its sound is read from, read from the archive's file for the call.
async function withEntry(entry, use) {
  if (entry.from) return use(entry.from, entry.offset);
  const buffer = LibraryBuffer.of(await entry.archive.sound(entry.offset, entry.size));
  try {
    return use(buffer, 0);
  } finally {
    buffer.release();
  }
}

// What saving reads of the open files.
// A replaced sound is saved as it is shown and played: its replacement.
const saving = {
  refusedName,
  bytes: (entry) => {
    const replacement = page.replacements.get(entry.number);
    if (replacement) return replacement.buffer.bytes(0, replacement.buffer.size);
    return entry.from ? entry.from.bytes(entry.offset, entry.size)
                      : entry.archive.blob(entry.offset, entry.size);
  },
  wav: (entry) => {
    const replacement = page.replacements.get(entry.number);
    if (replacement) return wavFile(replacement.buffer, 0, replacement.buffer.size);
    return withEntry(entry, (buffer, offset) => wavFile(buffer, offset, entry.size));
  },
};

// The archive's own sound of an entry, replaced or not.
const savingOriginal = {
  ...saving,
  bytes: (entry) => (entry.from ? entry.from.bytes(entry.offset, entry.size)
                                : entry.archive.blob(entry.offset, entry.size)),
  wav: (entry) => withEntry(entry, (buffer, offset) => wavFile(buffer, offset, entry.size)),
};

function showEntries(entries) {
  // Shown first, so that the list can measure its rows.
  element("list").hidden = false;
  page.view.show(entries);
  element("export").hidden = entries.length === 0;
  element("sound").hidden = true;
  page.selected = null;
  page.player.unload();
}

// Lists the open archive for the game the control names, as wadcarve lists it.
async function listArchive() {
  const source = page.source;
  if (!source || source.carved) return;
  // Another game reads other slots: what replaced the old list's sounds goes with it, where the
  // person agrees.
  if (page.game !== null && Number(gameControl.value) !== page.game &&
      !mayDropReplacements("Listing the archive for another game")) {
    gameControl.value = String(page.game);
    return;
  }
  cancelEncoding();
  dropReplacements();
  const game = Number(gameControl.value);
  page.game = game;
  ++page.listing;
  const started = performance.now();
  let result;
  try {
    result = await source.archive.list(source.dict, game);
  } catch (error) {
    if (page.source === source) report(`${source.name} cannot be listed: ${error.message}`);
    return;
  }
  if (page.source !== source) return;
  // The library's work alone and the listing with it, for the page's benchmark.
  page.scannedIn = source.scannedIn + performance.now() - started;
  showReport(result.report, Boolean(result.error));
  if (result.error) {
    report(result.error);
    showEntries([]);
    say(`${source.taken}; game ${game}: the dictionary names fewer files than the archive holds`);
    return;
  }
  const from = source.archive.buffer ?? null;
  // The library's own objects, given where their bytes are: no copy of 100,000 objects for the
  // collector to find later, while a person moves through the list.
  const entries = result.entries;
  for (const entry of entries) {
    entry.from = from;
    entry.archive = source.archive;
  }
  if (entries.length === 0) {
    const head = new Uint8Array(await source.file.slice(0, 4096).arrayBuffer());
    if (page.source !== source) return;
    report(source.file.size === 0 ? `${source.name} is empty: it holds no sound.`
      : looksLikeDictionary(head, source.file.size)
        ? `${source.name} holds no header of game ${game} (${magicOfGame(game)}) and reads as a ` +
          "dictionary (VAGDIR): open it with its archive, the VAGWAD file."
        : `${source.name} holds no header of game ${game} (${magicOfGame(game)}): is it from ` +
          "another game?");
  } else if (!source.dict) {
    report("Without its dictionary the sounds are numbered: open the archive's VAGDIR file " +
           "with it to name them.");
  } else {
    report("");
  }
  showEntries(entries);
  say(`${source.taken}; game ${game}: ${result.lastLine}`);
  page.listedIn = source.scannedIn + performance.now() - started;
}

// What wadcarve prints of the archive, its lines in one text, opened where it ends in an error.
function showReport(text, failed) {
  element("report").textContent = text;
  element("report-box").hidden = false;
  element("report-box").open = failed;
}

// Of two files, the archive is the one that begins with a VAG header where only one does
// (`headers`, whether each does); else the dictionary is the one named so (VAGDIR.AYB, *.dir),
// or else the smaller. With how it was told, which the page says.
function archiveAndDictionary(files, headers) {
  if (files.length === 1) return { archive: 0, dictionary: null, told: "" };
  if (headers[0] !== headers[1]) {
    const archive = headers[0] ? 0 : 1;
    return { archive, dictionary: 1 - archive, told: "only it begins with a VAG header" };
  }
  const named = files.map((file) => /(\.dir|vagdir[^/]*)$/i.test(file.name));
  if (named[0] !== named[1]) {
    const dictionary = named[0] ? 0 : 1;
    return { archive: 1 - dictionary, dictionary, told: "the other is named as a dictionary" };
  }
  const dictionary = files[0].size <= files[1].size ? 0 : 1;
  return { archive: 1 - dictionary, dictionary, told: "the other is the smaller" };
}

// Why a file the page must hold whole is too large, or "".
function tooLargeToHold(file, what) {
  if (file.size <= kLargestHeld) return "";
  return `${file.name} is ${(file.size / 2 ** 30).toFixed(2)} GiB: this page holds ${what} of ` +
         "up to 1 GiB. wadcarve, the command, has no such limit.";
}

// What a failure to read says.
function readFailure(error) {
  if (error instanceof RangeError) return error.message;
  return error.name === "NotReadableError" ? "a file changed or went away while it was being read"
                                           : error.message;
}

async function openFiles(fileList) {
  const started = performance.now();
  const files = [...fileList];
  if (files.length === 0) return;
  if (!mayDropReplacements("Opening other files")) return;
  cancelEncoding();
  const opening = ++page.opening;
  report("");
  const carved = files.filter((file) => /\.vagp$/i.test(file.name));
  if (carved.length > 0 && carved.length < files.length) {
    report("Open an archive with its dictionary, or carved .VAGp files, not both at once.");
    return;
  }
  if (carved.length === 0 && files.length > 2) {
    report(`${files.length} files: open one archive and its dictionary.`);
    return;
  }
  if (carved.length > 0) {
    await openCarvedFiles(files, opening);
  } else {
    await openArchive(files, opening, started);
  }
}

// Carved .VAGp files, each read whole into the library's memory and listed as they are.
async function openCarvedFiles(files, opening) {
  const tooLarge = files.map((file) => tooLargeToHold(file, "carved files")).find(Boolean);
  if (tooLarge) {
    report(tooLarge);
    return;
  }
  say(`reading ${files.map((file) => file.name).join(", ")}…`);
  let buffers;
  try {
    buffers = await readAll(files);
  } catch (error) {
    report(`The files cannot be read: ${error.message}`);
    say("");
    return;
  }
  if (opening !== page.opening) {
    for (const buffer of buffers) buffer.release();
    return;
  }
  releaseSource();
  openCarved(files, buffers);
}

// An archive and, where it comes with one, its dictionary, told apart by their first bytes; an
// archive of up to kLargestHeld read whole, a larger one scanned in a worker from its file.
async function openArchive(files, opening, started) {
  say(`reading ${files.map((each) => each.name).join(", ")}…`);
  let headers;
  try {
    headers = await Promise.all(files.map(async (file) =>
      bytesStartWithHeader(new Uint8Array(await file.slice(0, 64).arrayBuffer()))));
  } catch (error) {
    report(`The files cannot be read: ${readFailure(error)}`);
    say("");
    return;
  }
  if (files.length === 2 && headers.every(Boolean)) {
    report("Two archives: open one archive and its dictionary.");
    say("");
    return;
  }
  const { archive: archiveIndex, dictionary, told } = archiveAndDictionary(files, headers);
  const file = files[archiveIndex];
  const dictFile = dictionary === null ? null : files[dictionary];
  const tooLarge = dictFile ? tooLargeToHold(dictFile, "dictionaries") : "";
  if (tooLarge) {
    report(tooLarge);
    say("");
    return;
  }
  const held = file.size <= kLargestHeld;
  let dict = null;
  let archive = null;
  try {
    if (dictFile) dict = await LibraryBuffer.read(dictFile);
    archive = held
      ? await HeldArchive.open(file)
      : await FileArchive.open(file, dict ? dict.size : 0, (done) => {
        // Another opening stops this one's scan.
        if (opening !== page.opening) return false;
        say(`reading ${file.name}: ${Math.floor((100 * done) / file.size)} %…`);
        return true;
      });
  } catch (error) {
    dict?.release();
    if (opening === page.opening) {
      report(`The files cannot be read: ${readFailure(error)}`);
      say("");
    }
    return;
  }
  if (opening !== page.opening) {
    dict?.release();
    archive.release();
    return;
  }
  releaseSource();
  page.game = null;
  page.source = {
    archive, dict, name: file.name, carved: false, held, file,
    dictName: dictFile ? dictFile.name : null,
    scannedIn: performance.now() - started,
    taken: dictFile === null
      ? `${file.name} taken as the archive, without a dictionary`
      : `${file.name} taken as the archive and ${dictFile.name} as its dictionary (${told})`,
  };
  const { guessed: game } = archive.facts(dict ? dict.size : 0);
  gameControl.value = String(game);
  element("game-help").textContent = `game ${game} guessed from the archive's first header ` +
    `(${magicOfGame(game)}) and the dictionary's records; change it to list again`;
  await listArchive();
  // From the files chosen to the table shown, for the page's benchmark.
  if (page.source?.archive === archive) page.openedIn = performance.now() - started;
}

// Every file in the library's memory, or none of them and the reason.
async function readAll(files) {
  const buffers = [];
  try {
    for (const file of files) {
      buffers.push(await LibraryBuffer.read(file));
    }
  } catch (error) {
    for (const buffer of buffers) buffer.release();
    throw new Error(readFailure(error));
  }
  return buffers;
}

function openCarved(files, buffers) {
  const entries = [];
  const problems = [];
  files.forEach((file, index) => {
    const buffer = buffers[index];
    const facts = inspect(buffer, 0, buffer.size);
    if (facts.soundError) problems.push(`${file.name}: ${facts.soundError}`);
    const name = new TextEncoder().encode(file.name.replace(/\.vagp$/i, ""));
    entries.push({
      number: index + 1, name, shown: shownName(name), offset: 0, size: buffer.size, from: buffer,
      sound: facts.sound, soundError: facts.soundError,
    });
  });
  page.source = { buffer: buffers[0], dict: null, name: files[0].name, carved: true,
                  files: buffers.slice(1) };
  element("report-box").hidden = true;
  report(problems.join("\n"));
  showEntries(entries);
  say(`${entries.length} carved ${entries.length === 1 ? "file" : "files"}`);
}

// What went wrong with the chosen sound, shown with it and gone when another is chosen.
function reportSound(message) {
  const box = element("sound-problem");
  box.textContent = message;
  box.hidden = !message;
}

// Replacing needs the archive whole in the page's memory, where its patch is planned.
const kReplacingNeedsHeld = "Replacing sounds needs the archive in the page's memory, which " +
  "holds archives of up to 1 GiB: use wadpatch, the command, for this one.";

// The entry's sound decoded, its peaks in the waveform's columns, or its error.
function decodeEntry(entry) {
  const columns = page.player.columns();
  if (entry.from) return decode(entry.from, entry.offset, entry.size, columns);
  return withEntry(entry, (buffer, offset) => decode(buffer, offset, entry.size, columns));
}

async function selectEntry(entry) {
  page.selected = entry;
  reportSound("");
  element("sound").hidden = false;
  element("sound-name").textContent = entry.shown;
  const replacement = page.replacements.get(entry.number);
  const facts = replacement ? replacement.sound : entry.sound;
  element("sound-facts").textContent = facts ? facts.description : entry.soundError;
  element("replaced-by").textContent = replacement ? `replaced by ${replacement.file}` : "";
  element("play-original").hidden = !replacement;
  element("undo").hidden = !replacement;
  // The buttons say what they save: the replacement, as shown, or the archive's own sound.
  element("save-vag").textContent = replacement ? "Save the replacement as VAG" : "Save as VAG";
  element("save-wav").textContent = replacement ? "Save the replacement as WAV" : "Save as WAV";
  element("save-original").hidden = !replacement;
  // Replacing needs an archive's slot: not a carved file's; and a sound to fit.
  const replaceable = Boolean(entry.sound && page.source && !page.source.carved);
  element("replace-file").disabled = !(replaceable && page.source.held);
  if (replaceable && !page.source.held) reportSound(kReplacingNeedsHeld);
  element("replace-why").textContent =
    page.source?.carved ? "a carved file has no slot to put a sound in: open its archive"
      : !entry.sound ? "this entry holds no sound that can be read, whose slot a new one would fit"
        : "";
  let sound = null;
  if (replacement) {
    sound = decode(replacement.buffer, 0, replacement.buffer.size, page.player.columns());
  } else if (entry.sound) {
    // Read from the archive's file first where the page does not hold it.
    sound = entry.from ? decodeEntry(entry) : await decodeEntry(entry).catch(
      (error) => ({ error: `it cannot be read: ${readFailure(error)}` }));
    if (page.selected !== entry) return;
  }
  const playable = Boolean(sound && !sound.error);
  // Compared: the archive's own sound under its replacement.
  const original = replacement && playable ? decodeEntry(entry) : null;
  const comparing = Boolean(original && !original.error);
  element("original-waveform").hidden = !comparing;
  element("original-label").hidden = !comparing;
  if (comparing) {
    page.original.columns();  // its canvas sized to its box first
    page.original.load(original);
  } else {
    page.original.unload();
  }
  for (const id of ["play", "save-wav", "show-all"]) element(id).disabled = !playable;
  // The loop's controls for a sound that has one, the replacement's where it is shown.
  const loops = Boolean(playable && facts && facts.loopFirst !== undefined);
  element("show-seam").disabled = !loops;
  element("loop").disabled = !loops;
  if (sound?.error && entry.sound) reportSound(sound.error);
  if (!playable) {
    page.player.unload();
    return;
  }
  page.player.load(sound);
}

// 16-bit samples, the channels side by side, of a buffer the browser decoded: each sample as
// the browser made it of a 16-bit file (x / 32768 below zero, x / 32767 above), so that a WAV
// file at the sound's rate gives back its own samples.
function samplesOf(audio) {
  const channels = audio.numberOfChannels;
  const planes = Array.from({ length: channels }, (_, c) => audio.getChannelData(c));
  const samples = new Int16Array(audio.length * channels);
  for (let i = 0; i < audio.length; ++i) {
    for (let c = 0; c < channels; ++c) {
      const value = planes[c][i];
      const scaled = Math.round(value < 0 ? value * 32768 : value * 32767);
      samples[i * channels + c] = Math.max(-32768, Math.min(32767, scaled));
    }
  }
  return samples;
}

// `audio` mixed to `channels` by the browser's own rules for speakers.
async function mixedTo(audio, channels) {
  const context = new OfflineAudioContext(channels, audio.length, audio.sampleRate);
  const source = context.createBufferSource();
  source.buffer = audio;
  source.connect(context.destination);
  source.start();
  return context.startRendering();
}

// The encoding of `request` (what encodeReplacement takes) in its worker, its progress shown,
// mapped onto the bar by `shown`, and Cancel at hand; null once cancelled.
async function encodeShowingProgress(request, name, shown = (fraction) => fraction) {
  const { frames, entry } = request;
  if (page.encoding) page.encoding.cancel();
  const box = element("encoding");
  const bar = element("encode-progress");
  bar.value = 0;
  box.hidden = false;
  say(`encoding ${name} for ${entry.shown}…`);
  const encoding = encodeReplacement({
    ...request, progress: (done) => { bar.value = shown(frames > 0 ? done / frames : 1); },
  });
  page.encoding = encoding;
  const made = await encoding.done;
  if (page.encoding === encoding) {
    page.encoding = null;
    box.hidden = true;
    say("");
  }
  return made;
}

// The loop crossfade asked for, in sample frames at `rate` (0 for none), or null where what is
// written is no such time.
function crossfadeFrames(rate) {
  const control = element("crossfade");
  const milliseconds = control.value.trim() === "" ? 0 : Number(control.value);
  if (!Number.isFinite(milliseconds) || milliseconds < 0 || control.validity.badInput) return null;
  return Math.round(milliseconds * rate / 1000);
}

// `file` made into the VAG file that replaces `entry`: a VAG file as it is, else any sound the
// browser decodes, at the entry's rate and channels, encoded for its slot. What goes wrong is
// told through `tell`; `shown` maps the encoding's progress onto the bar. True once replaced.
async function replaceEntry(entry, file, { tell = reportSound, shown } = {}) {
  if (tell === reportSound) reportSound("");
  const game = Number(gameControl.value);
  const listing = page.listing;
  // What is made for a list that is no longer the one shown (other files, another game) goes.
  const stillOpen = () => page.listing === listing;
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!stillOpen()) return false;
  let made;
  if (bytesStartWithHeader(bytes)) {
    made = replacementFromVag(bytes, entry, game);
  } else {
    const { sampleRate, channels } = entry.sound;
    let audio;
    try {
      // Decoded at the sound's rate: the browser converts another rate as it plays one.
      audio = await new OfflineAudioContext(channels, 1, sampleRate).decodeAudioData(bytes.slice().buffer);
    } catch (error) {
      tell(`${file.name}: the browser cannot decode it as sound (${error.message})`);
      return false;
    }
    if (audio.numberOfChannels !== channels) audio = await mixedTo(audio, channels);
    // The file's own loop, where it has one, at the sound's rate.
    let loop = wavLoop(bytes);
    if (loop?.error) {
      tell(`${file.name}: ${loop.error}`);
      return false;
    }
    if (loop) {
      const scale = sampleRate / loop.rate;
      loop = { first: Math.round(loop.first * scale), last: Math.round((loop.last + 1) * scale) - 1 };
    }
    const crossfade = crossfadeFrames(sampleRate);
    if (crossfade === null) {
      tell("the loop crossfade is a number of milliseconds, 0 for none");
      return false;
    }
    if (!stillOpen()) return false;
    made = await encodeShowingProgress({
      samples: samplesOf(audio), frames: audio.length, channels, rate: sampleRate, loop, crossfade,
      entry, game,
    }, file.name, shown);
    if (!stillOpen()) return false;
    if (made === null) {
      tell(`${file.name}: the encoding was cancelled; the sound is as it was`);
      return false;
    }
  }
  if (made.error) {
    tell(`${file.name}: ${made.error}`);
    return false;
  }
  const buffer = LibraryBuffer.of(made.vag);
  const facts = inspect(buffer, 0, buffer.size);
  const old = page.replacements.get(entry.number);
  if (old) old.buffer.release();
  page.replacements.set(entry.number, { buffer, sound: facts.sound, file: file.name });
  page.unsaved = true;
  page.view.replace(entry.number, { file: file.name, size: buffer.size, sound: facts.sound });
  element("save-archive").hidden = false;
  if (page.selected === entry) selectEntry(entry);
  return true;
}

// Several files dropped on the list: each replaces the entry it names, matched as wadpatch
// --from matches a folder's files (NAME.VAGp or NAME.wav; of the two, the one written to
// later), one after the other under one progress bar and one Cancel. A file that holds its
// entry's own sound is left out; one that names no entry is said.
async function replaceFromFiles(files) {
  const entries = page.view.entries;
  const listing = page.listing;
  const match = matchFiles(entries, files);
  const byName = new Map(files.map((file) => [file.name, file]));
  const lines = match.unmatched.map(({ name, why }) => `${name}: ${why}`);
  const chosen = new Map();
  for (const { name, entry } of match.matched) {
    const file = byName.get(name);
    const other = chosen.get(entry);
    if (!other || file.lastModified > other.lastModified) chosen.set(entry, file);
  }
  cancelEncoding();
  const batch = { cancelled: false };
  page.batch = batch;
  reportSound("");
  let replaced = 0;
  let unchanged = 0;
  let done = 0;
  for (const [index, file] of chosen) {
    if (batch.cancelled || page.listing !== listing) break;
    const entry = entries[index];
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (page.listing !== listing) break;
    if (holdsEntrysSound(bytes, !bytesStartWithHeader(bytes), entry)) {
      ++unchanged;
    } else if (await replaceEntry(entry, file, {
      tell: (message) => lines.push(message),
      shown: (fraction) => (done + fraction) / chosen.size,
    })) {
      ++replaced;
    }
    ++done;
  }
  if (page.batch === batch) page.batch = null;
  if (page.listing !== listing) return;
  const left = chosen.size - done;
  lines.push(`${replaced} replaced, ${unchanged} unchanged, ${match.unmatched.length} unmatched` +
             (left > 0 ? `, ${left} left as they were (cancelled)` : ""));
  element("export-report").textContent = lines.join("\n");
}

// The files dropped, a folder's own files in place of the folder, where the browser gives them.
async function droppedFiles(transfer) {
  const folders = [...(transfer.items || [])]
    .map((item) => item.webkitGetAsEntry?.())
    .filter((entry) => entry && entry.isDirectory);
  if (folders.length === 0) return [...transfer.files];
  const files = [...transfer.files].filter((file) => !folders.some((folder) => folder.name === file.name));
  for (const folder of folders) {
    const reader = folder.createReader();
    // A folder's entries come a batch at a time, until an empty one.
    for (let batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      batch.length > 0;
      batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject))) {
      for (const entry of batch) {
        if (entry.isFile) files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
      }
    }
  }
  return files;
}

function undoReplacement(entry) {
  const replacement = page.replacements.get(entry.number);
  if (!replacement) return;
  replacement.buffer.release();
  page.replacements.delete(entry.number);
  page.unsaved = true;
  page.view.replace(entry.number, null);
  element("save-archive").hidden = page.replacements.size === 0;
  if (page.selected === entry) selectEntry(entry);
}

// The patched archive as the library plans it, made of slices of the archive's file and the new
// bytes, so that the archive is never copied whole; the dictionary too where its fields change.
function saveArchive() {
  const source = page.source;
  const report = element("export-report");
  const numbers = [...page.replacements.keys()].sort((a, b) => a - b);
  const plan = planArchive({
    wad: source.archive.buffer, dict: source.dict, game: Number(gameControl.value),
    replacements: numbers.map((number) => ({ entry: number - 1,
                                             buffer: page.replacements.get(number).buffer })),
  });
  if (plan.error) {
    const entry = plan.entry === undefined ? null : page.view.entries[plan.entry];
    report.textContent = `No archive made: ${entry ? `${entry.shown}: ` : ""}${plan.error}`;
    return;
  }
  const parts = plan.ranges.map((range) => {
    if (range.kind === "copy") return source.file.slice(range.offset, range.offset + range.size);
    if (range.kind === "zeros") return new Uint8Array(range.size);
    const buffer = page.replacements.get(numbers[range.replacement]).buffer;
    return buffer.bytes(range.offset, range.size);
  });
  download(parts, source.name, "application/octet-stream");
  if (plan.dictionary) download([plan.dictionary], source.dictName, "application/octet-stream");
  page.unsaved = false;
  const grown = plan.placed.filter((placed) => placed.slot !== placed.oldSlot).length;
  report.textContent = `${source.name} prepared for download, ${numbers.length} ` +
    `${numbers.length === 1 ? "sound" : "sounds"} replaced` +
    (plan.dictionary ? `, with ${source.dictName}, whose fields follow the ${grown} grown ` +
                       `${grown === 1 ? "slot" : "slots"}` : ", every other byte as it was");
}

// The files chosen or dropped on the page, the game, and the prompt before unsaved work goes.
function wireOpening() {
  // Emptied once read, so that choosing the same files again opens them again.
  element("files").addEventListener("change", (event) => {
    const files = [...event.target.files];
    event.target.value = "";
    openFiles(files);
  });
  // Leaving the page drops what was replaced and not saved: the browser asks first.
  window.addEventListener("beforeunload", (event) => {
    if (page.replacements.size === 0 || !page.unsaved) return;
    event.preventDefault();
    event.returnValue = "";
  });
  const drop = element("drop");
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    // A folder comes as a file that cannot be read: say what it is and what to drop instead.
    const folder = [...(event.dataTransfer.items || [])]
      .map((item) => item.webkitGetAsEntry?.())
      .find((entry) => entry && entry.isDirectory);
    if (folder) {
      report(`${folder.name} is a folder, which the page cannot open: drop the archive and its ` +
             "dictionary (the VAGWAD and VAGDIR files), or carved .VAGp files, themselves.");
      return;
    }
    openFiles(event.dataTransfer.files);
  });
  gameControl.addEventListener("change", listArchive);
}

// The waveform's zoom, pointer and keys, and its buttons.
function wireWaveform() {
  const waveform = element("waveform");
  page.player.readout = element("position");
  waveform.addEventListener("wheel", (event) => {
    if (!page.player.sound) return;
    event.preventDefault();
    page.player.zoom(event.deltaY > 0 ? 1.25 : 0.8, page.player.timeAt(event.offsetX));
  }, { passive: false });
  waveform.addEventListener("pointermove", (event) => {
    if (page.player.sound) page.player.setPointer(page.player.timeAt(event.offsetX));
  });
  waveform.addEventListener("pointerleave", () => page.player.setPointer(null));
  // The waveform's own keys, kept from the list's while it has the focus.
  const waveformKeys = {
    "+": () => page.player.zoom(0.5), "=": () => page.player.zoom(0.5),
    "-": () => page.player.zoom(2), "0": () => page.player.showAll(),
    ArrowLeft: () => page.player.pan(-0.25), ArrowRight: () => page.player.pan(0.25),
  };
  waveform.addEventListener("keydown", (event) => {
    if (!(event.key in waveformKeys) || event.ctrlKey || event.metaKey || event.altKey) return;
    event.preventDefault();
    event.stopPropagation();
    waveformKeys[event.key]();
  });
  element("show-seam").addEventListener("click", () => page.player.showSeam());
  element("show-all").addEventListener("click", () => page.player.showAll());
}

// Replacing: a file chosen or dropped on a row (several on the list), Undo, Cancel, the
// original heard beside its replacement, and the archive saved with them.
function wireReplacing() {
  element("replace-file").addEventListener("change", (event) => {
    const [file] = event.target.files;
    event.target.value = "";
    if (file && page.selected) replaceEntry(page.selected, file);
  });
  element("undo").addEventListener("click", () => {
    if (page.selected) undoReplacement(page.selected);
    focusList();
  });
  element("cancel-encode").addEventListener("click", () => {
    cancelEncoding();
    focusList();
  });
  // The original beside its replacement, at the replacement's loudness (their RMS matched), so
  // that the edit is heard rather than a change of level.
  element("play-original").addEventListener("click", () => {
    const entry = page.selected;
    if (!entry || !entry.sound) return;
    const original = decodeEntry(entry);
    if (original.error) return;
    const shown = page.player.sound;
    const gain = shown ? loudnessRatio(shown.samples, original.samples) : 1;
    page.player.playOther(original, gain);
  });
  element("save-archive").addEventListener("click", saveArchive);
  // A sound file dropped on a row replaces that row's sound.
  const rows = element("entries").tBodies[0];
  rows.addEventListener("dragover", (event) => {
    if (!page.source || page.source.carved || page.view.indexAt(event.target) < 0) return;
    event.preventDefault();
    for (const marked of rows.querySelectorAll(".drop-target")) marked.classList.remove("drop-target");
    event.target.closest("tr").classList.add("drop-target");
  });
  rows.addEventListener("dragleave", (event) => event.target.closest("tr")?.classList.remove("drop-target"));
  rows.addEventListener("drop", async (event) => {
    const index = page.view.indexAt(event.target);
    if (index < 0 || !page.source || page.source.carved) return;
    event.preventDefault();
    event.target.closest("tr")?.classList.remove("drop-target");
    const single = event.dataTransfer.files.length === 1 &&
      !event.dataTransfer.items?.[0]?.webkitGetAsEntry?.()?.isDirectory;
    // Several files, or a folder, replace the entries they name; one file the row's.
    const files = single ? [...event.dataTransfer.files] : await droppedFiles(event.dataTransfer);
    if (files.length === 0) return;
    page.view.select(index);
    if (!page.source.held) {
      reportSound(kReplacingNeedsHeld);
    } else if (single) {
      replaceEntry(page.selected, files[0]);
    } else {
      replaceFromFiles(files);
    }
  });
}

// Play and Stop, the loop, and the spectrogram, which follows the waveform's view.
function wirePlayback() {
  page.spectrogram = new Spectrogram(element("spectrogram"));
  const spectrogramOf = () => [page.player.sound, page.player.view, (k) => page.player.frameAt(k)];
  page.player.onPaint = () => {
    page.spectrogram.update(...spectrogramOf());
    // The original follows the replacement's view, within its own length.
    const { original } = page;
    if (original.sound) {
      const frames = original.sound.facts.frames;
      const { first, end } = page.player.view;
      original.view = { first: Math.min(first, frames), end: Math.min(end, Math.max(frames, 1)) };
      original.picture = null;
      original.columns();
      original.draw();
    }
  };
  element("show-spectrogram").addEventListener("change", (event) =>
    page.spectrogram.setEnabled(event.target.checked, ...spectrogramOf()));
  // One button plays the sound and stops it; while the original plays, it plays the sound.
  const play = element("play");
  play.addEventListener("click", () => {
    if (page.player.state.playing && !page.player.other) {
      page.player.stop();
    } else {
      page.player.play();
    }
  });
  page.player.onState = () => {
    const playing = page.player.state.playing && !page.player.other;
    play.textContent = playing ? "Stop" : "Play";
    play.setAttribute("aria-pressed", String(playing));
  };
  element("loop").addEventListener("change", (event) => page.player.setLooping(event.target.checked));
}

// The chosen sound saved as VAG or WAV, and the list as a .zip.
function wireSaving() {
  const saveSelected = async (kind, from = saving) => {
    if (!page.selected) return;
    const refusals = await saveOne(page.selected, kind, from);
    reportSound(refusals.join("\n"));
  };
  element("save-vag").addEventListener("click", () => saveSelected("vag"));
  element("save-wav").addEventListener("click", () => saveSelected("wav"));
  element("save-original").addEventListener("click", () => saveSelected("vag", savingOriginal));
  const zip = async (kind) => {
    const filtered = element("filtered-only").checked;
    const entries = filtered ? page.view.filtered() : page.view.entries;
    // A .zip of part of the list is named apart from the whole one's.
    const part = filtered && entries.length < page.view.entries.length ? "-filtered" : "";
    const archive = (page.source ? page.source.name : "sounds").replace(/\.[^.]*$/, "") + part;
    const shown = element("export-report");
    if (entries.length === 0) {
      shown.textContent = `No .zip made: there is no sound to save${filtered ? " (the filter shows none)" : ""}`;
      return;
    }
    // A large .zip goes straight into a file the person chooses, where the browser can write
    // one, rather than into the browser's own storage first.
    let writable = null;
    // One that cannot be made is refused before anyone is asked where to put it.
    const estimate = window.showSaveFilePicker ? zipEstimate(entries, kind) : null;
    if (estimate !== null && zipMayFit(entries.length, estimate) &&
        estimate > page.zipsToFilesFrom) {
      try {
        const handle = await window.showSaveFilePicker({
          suggestedName: `${archive}-${kind}.zip`,
          types: [{ description: ".zip file", accept: { "application/zip": [".zip"] } }],
        });
        writable = await handle.createWritable();
      } catch (error) {
        shown.textContent = error.name === "AbortError" ? "No .zip made: no file was chosen"
                                                         : `No .zip made: ${error.message}`;
        return;
      }
    }
    // Made a slice at a time, its progress shown and Cancel at hand.
    const cancel = element("cancel-zip");
    let cancelled = false;
    const stop = () => { cancelled = true; };
    cancel.hidden = false;
    cancel.addEventListener("click", stop, { once: true });
    page.zipping = { cancel: stop };
    // One .zip at a time.
    for (const id of ["zip-vag", "zip-wav"]) element(id).disabled = true;
    const { name, written, refusals, failed } = await saveAll(entries, kind, saving, archive, writable, {
      progress: (done, total) => { shown.textContent = `making the .zip: ${done} of ${total} files…`; },
      cancelled: () => cancelled,
    });
    cancel.removeEventListener("click", stop);
    cancel.hidden = true;
    page.zipping = null;
    for (const id of ["zip-vag", "zip-wav"]) element(id).disabled = false;
    const files = `${written} ${kind === "wav" ? "WAV" : "VAG"} ${written === 1 ? "file" : "files"}`;
    // What the page did: a file it wrote and closed is written; whether a download is kept is
    // the browser's and the person's.
    const done = writable ? `${name} written, ${files}` : `${name} prepared for download, ${files}`;
    shown.textContent = (failed ? `No .zip made: ${failed}` : done) +
      (refusals.length ? `; left out: ${refusals.join("; ")}` : "");
  };
  element("zip-vag").addEventListener("click", () => zip("vag"));
  element("zip-wav").addEventListener("click", () => zip("wav"));
}

// The list's keys and the player's, wherever the focus is but in a control.
// Whether the control with the focus uses `key` itself: a text field, a number, a range or a
// list every key here; a box, a button, a link or a file chooser Space and Enter; a radio
// button the arrows. Elsewhere the key is the list's or the player's.
function controlTakes(target, key) {
  const input = target.closest("input");
  const pressed = ["checkbox", "radio", "button", "submit", "reset", "file", "color"];
  if (target.closest("textarea, select, [contenteditable]") || (input && !pressed.includes(input.type))) {
    return true;
  }
  if (key === " " || key === "Enter") return Boolean(target.closest("input, button, summary, a"));
  if (key.startsWith("Arrow")) return Boolean(input && input.type === "radio");
  return false;
}

// How many times louder (in RMS) the sound `to` is than the sound `from`, each its channels'
// samples; 1 where either is silent, and never more than 16.
function loudnessRatio(to, from) {
  const rms = (planes) => {
    let sum = 0;
    let count = 0;
    for (const plane of planes) {
      for (const sample of plane) sum += sample * sample;
      count += plane.length;
    }
    return count > 0 ? Math.sqrt(sum / count) : 0;
  };
  const [target, source] = [rms(to), rms(from)];
  return target > 0 && source > 0 ? Math.min(target / source, 16) : 1;
}

// Where the focus goes once the control that had it is gone (Undo, Cancel): the list.
function focusList() {
  element("entries").focus({ preventScroll: true });
}

function wireKeys() {
  // The list's keys, and the player's, wherever the focus is but in a control that uses the key
  // itself (a click on Play leaves the arrows and L to the list). Escape stops what plays, or
  // cancels an encoding under way.
  const steps = {
    ArrowDown: () => 1, ArrowUp: () => -1, PageDown: () => page.view.page(),
    PageUp: () => -page.view.page(), Home: () => -page.view.shown.length,
    End: () => page.view.shown.length,
  };
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === "Escape") {
      if (page.zipping) {
        page.zipping.cancel();
      } else if (page.encoding || page.batch) {
        cancelEncoding();
        focusList();
      } else {
        page.player.stop();
      }
      return;
    }
    if (controlTakes(event.target, event.key)) return;
    if (!page.view || page.view.entries.length === 0) return;
    if (event.key in steps) {
      event.preventDefault();
      page.view.move(steps[event.key]());
    } else if (event.key === " ") {
      event.preventDefault();
      page.player.toggle();
    } else if (event.key === "l" || event.key === "L") {
      const loop = element("loop");
      if (loop.disabled) return;
      loop.checked = !loop.checked;
      page.player.setLooping(loop.checked);
    }
  });
}

function init() {
  page.view = new ArchiveView(element("entries"), element("filter"), element("count"), selectEntry,
                              element("announce"));
  wireOpening();
  wireWaveform();
  wireReplacing();
  wirePlayback();
  wireSaving();
  wireKeys();
  page.player.prepare();
  say("ready: open an archive and its dictionary, or carved VAG files");
  document.body.dataset.ready = "true";
  // While nobody has chosen anything yet.
  setTimeout(warmUp, 0);
}

loadLibrary().then(init, (error) => report(`The page cannot start: ${error}`));

