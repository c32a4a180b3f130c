// What the spectrogram's worker runs: for each column, the power spectrum of the samples around
// the column's middle (a Hann window, one FFT), read on rows of log-spaced frequencies, and the
// picture made of them in decibels below the loudest. A plain script that the build puts into the
// page as text.
const kFloorDecibels = -90;

// An in-place radix-2 FFT of `re` and `im` (their length a power of two).
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const angle = (-2 * Math.PI) / size;
    const stepRe = Math.cos(angle);
    const stepIm = Math.sin(angle);
    for (let start = 0; start < n; start += size) {
      let wRe = 1;
      let wIm = 0;
      for (let k = 0; k < size / 2; ++k) {
        const a = start + k;
        const b = a + size / 2;
        const tRe = re[b] * wRe - im[b] * wIm;
        const tIm = re[b] * wIm + im[b] * wRe;
        re[b] = re[a] - tRe;
        im[b] = im[a] - tIm;
        re[a] += tRe;
        im[a] += tIm;
        [wRe, wIm] = [wRe * stepRe - wIm * stepIm, wRe * stepIm + wIm * stepRe];
      }
    }
  }
}

// From dark to bright through blue, magenta and yellow.
function colour(level) {
  const stops = [[8, 8, 24], [48, 18, 110], [170, 40, 120], [245, 120, 50], [252, 240, 160]];
  const at = Math.min(Math.max(level, 0), 1) * (stops.length - 1);
  const low = Math.floor(at);
  const high = Math.min(low + 1, stops.length - 1);
  const part = at - low;
  return stops[low].map((value, c) => Math.round(value + (stops[high][c] - value) * part));
}

onmessage = ({ data }) => {
  const { asked, samples, rate, columns, rows, centres, size, lowest } = data;
  const window = new Float32Array(size);
  for (let i = 0; i < size; ++i) window[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (size - 1));
  const highest = rate / 2;
  // The bins each row reads, low to high: a row takes the loudest bin it spans.
  const edges = new Float64Array(rows + 1);
  for (let r = 0; r <= rows; ++r) edges[r] = (lowest * (highest / lowest) ** (r / rows) * size) / rate;
  const power = new Float32Array(columns * rows);
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  const spectrum = new Float64Array(size / 2);
  let loudest = 1e-20;
  let peak = { power: -1, hz: 0 };
  for (let c = 0; c < columns; ++c) {
    const from = centres[c] - size / 2;
    for (let i = 0; i < size; ++i) {
      const k = from + i;
      re[i] = k >= 0 && k < samples.length ? samples[k] * window[i] : 0;
      im[i] = 0;
    }
    fft(re, im);
    for (let k = 0; k < size / 2; ++k) spectrum[k] = re[k] * re[k] + im[k] * im[k];
    // The loudest bin of the column in the middle, placed between its neighbours.
    if (c === Math.floor(columns / 2)) {
      for (let k = 1; k < size / 2 - 1; ++k) {
        if (spectrum[k] > peak.power) {
          const [a, b, d] = [Math.log(spectrum[k - 1] + 1e-30), Math.log(spectrum[k] + 1e-30),
                             Math.log(spectrum[k + 1] + 1e-30)];
          const shift = (a - 2 * b + d) !== 0 ? (0.5 * (a - d)) / (a - 2 * b + d) : 0;
          peak = { power: spectrum[k], hz: ((k + shift) * rate) / size };
        }
      }
    }
    for (let r = 0; r < rows; ++r) {
      const low = Math.floor(edges[r]);
      const high = Math.max(low + 1, Math.ceil(edges[r + 1]));
      let most = 0;
      for (let k = low; k < high && k < size / 2; ++k) most = Math.max(most, spectrum[k]);
      power[c * rows + r] = most;
      loudest = Math.max(loudest, most);
    }
  }
  const pixels = new Uint8ClampedArray(columns * rows * 4);
  for (let c = 0; c < columns; ++c) {
    for (let r = 0; r < rows; ++r) {
      const decibels = 10 * Math.log10(power[c * rows + r] / loudest + 1e-30);
      const [red, green, blue] = colour(1 - decibels / kFloorDecibels);
      // Low frequencies at the bottom.
      const at = ((rows - 1 - r) * columns + c) * 4;
      pixels[at] = red;
      pixels[at + 1] = green;
      pixels[at + 2] = blue;
      pixels[at + 3] = 255;
    }
  }
  postMessage({ asked, pixels, columns, rows, peakHz: peak.hz }, [pixels.buffer]);
};
