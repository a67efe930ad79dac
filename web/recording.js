// What the page's video recording adds to the browser's MediaRecorder: the picture at 4:3, as the
// monitor showed it, whatever the mode's pixel grid (the 720x400 text mode and the 320x200
// pictures alike), and the file's duration, which a MediaRecorder's WebM, written as it goes,
// leaves out (players then show none and cannot seek). Read by page.js (RetraceRecording).
const RetraceRecording = (() => {
  'use strict';

  // Every pixel of the 720x400 text mode kept across, its rows stretched as the monitor did.
  const kWidth = 960;
  const kHeight = 720;

  // A 4:3 canvas that draws `source` over itself, the machine's pixels kept sharp; a larger
  // source (the monitor's look, drawn at the screen's size) is filtered down, its scan lines
  // then kept as shades instead of some of them dropped.
  function FourByThree(source) {
    const canvas = document.createElement('canvas');
    canvas.width = kWidth;
    canvas.height = kHeight;
    const context = canvas.getContext('2d', { alpha: false });
    return {
      canvas,
      Draw() {
        context.imageSmoothingEnabled = source.height > kHeight;
        context.drawImage(source, 0, 0, source.width, source.height, 0, 0, kWidth, kHeight);
      },
    };
  }

  // ---- EBML, as far as a WebM's Segment > Info goes ----------------------------------------
  const kSegment = 0x18538067;
  const kInfo = 0x1549a966;
  const kTimecodeScale = 0x2ad7b1;
  const kDuration = 0x4489;

  // An element's ID (its length marker kept) at `at`: { id, length }.
  function ReadId(bytes, at) {
    const first = bytes[at];
    let length = 1;
    while (length <= 4 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 4) throw new Error('not an EBML ID');
    let id = 0;
    for (let i = 0; i < length; ++i) id = id * 256 + bytes[at + i];
    return { id, length };
  }
  // A size at `at`: { value (null: unknown), length }.
  function ReadSize(bytes, at) {
    const first = bytes[at];
    let length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8) throw new Error('not an EBML size');
    let value = first & (0xff >> length);
    let unknown = value === (0xff >> length);
    for (let i = 1; i < length; ++i) {
      value = value * 256 + bytes[at + i];
      unknown = unknown && bytes[at + i] === 0xff;
    }
    return { value: unknown ? null : value, length };
  }
  function Element(bytes, at) {
    const id = ReadId(bytes, at);
    const size = ReadSize(bytes, at + id.length);
    const data = at + id.length + size.length;
    return { id: id.id, data, size: size.value, sizeAt: at + id.length, sizeLength: size.length,
             end: size.value === null ? bytes.length : data + size.value };
  }
  // A size in exactly `length` bytes.
  function SizeBytes(value, length) {
    const out = new Uint8Array(length);
    for (let i = length - 1; i >= 0; --i, value = Math.floor(value / 256)) out[i] = value % 256;
    out[0] |= 0x80 >> (length - 1);
    return out;
  }
  function Float64(value) {
    const out = new Uint8Array(8);
    new DataView(out.buffer).setFloat64(0, value);
    return out;
  }
  function Concat(parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  // The WebM with its Segment's Info given `ms` milliseconds of duration (any Duration it had
  // replaced); the bytes unchanged when they are not the WebM expected.
  function WithDurationBytes(bytes, ms) {
    try {
      const header = Element(bytes, 0);
      const segment = Element(bytes, header.end);
      if (segment.id !== kSegment) return bytes;
      for (let at = segment.data; at < segment.end;) {
        const e = Element(bytes, at);
        if (e.id === kInfo && e.size !== null) {
          let scale = 1e6;
          const kept = [];
          for (let c = e.data; c < e.end;) {
            const child = Element(bytes, c);
            if (child.id === kTimecodeScale) {
              scale = 0;
              for (let i = child.data; i < child.end; ++i) scale = scale * 256 + bytes[i];
            }
            if (child.id !== kDuration) kept.push(bytes.subarray(c, child.end));
            c = child.end;
          }
          const duration = Concat([new Uint8Array([0x44, 0x89, 0x88]),
                                   Float64(ms * 1e6 / (scale || 1e6))]);
          const content = Concat([...kept, duration]);
          const info = Concat([bytes.subarray(at, e.sizeAt), SizeBytes(content.length, 8), content]);
          const growth = info.length - (e.end - at);
          const parts = [bytes.subarray(0, at), info, bytes.subarray(e.end)];
          if (segment.size !== null) {  // a Segment of known size grows as much
            parts[0] = Concat([bytes.subarray(0, segment.sizeAt),
                               SizeBytes(segment.size + growth, segment.sizeLength),
                               bytes.subarray(segment.sizeAt + segment.sizeLength, at)]);
          }
          return Concat(parts);
        }
        if (e.size === null) break;  // a Cluster of unknown size: no Info before it
        at = e.end;
      }
    } catch {}
    return bytes;
  }

  async function WithDuration(blob, ms) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return new Blob([WithDurationBytes(bytes, ms)], { type: blob.type });
  }

  return { FourByThree, WithDuration, WithDurationBytes, kWidth, kHeight };
})();
