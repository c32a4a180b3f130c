// Saving: one sound as its VAG file (the bytes wadcarve writes) or its WAV file (the bytes
// vag2wav writes), or many as one .zip, named as wadcarve names its files; a name that wadcarve
// would refuse is reported and left out.
import { kLargestZip, kMostZipFiles } from "./listing.js";

// How long the making of a .zip runs before it gives way to the page.
const kSliceMilliseconds = 40;

// Hands `parts` (bytes or blobs) to the browser as a download named `name`. Whether the person
// keeps it is the browser's to know, not the page's.
export function download(parts, name, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const kDecoder = new TextDecoder("utf-8", { fatal: true });

// The file's name for `entry`, or why it cannot be saved.
function nameOf(entry, kind, source) {
  const extension = kind === "wav" ? ".wav" : ".VAGp";
  const refused = source.refusedName(entry.name, extension);
  if (refused !== null) return { refused };
  return { name: kDecoder.decode(entry.name) + extension };
}

// The file's bytes for `entry`, named `name`, or why it cannot be saved; read from the archive's
// file where the page does not hold it.
async function bytesOf(entry, kind, source, name) {
  if (kind === "vag") return { name, bytes: await source.bytes(entry) };
  const wav = await source.wav(entry);
  if (typeof wav === "string") return { refused: `${name}: ${wav}` };
  return { name, bytes: wav };
}

export async function saveOne(entry, kind, source) {
  const named = nameOf(entry, kind, source);
  const file = named.refused ? named : await bytesOf(entry, kind, source, named.name);
  if (file.refused) return [file.refused];
  download([file.bytes], file.name, kind === "wav" ? "audio/wav" : "application/octet-stream");
  return [];
}

// The entries in one .zip, stored as they are, made a file at a time: into `writable` (a file
// the person chose, through the File System Access API), or else into blobs, which the browser
// may keep on disk, so that no single buffer holds the whole .zip. Returns the .zip's name and
// how many files it holds, the refusals as lines, and why no .zip could be made (`failed`), if
// none was. The work gives way to the page every few tens of milliseconds, so that it repaints
// and answers: `progress(done, total)` hears how far it is, and `cancelled()` stops it, with no
// .zip made.
export async function saveAll(entries, kind, source, archiveName, writable = null,
                              { progress = () => {}, cancelled = () => false } = {}) {
  // The names first, each file's bytes then one at a time.
  const files = new Map();
  const refusals = [];
  for (const entry of entries) {
    const file = nameOf(entry, kind, source);
    if (file.refused) {
      refusals.push(file.refused);
    } else {
      // The later of two entries with one name replaces the earlier, as in a directory.
      files.set(file.name, entry);
    }
  }
  const name = `${archiveName}-${kind}.zip`;
  if (files.size > kMostZipFiles) {
    return {
      name, written: 0, refusals,
      failed: `${files.size} files are more than a .zip holds (${kMostZipFiles}): filter the ` +
              "list and save the sounds it shows, or carve them with wadcarve",
    };
  }
  const parts = [];
  let size = 0;
  let failure = null;
  // The writes to the chosen file, in order; each file's wait for them bounds what is queued.
  let writing = Promise.resolve();
  const zip = new fflate.Zip((error, chunk) => {
    if (error) failure = error.message;
    size += chunk ? chunk.length : 0;
    if (!chunk || size > kLargestZip) return;
    if (writable) {
      writing = writing.then(() => writable.write(chunk));
    } else {
      parts.push(new Blob([chunk]));
    }
  });
  let written = 0;
  let slice = performance.now();
  for (const [member, entry] of files) {
    if (performance.now() - slice > kSliceMilliseconds) {
      progress(written, files.size);
      await new Promise((resolve) => setTimeout(resolve, 0));
      slice = performance.now();
    }
    if (cancelled()) {
      failure = "cancelled";
      break;
    }
    // A VAG file too large for what is left is not read at all: it may be gigabytes long.
    if (kind === "vag" && size + entry.size > kLargestZip) {
      size += entry.size;
      break;
    }
    const file = await bytesOf(entry, kind, source, member);
    if (file.refused) {
      refusals.push(file.refused);
      continue;
    }
    const stored = new fflate.ZipPassThrough(file.name);
    zip.add(stored);
    // Read from the archive's file, where the page does not hold it.
    const bytes = file.bytes instanceof Blob ? new Uint8Array(await file.bytes.arrayBuffer())
                                             : file.bytes;
    stored.push(bytes, true);
    written += 1;
    if (size > kLargestZip || failure) break;
    try {
      await writing;
    } catch (error) {
      failure = `${name} could not be written: ${error.message}`;
      break;
    }
  }
  if (size <= kLargestZip && !failure) zip.end();
  if (size > kLargestZip) {
    failure = "the .zip would be larger than the 4 GiB a .zip holds: filter the list and save " +
              "fewer sounds, or carve them with wadcarve";
  }
  if (writable) {
    try {
      await writing;
    } catch (error) {
      failure = failure ?? `${name} could not be written: ${error.message}`;
    }
    try {
      // A file left half written would look like a .zip: it is kept only whole.
      if (failure) {
        await writable.abort();
      } else {
        await writable.close();
      }
    } catch (error) {
      failure = failure ?? `${name} could not be written: ${error.message}`;
    }
  }
  if (failure) return { name, written: 0, refusals, failed: failure };
  if (!writable) download(parts, name, "application/zip");
  return { name, written, refusals, failed: null };
}
