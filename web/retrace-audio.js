// The sound card's output in the audio thread: the chip's stereo 16-bit samples at 49,716 Hz arrive
// in bursts, one per displayed frame. A context at the chip's rate plays them as they are (the
// browser resamples once, for the device); at another rate they go through a cubic (Catmull-Rom)
// resampler. A small reserve absorbs the bursts, and the reserve's level leans on the pace of
// reading, so that the audio clock and the page's clock, which drift apart, never starve or flood
// it: the resampler's step changes a little, and a straight copy drops or repeats one frame once
// the lean adds up to a whole frame.
const kCapacitySeconds = 2;
const kStartSeconds = 0.06;    // reserve gathered before playing (again, after a starved block)
const kTargetSeconds = 0.08;   // reserve the lean steers towards
const kMaxSeconds = 0.4;       // beyond this the reserve is cut back to the target at once
const kMaxLean = 0.005;        // the pace changes by at most 0.5 %
const kReportSeconds = 0.25;   // how often the page hears the counts

class RetraceAudio extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.sourceRate = options.processorOptions.sourceRate;
    this.copies = this.sourceRate === sampleRate;
    this.step = this.sourceRate / sampleRate;  // source frames per output frame
    // Source frames an output needs past its position: the cubic reads position - 1 to + 2.
    this.ahead = this.copies ? 0 : 2;
    this.slip = 0;      // frames the copy is to drop (positive) or repeat (negative), not yet done
    this.capacity = Math.ceil(this.sourceRate * kCapacitySeconds);
    this.left = new Float32Array(this.capacity);
    this.right = new Float32Array(this.capacity);
    this.written = 0;   // source frames written, ever
    this.position = 1;  // read position in source frames, ever (fractional); 1 frame of history
    this.playing = false;
    this.received = 0;
    this.played = 0;    // output frames made from the chip's samples (not the silence of a gap)
    this.starved = 0;   // times the reserve ran dry while playing
    this.sumSquares = 0;
    this.counted = 0;
    this.sinceReport = 0;
    this.port.onmessage = (e) => this.Receive(e.data);
  }

  Receive(samples) {
    const frames = samples.length >> 1;
    for (let i = 0; i < frames; ++i) {
      const at = (this.written + i) % this.capacity;
      this.left[at] = samples[2 * i] / 32768;
      this.right[at] = samples[2 * i + 1] / 32768;
    }
    this.written += frames;
    this.received += frames;
    // A reserve past the buffer's size (the page was away) keeps only its newest part.
    const oldest = this.written - this.capacity + 4;
    if (this.position < oldest) this.position = oldest;
  }

  Buffered() { return this.written - this.position; }

  Sample(channel, index) { return channel[index % this.capacity]; }

  process(inputs, outputs) {
    const out = outputs[0];
    const outLeft = out[0];
    const outRight = out[1] || out[0];
    const frames = outLeft.length;
    const reserve = this.Buffered();
    if (!this.playing && reserve >= kStartSeconds * this.sourceRate) this.playing = true;
    if (reserve > kMaxSeconds * this.sourceRate) {
      this.position = this.written - Math.round(kTargetSeconds * this.sourceRate);
    }
    const lean = Math.max(-kMaxLean, Math.min(kMaxLean,
        (this.Buffered() / (kTargetSeconds * this.sourceRate) - 1) * kMaxLean));
    const step = this.copies ? 1 : this.step * (1 + lean);
    if (this.copies && this.playing) {
      this.slip += lean * frames;
      const whole = Math.trunc(this.slip);
      this.position += whole;
      this.slip -= whole;
    }
    for (let i = 0; i < frames; ++i) {
      if (!this.playing || this.position + this.ahead >= this.written) {
        if (this.playing) ++this.starved;
        this.playing = false;
        outLeft[i] = 0;
        outRight[i] = 0;
        continue;
      }
      let l, r;
      if (this.copies) {
        l = this.Sample(this.left, this.position);
        r = this.Sample(this.right, this.position);
      } else {
        const base = Math.floor(this.position);
        const t = this.position - base;
        l = Cubic(this.Sample(this.left, base - 1), this.Sample(this.left, base),
                  this.Sample(this.left, base + 1), this.Sample(this.left, base + 2), t);
        r = Cubic(this.Sample(this.right, base - 1), this.Sample(this.right, base),
                  this.Sample(this.right, base + 1), this.Sample(this.right, base + 2), t);
      }
      outLeft[i] = l;
      if (outRight !== outLeft) outRight[i] = r;
      this.sumSquares += l * l + r * r;
      this.counted += 2;
      ++this.played;
      this.position += step;
    }
    this.sinceReport += frames;
    if (this.sinceReport >= kReportSeconds * sampleRate) {
      this.port.postMessage({
        received: this.received,
        played: this.played,
        starved: this.starved,
        rms: this.counted ? Math.sqrt(this.sumSquares / this.counted) : 0,
        buffered: Math.max(0, this.Buffered()) / this.sourceRate,
      });
      this.sinceReport = 0;
      this.sumSquares = 0;
      this.counted = 0;
    }
    return true;
  }
}

function Cubic(p0, p1, p2, p3, t) {
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 +
                                         t * (3 * (p1 - p2) + p3 - p0)));
}

registerProcessor('retrace-audio', RetraceAudio);
