// What the worker runs: the library's own module, and the encoding of one replacement, whose
// progress it tells as it goes.
// A plain script that the build puts into the page as text; the page starts it after its own
// copy of the library's module, whose createTonecrate it calls.
const ready = createTonecrate();
onmessage = async ({ data }) => {
  const library = await ready;
  const { samples, frames, channels, rate, loop, crossfade, slot, game } = data;
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  const samplesAt = library._malloc(Math.max(1, bytes.length));
  const slotAt = library._malloc(Math.max(1, slot.length));
  if (!samplesAt || !slotAt) {
    postMessage({ made: { error: "there is not enough memory to encode a sound this long" } });
    return;
  }
  library.HEAPU8.set(bytes, samplesAt);
  library.HEAPU8.set(slot, slotAt);
  const made = library.replacementFromSamples({
    samples: samplesAt, frames, channels, rate, loop: loop ?? null, crossfade, slot: slotAt,
    slotSize: slot.length, game, progress: (done) => postMessage({ progress: done }),
  });
  library._free(samplesAt);
  library._free(slotAt);
  postMessage({ made });
};
