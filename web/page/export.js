// Saving: one sound as its VAG file (the bytes wadcarve writes) or its WAV file (the bytes
// vag2wav writes), or many as one .zip, named as wadcarve names its files; a name that wadcarve
// would refuse is reported and left out.

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const kDecoder = new TextDecoder("utf-8", { fatal: true });

// The file's bytes and name for `entry`, or why it cannot be saved.
function fileOf(entry, kind, source) {
  const extension = kind === "wav" ? ".wav" : ".VAGp";
  const refused = source.refusedName(entry.name, extension);
  if (refused !== null) return { refused };
  const name = kDecoder.decode(entry.name) + extension;
  if (kind === "vag") return { name, bytes: source.bytes(entry) };
  const wav = source.wav(entry);
  if (typeof wav === "string") return { refused: `${name}: ${wav}` };
  return { name, bytes: wav };
}

export function saveOne(entry, kind, source) {
  const file = fileOf(entry, kind, source);
  if (file.refused) return [file.refused];
  download(file.bytes, file.name, kind === "wav" ? "audio/wav" : "application/octet-stream");
  return [];
}

// The entries in one .zip, stored as they are; the refusals, as lines.
export function saveAll(entries, kind, source, archiveName) {
  const files = {};
  const refusals = [];
  for (const entry of entries) {
    const file = fileOf(entry, kind, source);
    if (file.refused) {
      refusals.push(file.refused);
    } else {
      // The later of two entries with one name replaces the earlier, as in a directory.
      files[file.name] = [file.bytes, { level: 0 }];
    }
  }
  const zipped = fflate.zipSync(files, { level: 0 });
  download(zipped, `${archiveName}-${kind}.zip`, "application/zip");
  return { written: Object.keys(files).length, refusals };
}
