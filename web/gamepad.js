// A gamepad in the page (the Gamepad API's standard mapping), read at every animation frame while
// one is connected: the D-pad and the left stick are the arrows, A and Start Enter, B Esc, the
// shoulder buttons Page Up and Page Down. A button held is a key held, as on the keyboard: the
// machine's keyboard repeats it at its own typematic rate.
//
// `page` is what page.js lends: waiting() (the start or the end screen shows), begin() (leaves
// it, as a key there does), and down(name) and up(name), a key pressed and released.
function RetraceGamepad(page) {
  'use strict';

  const kButtons = [[12, 'Up'], [13, 'Down'], [14, 'Left'], [15, 'Right'], [0, 'Enter'],
                    [1, 'Esc'], [4, 'PgUp'], [5, 'PgDn'], [9, 'Enter']];
  // The stick is an arrow past half its travel and lets go under a third: a stick resting near
  // the threshold does not chatter.
  const kStickOn = 0.5, kStickOff = 0.33;
  const kStick = [[1, -1, 'Up'], [1, 1, 'Down'], [0, -1, 'Left'], [0, 1, 'Right']];

  // A pad's index and what it holds ("0:b12", "0:a1-") -> the key's name; null for a button that
  // started the magazine, which the magazine never hears of, not even its release.
  const held = new Map();
  let polling = false;

  function Hold(pad, what, name, on) {
    const id = `${pad}:${what}`;
    if (on === held.has(id)) return;
    if (on) {
      held.set(id, name);
      page.down(name);
    } else {
      const sent = held.get(id);
      held.delete(id);
      if (sent) page.up(sent);
    }
  }
  function Read(pad) {
    for (const [button, name] of kButtons) {
      Hold(pad.index, `b${button}`, name, Boolean(pad.buttons[button]?.pressed));
    }
    for (const [axis, sign, name] of kStick) {
      const value = (pad.axes[axis] ?? 0) * sign;
      const id = `a${axis}${sign > 0 ? '+' : '-'}`;
      Hold(pad.index, id, name, held.has(`${pad.index}:${id}`) ? value > kStickOff : value > kStickOn);
    }
  }
  function Poll() {
    const pads = [...(navigator.getGamepads?.() ?? [])].filter((p) => p?.connected);
    if (page.waiting()) {
      for (const pad of pads) {
        for (const [button] of kButtons) {
          if (pad.buttons[button]?.pressed && !held.has(`${pad.index}:b${button}`)) {
            held.set(`${pad.index}:b${button}`, null);
            page.begin();
          }
        }
      }
    } else {
      for (const pad of pads) Read(pad);
    }
    // A pad gone lets go of what it held.
    for (const [id, name] of held) {
      if (!pads.some((p) => id.startsWith(`${p.index}:`))) {
        held.delete(id);
        if (name) page.up(name);
      }
    }
    polling = pads.length > 0;
    if (polling) requestAnimationFrame(Poll);
  }
  function Start() {
    if (!polling) {
      polling = true;
      requestAnimationFrame(Poll);
    }
  }
  window.addEventListener('gamepadconnected', Start);
  // A pad connected before the page loaded is announced by its first button press; one already
  // seen by the browser is there at once.
  Start();
  return { held: () => held.size };
}
