// The sound: its waveform, both channels for stereo and the loop marked, and its playback, a
// marked loop repeating seamlessly between its samples.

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

  // Shows `sound`, which the library decoded; stops what played.
  load(sound) {
    this.stop();
    this.sound = sound;
    this.buffer = null;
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
    if (this.buffer) return this.buffer;
    const facts = this.sound.facts;
    const frames = Math.max(facts.frames, 1);
    this.buffer = this.context.createBuffer(facts.channels, frames, facts.sampleRate);
    this.sound.samples.forEach((plane, channel) => {
      if (plane.length > 0) this.buffer.copyToChannel(plane, channel);
    });
    return this.buffer;
  }

  play() {
    if (!this.sound) return;
    this.stop();
    if (!this.context) this.context = new AudioContext();
    this.context.resume();
    const source = this.context.createBufferSource();
    source.buffer = this.audioBuffer();
    if (this.hasLoop()) {
      source.loopStart = this.state.loopStart;
      source.loopEnd = this.state.loopEnd;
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

  draw() {
    const canvas = this.canvas;
    const context = canvas.getContext("2d");
    const style = getComputedStyle(document.documentElement);
    const width = canvas.width;
    const height = canvas.height;
    context.clearRect(0, 0, width, height);
    if (!this.sound) return;
    const { facts, samples } = this.sound;
    const duration = facts.frames / facts.sampleRate;
    if (this.hasLoop() && duration > 0) {
      context.fillStyle = style.getPropertyValue("--loop");
      const from = (this.state.loopStart / duration) * width;
      const to = (this.state.loopEnd / duration) * width;
      context.fillRect(from, 0, Math.max(to - from, 1), height);
    }
    const lane = height / samples.length;
    samples.forEach((plane, channel) => {
      context.strokeStyle = style.getPropertyValue(channel === 0 ? "--wave" : "--wave-second");
      context.beginPath();
      const middle = lane * channel + lane / 2;
      const perColumn = Math.max(plane.length / width, 1);
      for (let x = 0; x < width; ++x) {
        const begin = Math.floor(x * perColumn);
        const end = Math.min(Math.floor((x + 1) * perColumn), plane.length);
        let low = 0;
        let high = 0;
        for (let i = begin; i < end; ++i) {
          const value = plane[i];
          if (value < low) low = value;
          if (value > high) high = value;
        }
        context.moveTo(x + 0.5, middle - (high * lane) / 2);
        context.lineTo(x + 0.5, middle - (low * lane) / 2 + 1);
      }
      context.stroke();
    });
    const position = this.position();
    if (position !== null && duration > 0) {
      context.fillStyle = style.getPropertyValue("--playhead");
      context.fillRect((position / duration) * width, 0, 2, height);
    }
  }
}
