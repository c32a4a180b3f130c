// The sound: its waveform, both channels for stereo and the loop marked, and its playback, a
// marked loop repeating seamlessly between its samples.

// The sample rates the browser makes audio buffers at.
const kLowestBufferRate = 3000;
const kHighestBufferRate = 768000;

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
    // What the page's tests read: whether it plays, the loop in seconds, and the playback's
    // place in the sound and its time since the start, which passes the loop's end only where
    // the sound loops.
    const player = this;
    this.state = {
      playing: false, looping: true, loopStart: null, loopEnd: null, plays: 0,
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
    this.draw();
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

  // How much faster than the sound's own rate its buffer is made: 1, but where the browser
  // makes no buffer at that rate (below 3,000 Hz or above 768,000 Hz) a rate it makes, which
  // the playback rate takes back, so that the sound plays at its own speed and pitch.
  bufferScale() {
    const rate = this.sound.facts.sampleRate;
    if (rate < kLowestBufferRate) return Math.ceil(kLowestBufferRate / rate);
    if (rate > kHighestBufferRate) return 1 / Math.ceil(rate / kHighestBufferRate);
    return 1;
  }

  audioBuffer() {
    if (this.buffer) return this.buffer;
    const facts = this.sound.facts;
    const frames = Math.max(facts.frames, 1);
    this.buffer = this.context.createBuffer(facts.channels, frames,
                                            facts.sampleRate * this.bufferScale());
    this.sound.samples.forEach((plane, channel) => {
      if (plane.length > 0) this.buffer.copyToChannel(plane, channel);
    });
    return this.buffer;
  }

  play() {
    if (!this.sound) return;
    this.stop();
    this.prepare();
    this.context.resume();
    const source = this.context.createBufferSource();
    source.buffer = this.audioBuffer();
    // The buffer's seconds are the sound's divided by the scale; the playback rate makes each
    // of them last as long as the sound's.
    const scale = this.bufferScale();
    source.playbackRate.value = 1 / scale;
    if (this.hasLoop()) {
      source.loopStart = this.state.loopStart / scale;
      source.loopEnd = this.state.loopEnd / scale;
    }
    source.loop = this.looping && this.hasLoop();
    source.connect(this.context.destination);
    source.onended = () => {
      if (this.source === source) this.stop();
    };
    this.source = source;
    this.started = this.context.currentTime;
    source.start();
    this.state.playing = true;
    this.state.plays += 1;
    this.animate();
  }

  stop() {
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
    if (!this.source) return null;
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
    const { width, height } = picture;
    const { facts, peaks } = this.sound;
    const duration = facts.frames / facts.sampleRate;
    if (this.hasLoop() && duration > 0) {
      context.fillStyle = style.getPropertyValue("--loop");
      const from = (this.state.loopStart / duration) * width;
      const to = (this.state.loopEnd / duration) * width;
      context.fillRect(from, 0, Math.max(to - from, 1), height);
    }
    const channels = facts.channels;
    const columns = peaks.length / (2 * channels);
    const lane = height / channels;
    const pixel = Math.max(1, Math.round(width / Math.max(this.canvas.clientWidth, 1)));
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
  }

  draw() {
    const context = this.canvas.getContext("2d");
    context.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!this.sound) return;
    if (!this.picture) this.paint();
    context.drawImage(this.picture, 0, 0);
    const position = this.position();
    const { facts } = this.sound;
    const duration = facts.frames / facts.sampleRate;
    if (position !== null && duration > 0) {
      context.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--playhead");
      const pixel = Math.max(1, Math.round(this.canvas.width / Math.max(this.canvas.clientWidth, 1)));
      context.fillRect((position / duration) * this.canvas.width, 0, 2 * pixel, this.canvas.height);
    }
  }
}
