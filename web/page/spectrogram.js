// The spectrogram under the waveform: the sound the player shows, its channels mixed, over the
// player's view (zoomed and moved with it), each column's spectrum made in a worker of its own;
// frequencies on a log axis labelled in Hz, the loop marked.

const kWindowSize = 2048;
const kLowestHz = 20;
const kMostColumns = 1200;
const kMarks = [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];

export class Spectrogram {
  constructor(canvas) {
    this.canvas = canvas;
    this.enabled = false;
    this.worker = null;
    this.asked = 0;
    // What the page's tests read: the loudest frequency of the column in the middle, in Hz.
    this.peakHz = null;
  }

  // Shown or not; shown, drawn for `sound` over `view`.
  setEnabled(enabled, sound, view, frameAt) {
    this.enabled = enabled;
    this.canvas.hidden = !enabled;
    if (enabled) this.update(sound, view, frameAt);
  }

  // Drawn again for `sound` ({facts, samples}) over `view` ({first, end}, in the view's frames,
  // which `frameAt` turns into the sound's), where shown.
  update(sound, view, frameAt) {
    if (!this.enabled || !sound) return;
    const ratio = window.devicePixelRatio || 1;
    const columns = Math.max(1, Math.min(Math.round(this.canvas.clientWidth * ratio), kMostColumns));
    const rows = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    const { facts, samples } = sound;
    const rate = facts.sampleRate;
    // The view's frames, and half a window either side, the channels mixed.
    const from = view.first - kWindowSize / 2;
    const mono = new Float32Array(view.end - view.first + kWindowSize);
    for (let i = 0; i < mono.length; ++i) {
      const k = from + i;
      if (k < 0 || k >= (view.seam ? view.end : facts.frames)) continue;
      const frame = frameAt(k);
      let sum = 0;
      for (const plane of samples) sum += plane[frame];
      mono[i] = sum / samples.length;
    }
    const span = Math.max(view.end - view.first, 1);
    const centres = Int32Array.from({ length: columns },
                                    (_, c) => Math.round(kWindowSize / 2 + ((c + 0.5) * span) / columns));
    const lowest = Math.max(kLowestHz, rate / kWindowSize);
    if (!this.worker) {
      const script = document.getElementById("spectrogram-worker").textContent;
      this.worker = new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })));
    }
    // Each answer names its question: one that a later question has overtaken goes.
    const asked = ++this.asked;
    this.peakHz = null;
    this.worker.onmessage = ({ data }) => {
      if (data.asked !== this.asked) return;
      this.paint(data, { rate, lowest, view, facts });
    };
    this.worker.postMessage(
      { asked, samples: mono, rate, columns, rows, centres, size: kWindowSize, lowest }, [mono.buffer]);
  }

  paint({ pixels, columns, rows, peakHz }, { rate, lowest, view, facts }) {
    this.canvas.width = columns;
    this.canvas.height = rows;
    const context = this.canvas.getContext("2d");
    context.putImageData(new ImageData(pixels, columns, rows), 0, 0);
    const pixel = Math.max(1, Math.round(rows / Math.max(this.canvas.clientHeight, 1)));
    const highest = rate / 2;
    // The frequencies, on the left.
    context.font = `${12 * pixel}px system-ui, sans-serif`;
    context.textBaseline = "middle";
    context.textAlign = "left";
    for (const hz of kMarks) {
      if (hz < lowest || hz > highest) continue;
      const y = rows - (Math.log(hz / lowest) / Math.log(highest / lowest)) * rows;
      context.fillStyle = "rgb(255 255 255 / 55%)";
      context.fillRect(0, y, 6 * pixel, pixel);
      context.fillStyle = "rgb(255 255 255 / 85%)";
      const label = hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`;
      context.fillText(label, 8 * pixel, Math.min(Math.max(y, 8 * pixel), rows - 8 * pixel));
    }
    // The loop's ends, where they are in view.
    if (facts.loopFirst !== undefined && !view.seam) {
      context.fillStyle = "rgb(120 230 160 / 80%)";
      for (const frame of [facts.loopFirst, facts.loopLast + 1]) {
        const x = ((frame - view.first) / Math.max(view.end - view.first, 1)) * columns;
        if (x >= 0 && x <= columns) context.fillRect(x, 0, pixel, rows);
      }
    }
    this.peakHz = peakHz;
  }
}
