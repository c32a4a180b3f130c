// The page: what is opened, the list, the sound, the saving, and the keys.
import { ArchiveView, seconds } from "./archive.js";
import {
  LibraryBuffer, decode, guessGame, inspect, loadLibrary, refusedName, scanArchive, shownName,
  wavFile,
} from "./bridge.js";
import { saveAll, saveOne } from "./export.js";
import { Player } from "./player.js";

// The largest file the page opens: it holds the archive once in the library's memory, which
// WebAssembly bounds at 4 GiB, beside what decoding and saving need.
const kLargestFile = 1024 * 1024 * 1024;

const element = (id) => document.getElementById(id);
const status = element("status");
const problem = element("problem");
const gameControl = element("game");

const page = {
  source: null,  // {buffer, dict, name, carved} of what is open
  view: null,
  player: new Player(element("waveform")),
  selected: null,
};
// For the page's tests, which drive it as a person does and read what it plays.
window.wadcarvePage = page;

function report(message) {
  problem.textContent = message;
  problem.hidden = !message;
}

function say(message) {
  status.textContent = message;
}

function releaseSource() {
  if (!page.source) return;
  page.source.buffer.release();
  if (page.source.dict) page.source.dict.release();
  for (const file of page.source.files || []) file.buffer.release();
  page.source = null;
}

// What saving reads of the open files.
const saving = {
  refusedName,
  bytes: (entry) => entry.from.bytes(entry.offset, entry.size),
  wav: (entry) => wavFile(entry.from, entry.offset, entry.size),
};

function showEntries(entries) {
  page.view.show(entries);
  element("list").hidden = false;
  element("export").hidden = entries.length === 0;
  element("sound").hidden = true;
  page.player.stop();
  if (entries.length > 0) page.view.select(0);
}

// Lists the open archive for the game the control names, as wadcarve lists it.
function listArchive() {
  const source = page.source;
  if (!source || source.carved) return;
  const game = Number(gameControl.value);
  const result = scanArchive(source.buffer, source.dict, game);
  for (const line of result.lines) console.debug(line);
  if (result.error) {
    // The names the progress lines gave before the failure, as wadcarve prints them.
    const named = result.lines.map((line) => line.replace(/^(mono|stereo) file named /, "").replace(/ found$/, ""));
    report(`${result.error}\n\nNamed before it: ${named.length ? named.join(", ") : "none"}`);
    showEntries([]);
    say(`${source.name}, game ${game}: ${result.lines.length} sounds named before the error`);
    return;
  }
  const entries = result.entries.map((entry) => ({ ...entry, from: source.buffer }));
  if (entries.length === 0) {
    report(`found 0 VAG entries: ${source.name} holds no header of game ${game} ` +
           `(${game === 1 ? "VAGp" : "pGAV"}); is it from another game?`);
  } else {
    report(source.dict ? "" : "Without its dictionary the sounds are numbered; open the " +
           "archive's VAGDIR file with it to name them.");
  }
  showEntries(entries);
  say(`${source.name}: found ${entries.length} VAG entries, game ${game}`);
}

function hasMagicAt(bytes, offset) {
  const text = String.fromCharCode(...bytes.subarray(offset, offset + 4));
  return text === "VAGp" || text === "pGAV";
}

function holdsMagic(bytes) {
  for (let at = 0; at + 4 <= bytes.length; ++at) {
    if ((bytes[at] === 0x56 || bytes[at] === 0x70) && hasMagicAt(bytes, at)) return true;
  }
  return false;
}

async function openFiles(fileList) {
  const files = [...fileList];
  if (files.length === 0) return;
  report("");
  const tooLarge = files.find((file) => file.size > kLargestFile);
  if (tooLarge) {
    report(`${tooLarge.name} is ${(tooLarge.size / 2 ** 30).toFixed(2)} GiB: this page opens ` +
           "files of up to 1 GiB. wadcarve, the command, has no such limit.");
    return;
  }
  const carved = files.filter((file) => /\.vagp$/i.test(file.name));
  if (carved.length > 0 && carved.length < files.length) {
    report("Open an archive with its dictionary, or carved .VAGp files, not both at once.");
    return;
  }
  say(`reading ${files.map((file) => file.name).join(", ")}…`);
  const contents = await Promise.all(files.map(async (file) => new Uint8Array(await file.arrayBuffer())));
  releaseSource();
  if (carved.length > 0) {
    openCarved(files, contents);
    return;
  }
  if (files.length > 2) {
    report(`${files.length} files: open one archive and its dictionary.`);
    return;
  }
  // The archive is the file that holds headers; the dictionary the one that does not.
  const holds = contents.map((bytes) => holdsMagic(bytes));
  const archives = holds.filter(Boolean).length;
  if (archives !== 1) {
    report(archives === 0
      ? `No archive: ${files.map((file) => file.name).join(" and ")} ${files.length > 1 ? "hold" : "holds"} no VAGp or pGAV header.`
      : "Two archives: open one archive and its dictionary.");
    return;
  }
  const wadIndex = holds.indexOf(true);
  let buffer;
  let dict = null;
  try {
    buffer = new LibraryBuffer(contents[wadIndex]);
    if (files.length === 2) dict = new LibraryBuffer(contents[1 - wadIndex]);
  } catch (error) {
    if (buffer) buffer.release();
    report(`${files[wadIndex].name}: ${error.message}`);
    return;
  }
  page.source = { buffer, dict, name: files[wadIndex].name, carved: false };
  gameControl.value = String(guessGame(buffer, dict));
  listArchive();
}

function openCarved(files, contents) {
  const entries = [];
  const opened = [];
  const problems = [];
  files.forEach((file, index) => {
    const buffer = new LibraryBuffer(contents[index]);
    opened.push({ buffer });
    const facts = inspect(buffer, 0, buffer.size);
    if (facts.soundError) problems.push(`${file.name}: ${facts.soundError}`);
    const name = new TextEncoder().encode(file.name.replace(/\.vagp$/i, ""));
    entries.push({
      number: index + 1, name, shown: shownName(name), offset: 0, size: buffer.size, from: buffer,
      sound: facts.sound, soundError: facts.soundError,
    });
  });
  page.source = { buffer: opened[0].buffer, dict: null, name: files[0].name, carved: true,
                  files: opened.slice(1) };
  report(problems.join("\n"));
  showEntries(entries);
  say(`${entries.length} carved ${entries.length === 1 ? "file" : "files"}`);
}

function selectEntry(entry) {
  page.selected = entry;
  element("sound").hidden = false;
  element("sound-name").textContent = entry.shown;
  if (!entry.sound) {
    page.player.stop();
    report(`${entry.shown}: ${entry.soundError}`);
    return;
  }
  const sound = decode(entry.from, entry.offset, entry.size);
  if (sound.error) {
    report(`${entry.shown}: ${sound.error}`);
    return;
  }
  page.player.load(sound);
}

function init() {
  page.view = new ArchiveView(element("entries"), element("filter"), element("count"), selectEntry);
  element("files").addEventListener("change", (event) => openFiles(event.target.files));
  const drop = element("drop");
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    openFiles(event.dataTransfer.files);
  });
  gameControl.addEventListener("change", listArchive);
  element("play").addEventListener("click", () => page.player.play());
  element("stop").addEventListener("click", () => page.player.stop());
  element("loop").addEventListener("change", (event) => page.player.setLooping(event.target.checked));
  const saveSelected = (kind) => {
    if (!page.selected) return;
    const refusals = saveOne(page.selected, kind, saving);
    report(refusals.join("\n"));
  };
  element("save-vag").addEventListener("click", () => saveSelected("vag"));
  element("save-wav").addEventListener("click", () => saveSelected("wav"));
  const zip = (kind) => {
    const entries = element("filtered-only").checked ? page.view.filtered() : page.view.entries;
    const archive = (page.source ? page.source.name : "sounds").replace(/\.[^.]*$/, "");
    const { written, refusals } = saveAll(entries, kind, saving, archive);
    element("export-report").textContent =
      `${written} ${kind === "wav" ? "WAV" : "VAG"} files saved` +
      (refusals.length ? `; left out: ${refusals.join("; ")}` : "");
  };
  element("zip-vag").addEventListener("click", () => zip("vag"));
  element("zip-wav").addEventListener("click", () => zip("wav"));
  document.addEventListener("keydown", (event) => {
    const typing = event.target.closest("input[type=search], select");
    if (typing || !page.view || page.view.entries.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      page.view.move(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === " " && !event.target.closest("button")) {
      event.preventDefault();
      page.player.toggle();
    } else if (event.key === "l" || event.key === "L") {
      const loop = element("loop");
      loop.checked = !loop.checked;
      page.player.setLooping(loop.checked);
    }
  });
  say("ready: open an archive and its dictionary, or carved VAG files");
  document.body.dataset.ready = "true";
}

loadLibrary().then(init, (error) => report(`The page cannot start: ${error}`));

