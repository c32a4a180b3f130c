// The sound: its waveform, both channels for stereo and the loop marked, and its playback, a
// marked loop repeating seamlessly between its samples.

// The sample rates the browser makes audio buffers at.
const kLowestBufferRate = 3000;
const kHighestBufferRate = 768000;
// The fewest sample frames the waveform zooms in to: a few per pixel column at most.
const kFewestFramesShown = 56;
// The time axis's height in CSS pixels, at the waveform's foot.
const kAxisHeight = 18;

// A time as the readout and the axis write it: seconds, with as many decimals as the step
// between the axis's ticks needs.
function seconds(time, step) {
  const decimals = Math.min(6, Math.max(0, Math.ceil(-Math.log10(step))));
  return `${time.toFixed(decimals)} s`;
}

// How much faster than a sound's own rate its buffer is made: 1, but where the browser makes no
// buffer at that rate (below 3,000 Hz or above 768,000 Hz) a rate it makes, which the playback
// rate takes back, so that the sound plays at its own speed and pitch.
function bufferScale(rate) {
  if (rate < kLowestBufferRate) return Math.ceil(kLowestBufferRate / rate);
  if (rate > kHighestBufferRate) return 1 / Math.ceil(rate / kHighestBufferRate);
  return 1;
}

// `sound`, which the library decoded, as an audio buffer of `context`.
function audioBufferOf(context, sound) {
  const { facts, samples } = sound;
  const buffer = context.createBuffer(facts.channels, Math.max(facts.frames, 1),
                                      facts.sampleRate * bufferScale(facts.sampleRate));
  samples.forEach((plane, channel) => {
    if (plane.length > 0) buffer.copyToChannel(plane, channel);
  });
  return buffer;
}

export class Player {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = null;
    this.sound = null;  // {facts, samples: [Float32Array]}
    this.buffer = null;
    this.source = null;
    this.started = 0;  // the context's time at the start
    this.looping = true;
    this.frame = 0;
    // The stretch of the sound the waveform shows, in sample frames: all of it until zoomed.
    this.view = { first: 0, end: 0 };
    this.readout = null;  // the element that tells the time under the pointer and the playhead's
    this.onPaint = null;  // told when the view or the sound changes, after the waveform is drawn
    this.onState = null;  // told when a playback starts or stops
    this.pointer = null;  // the time under the pointer, in seconds
    // What the page's tests read: whether it plays, the loop in seconds, and the playback's
    // place in the sound and its time since the start, which passes the loop's end only where
    // the sound loops.
    const player = this;
    this.state = {
      playing: false, looping: true, loopStart: null, loopEnd: null, plays: 0, gain: 1,
      get position() { return player.position(); },
      get elapsed() { return player.source ? player.context.currentTime - player.started : null; },
    };
  }

  // The audio output, made before the first sound plays, since making it takes longer than
  // starting a sound; it stays suspended, silent, until a click plays something.
  prepare() {
    if (!this.context) this.context = new AudioContext();
  }

  // Shows `sound`, which the library decoded; stops what played.
  load(sound) {
    this.stop();
    this.sound = sound;
    this.buffer = null;
    this.picture = null;
    const facts = sound.facts;
    this.state.loopStart = facts.loopFirst === undefined ? null : facts.loopFirst / facts.sampleRate;
    this.state.loopEnd =
      facts.loopFirst === undefined ? null : (facts.loopLast + 1) / facts.sampleRate;
    this.view = { first: 0, end: facts.frames };
    this.pointer = null;
    this.draw();
  }

  // Zooms by `factor` (below 1: in) around the time `at` (seconds), or the middle of the view.
  zoom(factor, at) {
    if (!this.sound) return;
    if (this.view.seam) this.view = { first: 0, end: this.sound.facts.frames };
    const frames = this.sound.facts.frames;
    const { first, end } = this.view;
    const span = end - first;
    const wanted = Math.min(frames, Math.max(kFewestFramesShown, Math.round(span * factor)));
    const centre = at === undefined ? first + span / 2 : at * this.sound.facts.sampleRate;
    const share = span > 0 ? (centre - first) / span : 0.5;
    const start = Math.round(Math.min(Math.max(centre - wanted * share, 0), frames - wanted));
    this.view = { first: start, end: start + wanted };
    this.picture = null;
    this.draw();
  }

  // Moves the view by `share` of its width (negative: earlier).
  pan(share) {
    if (!this.sound || this.view.seam) return;
    const frames = this.sound.facts.frames;
    const span = this.view.end - this.view.first;
    const start = Math.round(Math.min(Math.max(this.view.first + share * span, 0), frames - span));
    this.view = { first: start, end: start + span };
    this.picture = null;
    this.draw();
  }

  // The whole sound.
  showAll() {
    if (!this.sound) return;
    this.view = { first: 0, end: this.sound.facts.frames };
    this.picture = null;
    this.draw();
  }

  // The loop's seam as it plays: the loop's last samples, then its first, 10 ms of each side
  // of the join (at most half the loop), the join marked.
  showSeam() {
    if (!this.sound || !this.hasLoop()) return;
    const { facts } = this.sound;
    const length = facts.loopLast + 1 - facts.loopFirst;
    const side = Math.max(1, Math.min(Math.round(facts.sampleRate * 0.01), Math.floor(length / 2) || 1));
    this.view = { first: 0, end: 2 * side, seam: side };
    this.picture = null;
    this.draw();
  }

  // The sound's sample frame at the view's frame `k`: itself, or across the seam.
  frameAt(k) {
    const { seam } = this.view;
    if (!seam) return k;
    const { facts } = this.sound;
    return k < seam ? facts.loopLast + 1 - seam + k : facts.loopFirst + (k - seam);
  }

  // The time, in seconds, at a point `x` CSS pixels from the canvas's left.
  timeAt(x) {
    const { first, end } = this.view;
    const share = Math.min(Math.max(x / Math.max(this.canvas.clientWidth, 1), 0), 1);
    const k = Math.min(Math.floor(first + share * (end - first)), Math.max(end - 1, first));
    return this.frameAt(k) / this.sound.facts.sampleRate;
  }

  setPointer(seconds) {
    this.pointer = seconds;
    this.tell();
  }

  // Shows nothing, plays nothing.
  unload() {
    this.stop();
    this.sound = null;
    this.buffer = null;
    this.picture = null;
    this.state.loopStart = null;
    this.state.loopEnd = null;
    this.draw();
  }

  hasLoop() {
    return this.state.loopStart !== null;
  }

  setLooping(looping) {
    this.looping = looping;
    this.state.looping = looping;
    if (this.source) this.source.loop = looping && this.hasLoop();
  }

  audioBuffer() {
    if (!this.buffer) this.buffer = audioBufferOf(this.context, this.sound);
    return this.buffer;
  }

  play() {
    if (!this.sound) return;
    const scale = bufferScale(this.sound.facts.sampleRate);
    this.start(() => this.audioBuffer(), scale, (source) => {
      if (this.hasLoop()) {
        source.loopStart = this.state.loopStart / scale;
        source.loopEnd = this.state.loopEnd / scale;
      }
      source.loop = this.looping && this.hasLoop();
    });
    this.animate();
  }

  // Plays `sound` (another decoding, such as the sound a replacement replaced) once, the
  // waveform left as it is and no playhead drawn over it.
  // `gain` times as loud: the original of a replaced sound at the replacement's loudness.
  playOther(sound, gain = 1) {
    this.start(() => audioBufferOf(this.context, sound), bufferScale(sound.facts.sampleRate),
               () => {}, gain);
    this.other = true;
    if (this.onState) this.onState();
  }

  // Stops what plays and starts the buffer `made` makes, `scale` times faster than its sound
  // (see bufferScale), set up by `configure` first, `gain` times as loud.
  start(made, scale, configure = () => {}, gain = 1) {
    this.stop();
    this.prepare();
    this.context.resume();
    const source = this.context.createBufferSource();
    source.buffer = made();
    // The buffer's seconds are the sound's divided by the scale; the playback rate makes each
    // of them last as long as the sound's.
    source.playbackRate.value = 1 / scale;
    configure(source);
    if (gain === 1) {
      source.connect(this.context.destination);
    } else {
      const level = this.context.createGain();
      level.gain.value = gain;
      source.connect(level).connect(this.context.destination);
    }
    this.state.gain = gain;
    source.onended = () => {
      if (this.source === source) this.stop();
    };
    this.source = source;
    this.started = this.context.currentTime;
    source.start();
    this.state.playing = true;
    this.state.plays += 1;
    if (this.onState) this.onState();
  }

  stop() {
    this.other = false;
    if (this.source) {
      const source = this.source;
      this.source = null;
      source.onended = null;
      try {
        source.stop();
      } catch (error) {
        // Never started: nothing to stop.
      }
      source.disconnect();
    }
    this.state.playing = false;
    cancelAnimationFrame(this.frame);
    this.draw();
    if (this.onState) this.onState();
  }

  toggle() {
    if (this.state.playing) {
      this.stop();
    } else {
      this.play();
    }
  }

  // Where the playback is, in seconds from the start of the sound.
  position() {
    if (!this.source || this.other) return null;
    let time = this.context.currentTime - this.started;
    const { loopStart, loopEnd } = this.state;
    if (this.source.loop && time > loopEnd) {
      time = loopStart + ((time - loopStart) % (loopEnd - loopStart));
    }
    return time;
  }

  animate() {
    this.draw();
    if (this.state.playing) this.frame = requestAnimationFrame(() => this.animate());
  }

  // The waveform's width in samples' stretches: one per pixel of the screen, the canvas made
  // as large as the screen shows it (at 200 % zoom twice its CSS size), so that it stays sharp.
  columns() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(this.canvas.clientWidth * ratio);
    const height = Math.round(this.canvas.clientHeight * ratio);
    if (width > 0 && height > 0 && (width !== this.canvas.width || height !== this.canvas.height)) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.picture = null;
    }
    return this.canvas.width;
  }

  // The waveform and its loop, drawn once per sound; each frame of playback copies it and draws
  // the playhead over it.
  paint() {
    const picture = document.createElement("canvas");
    picture.width = this.canvas.width;
    picture.height = this.canvas.height;
    this.picture = picture;
    const context = picture.getContext("2d");
    const style = getComputedStyle(document.documentElement);
    const { width } = picture;
    const { facts } = this.sound;
    const pixel = Math.max(1, Math.round(width / Math.max(this.canvas.clientWidth, 1)));
    const axis = kAxisHeight * pixel;
    const height = picture.height - axis;
    const { first, end } = this.view;
    const rate = facts.sampleRate;
    const xOf = (time) => ((time * rate - first) / Math.max(end - first, 1)) * width;
    if (this.view.seam) {
      // All of it is the loop; the join in the middle.
      context.fillStyle = style.getPropertyValue("--loop");
      context.fillRect(0, 0, width, height);
      context.fillStyle = style.getPropertyValue("--muted");
      context.fillRect(width / 2 - pixel / 2, 0, pixel, height);
    } else if (this.hasLoop() && end > first) {
      context.fillStyle = style.getPropertyValue("--loop");
      const from = Math.max(xOf(this.state.loopStart), 0);
      const to = Math.min(xOf(this.state.loopEnd), width);
      if (to > 0 && from < width) context.fillRect(from, 0, Math.max(to - from, 1), height);
    }
    this.paintAxis(context, style, xOf, width, height, pixel);
    const channels = facts.channels;
    const peaks = this.peaks(width);
    const columns = peaks.length / (2 * channels);
    const lane = height / channels;
    context.lineWidth = pixel;
    for (let channel = 0; channel < channels; ++channel) {
      context.strokeStyle = style.getPropertyValue(channel === 0 ? "--wave" : "--wave-second");
      context.beginPath();
      const middle = lane * channel + lane / 2;
      for (let x = 0; x < columns; ++x) {
        const low = peaks[(channel * columns + x) * 2];
        const high = peaks[(channel * columns + x) * 2 + 1];
        const left = ((x + 0.5) * width) / columns;
        context.moveTo(left, middle - (high * lane) / 2);
        context.lineTo(left, middle - (low * lane) / 2 + pixel);
      }
      context.stroke();
    }
    // A stereo sound's lanes are named, in each lane's colour.
    if (channels === 2) {
      context.font = `600 ${12 * pixel}px system-ui, sans-serif`;
      context.textBaseline = "top";
      context.textAlign = "left";
      ["L", "R"].forEach((name, channel) => {
        context.fillStyle = style.getPropertyValue(channel === 0 ? "--wave" : "--wave-second");
        context.fillText(name, 4 * pixel, lane * channel + 3 * pixel);
      });
    }
    if (this.onPaint) this.onPaint();
  }

  // The lowest and highest sample of each of `columns` stretches of the view, per channel:
  // the library's for the whole sound, made here from the samples for a zoomed view.
  peaks(columns) {
    const { facts, peaks, samples } = this.sound;
    const { first, end, seam } = this.view;
    if (first === 0 && end === facts.frames && !seam) return peaks;
    const out = new Float32Array(facts.channels * columns * 2);
    samples.forEach((plane, channel) => {
      for (let x = 0; x < columns; ++x) {
        const from = first + Math.floor((x * (end - first)) / columns);
        const to = Math.max(first + Math.floor(((x + 1) * (end - first)) / columns), from + 1);
        let low = Infinity;
        let high = -Infinity;
        for (let k = from; k < to && k < end; ++k) {
          const sample = plane[this.frameAt(k)];
          if (sample === undefined) continue;
          low = Math.min(low, sample);
          high = Math.max(high, sample);
        }
        if (low > high) low = high = 0;
        out[(channel * columns + x) * 2] = low;
        out[(channel * columns + x) * 2 + 1] = high;
      }
    });
    return out;
  }

  // Ticks along the foot of the waveform at a round step, about one per 100 CSS pixels, each
  // with its time.
  paintAxis(context, style, xOf, width, height, pixel) {
    const { first, end, seam } = this.view;
    const rate = this.sound.facts.sampleRate;
    const span = (end - first) / rate;
    if (!(span > 0)) return;
    if (seam) {
      // The join's two sides, named: the times are the loop's end and its start.
      context.fillStyle = style.getPropertyValue("--muted");
      context.font = `${12 * pixel}px system-ui, sans-serif`;
      context.textBaseline = "top";
      context.fillRect(0, height, width, pixel);
      const { loopStart, loopEnd } = this.state;
      const step = 0.001;
      context.textAlign = "right";
      context.fillText(`loop's end, ${seconds(loopEnd, step)}`, width / 2 - 4 * pixel, height + 4 * pixel);
      context.textAlign = "left";
      context.fillText(`loop's start, ${seconds(loopStart, step)}`, width / 2 + 4 * pixel, height + 4 * pixel);
      this.step = step;
      return;
    }
    const wanted = span / Math.max(1, this.canvas.clientWidth / 100);
    const power = 10 ** Math.floor(Math.log10(wanted));
    const step = [1, 2, 5, 10].map((k) => k * power).find((candidate) => candidate >= wanted);
    context.fillStyle = style.getPropertyValue("--muted");
    context.font = `${12 * pixel}px system-ui, sans-serif`;
    context.textBaseline = "top";
    context.fillRect(0, height, width, pixel);
    for (let tick = Math.ceil(first / rate / step) * step; tick <= end / rate; tick += step) {
      const x = xOf(tick);
      context.fillRect(x, height, pixel, 4 * pixel);
      // A label that would run past the right edge ends at its tick instead.
      const label = seconds(tick, step);
      const fits = x + 2 * pixel + context.measureText(label).width <= width;
      context.textAlign = fits ? "left" : "right";
      context.fillText(label, fits ? x + 2 * pixel : x - 2 * pixel, height + 4 * pixel);
    }
    context.textAlign = "left";
    this.step = step;
  }

  // The readout: where the playback is and what lies under the pointer, in seconds.
  tell() {
    if (!this.readout) return;
    if (!this.sound) {
      this.readout.textContent = "";
      return;
    }
    const { facts } = this.sound;
    const step = Math.min(this.step || 0.01, 0.001);
    const parts = [];
    const position = this.position();
    if (position !== null) parts.push(`playing at ${seconds(position, step)}`);
    if (this.pointer !== null) {
      parts.push(`pointer at ${seconds(this.pointer, step)} (sample frame ` +
                 `${Math.floor(this.pointer * facts.sampleRate)})`);
    }
    const { first, end, seam } = this.view;
    if (seam) {
      parts.push(`showing the loop's seam: its last ${seam} sample frames, then its first ${seam}`);
    } else {
      parts.push(`showing ${seconds(first / facts.sampleRate, step)} to ` +
                 `${seconds(end / facts.sampleRate, step)} of ${seconds(facts.frames / facts.sampleRate, step)}`);
    }
    this.readout.textContent = parts.join("; ");
  }

  draw() {
    const context = this.canvas.getContext("2d");
    context.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.tell();
    if (!this.sound) return;
    if (!this.picture) this.paint();
    context.drawImage(this.picture, 0, 0);
    const position = this.position();
    const { facts } = this.sound;
    const { first, end } = this.view;
    if (position !== null && end > first && !this.view.seam) {
      context.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--playhead");
      const pixel = Math.max(1, Math.round(this.canvas.width / Math.max(this.canvas.clientWidth, 1)));
      const x = ((position * facts.sampleRate - first) / (end - first)) * this.canvas.width;
      if (x >= 0 && x <= this.canvas.width) {
        context.fillRect(x, 0, 2 * pixel, this.canvas.height - kAxisHeight * pixel);
      }
    }
  }
}
