// The canvas's picture, painted from the program's memory in place. The host keeps the whole
// picture there as RGBA and names the band of rows that changed; an ImageData over that memory
// (no copy) is put on the canvas at the browser's next animation frame, only the band of rows
// changed since the last paint. Frames that come faster than the display's are painted together,
// and a frame that changes nothing costs nothing. Runs before the page's script, in the same file.
function RetracePicture(canvas) {
  'use strict';
  // Desynchronised: the canvas's paints reach the display without a copy through the renderer's
  // compositor (a third of the page's compositing while the picture moves).
  const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
  let image = null;
  let heap = null;     // () => the program's memory as it is now
  let pointer = 0;     // where the picture starts in it
  let dirtyFirst = 0, dirtyEnd = 0;
  let paintScheduled = false;

  // The ImageData over the program's memory, made again when the memory has grown (its old
  // buffer is then detached) or the picture moved.
  function View() {
    const memory = heap();
    const width = canvas.width, height = canvas.height;
    if (!image || image.data.buffer !== memory.buffer || image.data.byteOffset !== pointer) {
      image = new ImageData(new Uint8ClampedArray(memory.buffer, pointer, width * height * 4),
                            width, height);
    }
    return image;
  }
  function Paint() {
    paintScheduled = false;
    if (dirtyEnd > dirtyFirst) {
      context2d.putImageData(View(), 0, 0, 0, dirtyFirst, canvas.width, dirtyEnd - dirtyFirst);
    }
    dirtyFirst = dirtyEnd = 0;
  }
  return {
    // Rows [first, end) of the picture at `at` in `memory()`, `width` by `height`, changed.
    Show(memory, at, width, height, first, end) {
      heap = memory;
      if (at !== pointer || canvas.width !== width || canvas.height !== height || !image) {
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
        }
        pointer = at;
        image = null;
        dirtyFirst = 0;
        dirtyEnd = height;
      } else if (dirtyEnd > dirtyFirst) {
        dirtyFirst = Math.min(dirtyFirst, first);
        dirtyEnd = Math.max(dirtyEnd, end);
      } else {
        dirtyFirst = first;
        dirtyEnd = end;
      }
      if (!paintScheduled) {
        paintScheduled = true;
        requestAnimationFrame(Paint);
      }
    },
    // The whole picture on the canvas again (a video's frames while it records).
    PaintAll() {
      if (heap) context2d.putImageData(View(), 0, 0);
    },
  };
}
