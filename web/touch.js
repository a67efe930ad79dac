// Reading with a finger on the picture. A swipe in the reader scrolls it and a fling throws it,
// played as Up and Down strokes, each of which pushes the reader's velocity as the key does in the
// magazine: while the finger is down, as many as bring the text to rest where the finger has
// taken it; when it lifts moving, as many more as give the reader the finger's speed, one a frame
// as a held key gives them. The reader's own inertia, damping and rebounds carry the text on. A
// tap on a menu entry plays the arrow keys that bring the highlight there, then Enter. Two
// fingers are the browser's (pinch zoom). The on-screen keys rest, hidden, while the finger reads
// and come back with a tap outside a menu entry.
//
// `page` is what page.js lends: press(name) (a make and a break, as a key stroke), reading() (the
// reader is on the screen), menu() (the menu bar on the screen, as the host names it), facts()
// (the reader's physics, from the host) and picture, the element touched.
function RetraceTouch(page) {
  'use strict';

  const kTapTravelPx = 12;   // CSS pixels a tap may wander
  const kTapMs = 500;
  // The finger's speed is taken over its last moves; a finger that rests this long before it
  // lifts throws nothing.
  const kSpeedWindowMs = 100;

  // The reader as the magazine moves it, followed in wall time: a stroke read in a frame pushes
  // the velocity by linePush scan lines a frame, the display start moves by the velocity each
  // frame, every dampingFrames frames take one off, and the reader reads one key a frame.
  // Positive is downwards (Down: the text moves up).
  const reader = { position: 0, velocity: 0, frames: 0, damping: 0, unread: 0, at: 0 };
  function Damp(r, facts) {
    r.position += r.velocity;
    if (++r.damping === facts.dampingFrames) {
      r.damping = 0;
      r.velocity -= Math.sign(r.velocity);
    }
  }
  function Follow(now) {
    const facts = page.facts();
    reader.frames += (now - reader.at) / facts.framePeriodMs;
    reader.at = now;
    // After a long rest the reader stands wherever it came to; only its velocity's end counts.
    if (reader.frames > 4 * facts.dampingFrames * facts.maxVelocity) {
      reader.position = Rest(reader);
      reader.velocity = reader.frames = reader.unread = 0;
    }
    for (; reader.frames >= 1; reader.frames -= 1) {
      reader.unread = Math.max(0, reader.unread - 1);
      Damp(reader, facts);
    }
  }
  // Where the reader comes to rest on its own inertia (the ends aside).
  function Rest(r) {
    const facts = page.facts();
    const coast = { ...r };
    while (coast.velocity) Damp(coast, facts);
    return coast.position;
  }
  function Stroke(direction) {
    const facts = page.facts();
    page.press(direction > 0 ? 'Down' : 'Up');
    reader.velocity = Math.max(-facts.maxVelocity - 1,
                               Math.min(facts.maxVelocity, reader.velocity + direction * facts.linePush));
    ++reader.unread;
    ++strokes;
  }
  // How far one stroke carries the reader from rest.
  const StrokeTravel = () => Rest({ position: 0, velocity: page.facts().linePush, damping: 0 });

  // While the finger is down the reader is to come to rest where the finger has taken the text
  // (`goal`, in the reader's scan lines); once it has lifted, to have the speed it was thrown
  // with (`fling`, scan lines a frame). Null: nothing asked.
  let goal = null, fling = null;
  let driving = false;
  let strokes = 0;
  function Drive() {
    driving = false;
    if ((goal === null && fling === null) || !page.reading()) {
      goal = fling = null;
      return;
    }
    const now = performance.now();
    Follow(now);
    const facts = page.facts();
    let direction = 0;
    if (fling !== null) {
      direction = Math.sign(fling);
      if ((fling - reader.velocity) * direction < facts.linePush / 2) fling = null, direction = 0;
    } else {
      const off = goal - Rest(reader);
      if (Math.abs(off) >= StrokeTravel() / 2) direction = Math.sign(off);
    }
    if (direction && reader.unread < 1) Stroke(direction);
    if (goal === null && fling === null) return;
    driving = true;
    requestAnimationFrame(Drive);
  }
  function Ask() {
    if (!driving) {
      driving = true;
      requestAnimationFrame(Drive);
    }
  }

  // The finger: where and when it went down, and its last moves.
  let finger = null;  // { id, x, y, at, from, moves: [{ at, y }], swiped }
  const ScanLinesPerPx = () => 400 / page.picture.getBoundingClientRect().height;
  // A finger's speed as the reader's, in scan lines a frame (a finger going up scrolls down).
  function FingerVelocity(lifted, now) {
    const moves = lifted.moves.filter((m) => now - m.at <= kSpeedWindowMs);
    if (moves.length < 2) return 0;
    const first = moves[0], last = moves[moves.length - 1];
    if (last.at === first.at) return 0;
    return -(last.y - first.y) / (last.at - first.at) * ScanLinesPerPx() * page.facts().framePeriodMs;
  }

  function Touched(e) {
    goal = fling = null;
    if (e.touches.length !== 1) {  // a pinch: the browser zooms
      finger = null;
      return;
    }
    const t = e.changedTouches[0];
    // The finger is timed by its events' own stamps: a browser hands on moves at its frames,
    // the last of several, late.
    const now = e.timeStamp;
    finger = { id: t.identifier, x: t.clientX, y: t.clientY, at: now, from: 0,
               moves: [{ at: now, y: t.clientY }], swiped: false };
    // A finger put on a moving text holds it, as the reader's Space does.
    if (page.reading()) {
      Follow(performance.now());
      if (reader.velocity) {
        page.press('Space');
        reader.velocity = 0;
      }
      finger.from = reader.position;
    }
  }
  function Moved(e) {
    if (!finger || e.touches.length !== 1) return;
    const t = [...e.changedTouches].find((c) => c.identifier === finger.id);
    if (!t) return;
    e.preventDefault();
    const now = e.timeStamp;
    finger.moves.push({ at: now, y: t.clientY });
    if (finger.moves.length > 32) finger.moves.shift();
    if (!finger.swiped && Math.hypot(t.clientX - finger.x, t.clientY - finger.y) > kTapTravelPx) {
      finger.swiped = true;
      document.body.classList.add('keys-resting');
    }
    if (finger.swiped && page.reading()) {
      goal = finger.from - (t.clientY - finger.y) * ScanLinesPerPx();
      Ask();
    }
  }
  function Lifted(e) {
    if (!finger) return;
    const t = [...e.changedTouches].find((c) => c.identifier === finger.id);
    if (!t) return;
    const now = e.timeStamp;
    const gone = finger;
    finger = null;
    goal = null;
    if (gone.swiped) {
      if (!page.reading()) return;
      const facts = page.facts();
      const velocity = FingerVelocity(gone, now);
      if (Math.abs(velocity) >= facts.linePush) {
        fling = Math.max(-facts.maxVelocity, Math.min(facts.maxVelocity, velocity));
        Ask();
      }
      return;
    }
    if (now - gone.at <= kTapMs) Tapped(t.clientX, t.clientY, e);
  }

  // A tap: on a menu entry, the keys that choose it; elsewhere the on-screen keys come or go.
  function Tapped(x, y, e) {
    const menu = page.menu();
    const facts = page.facts();
    if (!facts) return;  // no run yet
    const box = page.picture.getBoundingClientRect();
    const column = Math.floor((x - box.left) / box.width * facts.columns) + 1;
    const row = Math.floor((y - box.top) / box.height * facts.rows) + 1;
    const entry = row - menu?.firstRow + 1;
    if (!menu || column < menu.column || column >= menu.column + menu.width || !(entry >= 1) ||
        entry > menu.count) {
      document.body.classList.toggle('keys-resting');
      return;
    }
    e.preventDefault();  // no emulated click after it
    const down = (entry - menu.highlighted + menu.count) % menu.count;
    const up = (menu.highlighted - entry + menu.count) % menu.count;
    for (let i = 0; i < Math.min(down, up); ++i) page.press(down <= up ? 'Down' : 'Up');
    page.press('Enter');
  }

  const options = { passive: false };
  page.picture.addEventListener('touchstart', Touched, options);
  page.picture.addEventListener('touchmove', Moved, options);
  page.picture.addEventListener('touchend', Lifted, options);
  page.picture.addEventListener('touchcancel', () => { finger = goal = fling = null; });

  return { strokes: () => strokes };
}
