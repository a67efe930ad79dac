// The VGA monitor's look in the page: the program draws it (the same function as the window's,
// the shots' and the videos') at the picture's size on the screen in device pixels, so that each
// of its pixels is one of the screen's and the browser scales nothing. This side keeps whether
// it is on (F9 and the Tools entry switch it; `--look vga-monitor` in ?args= starts with it) and
// that size, as sharp.js snaps the picture's box, which the host asks for at each frame: a new
// size (the window resized, full screen, another device pixel ratio) has it drawn whole again.
// Either change is told to the listener OnChange names, so that a paused run draws it at once.
// Read by page.js (RetraceLook).
function RetraceLook(button) {
  'use strict';
  let on = false;
  let asked = false;  // the run's --look has been taken (the first run's only: then the person's)
  let width = 0, height = 0;
  let changed = () => {};

  function Show(look) {
    on = look;
    button.textContent = on ? 'Sharp pixels' : 'Monitor look';
  }
  Show(false);
  return {
    get on() { return on; },
    Toggle() {
      Show(!on);
      changed();
    },
    // The run's --look, at the start of each run: only the first decides.
    Asked(look) {
      if (!asked) Show(look);
      asked = true;
    },
    // The picture's box, snapped to whole device pixels (sharp.js): its size in them.
    Resize(w, h) {
      if (w === width && h === height) return;
      width = w;
      height = h;
      if (on) changed();
    },
    OnChange(listener) { changed = listener; },
    // For the host: width << 16 | height in device pixels, or 0 for sharp pixels.
    Size() { return on && width > 0 && height > 0 ? width << 16 | height : 0; },
  };
}
