// The page around the program: the start screen, the canvas and the text layer over it, the
// keyboard and the on-screen keys, the sound, the tools (full screen, screenshot, video, the
// monitor's look, the whole text, Ctrl+Break, a key script; finding a word, the link to a place
// and Pause are places.js's and pause.js's), and the end of a run. Appended to the generated
// loader after the page's other parts (a11y.js, places.js, pause.js, recording.js, look.js), so
// createRetrace and they are in scope.
//
// URL parameters:
//   keys=SCRIPT  a key script (URL-encoded), played in virtual time; its shots are collected in
//                window.retrace.shots as PNG data URLs, its texts in window.retrace.texts
//   fast=1       run as fast as the machine allows instead of following wall time
//   args=...     more of the window's command line, separated by spaces (e.g. --opl mame,
//                --look vga-monitor)
// The address's fragment names a place to start at (#interviews/3:40, as --open takes it);
// changing it moves the run there.
(() => {
  'use strict';

  const kSourceRate = 49716;
  // Keys of the window, by KeyboardEvent.key, as the key scripts name them. Tab is not among
  // them: the magazine has no use for it, so it stays the browser's, to reach the tools.
  const kNamedKeys = new Map([
    ['ArrowUp', 'Up'], ['ArrowDown', 'Down'], ['ArrowLeft', 'Left'], ['ArrowRight', 'Right'],
    ['PageUp', 'PgUp'], ['PageDown', 'PgDn'], ['Home', 'Home'], ['End', 'End'],
    ['Enter', 'Enter'], [' ', 'Space'], ['Escape', 'Esc'], ['Backspace', 'Backspace'],
    ['F1', 'F1'], ['F2', 'F2'], ['F3', 'F3'], ['F4', 'F4'], ['F5', 'F5'],
    ['F6', 'F6'], ['F7', 'F7'], ['F8', 'F8'], ['F10', 'F10'],
  ]);
  const kInput = { keyDown: 0, keyUp: 1, ctrlBreak: 2 };
  // The longest the start waits for the sound to run.
  const kAudioWaitMs = 2000;

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const picture = RetracePicture(canvas);  // picture.js
  const look = RetraceLook($('look'));  // look.js
  const params = new URLSearchParams(location.search);

  // What a caller (the browser test, a person at the console) can read.
  const state = {
    status: 'waiting',  // waiting (the start screen), running, ended, failed
    exitCode: null,
    error: null,
    shots: [],          // { name, width, height, url } for each shot of the key script
    texts: [],          // { name, text } for each text of the key script
    announcements: 0,   // what the live region has said, counted
    wholeText: '',      // the whole text being read, as the last still page had it
    recordings: 0,      // videos saved
    keys: 0,            // key events given to the program
    frames: 0,          // frames the program sent (changed ones)
    rows: 0,            // rows of those frames it sent (the changed ones)
    startedMs: null,    // performance.now() when the person started the magazine
    firstFrameMs: null, // performance.now() at the first frame: time since navigation began
    output: '',         // what the program wrote to DOS's standard output
    menu: null,         // the menu bar on the screen: { name, column, firstRow, count, width,
                        // highlighted }, as the host finds it
    top: 0,             // the scan line of text memory at the picture's top
    runs: 0,
    // The machine's sleeps on the browser's timers, the frames it ran awake before them, and the
    // sleeps a key cut short.
    pacing: { sleeps: 0, frames: 0, woken: 0 },
    // The sound: what went to the worklet, what it took in and played, how often it ran dry,
    // the RMS of its last quarter of a second and the loudest such RMS of the run.
    audio: { contextRate: null, sent: 0, received: 0, played: 0, starved: 0, rms: 0, maxRms: 0,
             buffered: 0, state: 'off', atFirstFrame: null },
  };
  window.retrace = state;

  // ---- the key script --------------------------------------------------------------------
  let keyScript = params.get('keys') || '';
  const args = [];
  if (params.get('fast') === '1') args.push('--headless');
  for (const a of (params.get('args') || '').split(' ')) if (a) args.push(a);
  // The run's command line: the page's arguments and the place in the address's fragment.
  function RunArgs() {
    const fragment = location.hash.slice(1);
    let place = fragment;
    try {
      place = decodeURIComponent(fragment);
    } catch {}  // broken escapes: the place as written, which the run refuses with the places
    return place ? [...args, '--open', place] : args;
  }

  // ---- sound -------------------------------------------------------------------------------
  let audioContext = null;
  let audioNode = null;
  let audioReady = null;
  // Starts the sound once (only a person's key or click may); resolves when it plays.
  function StartAudio() {
    audioReady ??= OpenAudio();
    return audioReady;
  }
  async function OpenAudio() {
    if (args.includes('--no-sound')) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    // At the chip's own rate the worklet copies the samples and the browser resamples them once,
    // to the device's rate; a browser that refuses the rate gets the worklet's resampler. For
    // playback, the device's buffers are twice the interactive size (about 20 ms): half the
    // wake-ups of the sound's threads and of the browser's audio service.
    try {
      audioContext = new Context({ latencyHint: 'playback', sampleRate: kSourceRate });
    } catch {
      audioContext = new Context({ latencyHint: 'playback' });
    }
    state.audio.contextRate = audioContext.sampleRate;
    state.audio.latency = audioContext.baseLatency;
    state.audio.state = 'starting';
    try {
      await audioContext.audioWorklet.addModule('retrace-audio.js');
      audioNode = new AudioWorkletNode(audioContext, 'retrace-audio', {
        numberOfInputs: 0,
        outputChannelCount: [2],
        processorOptions: { sourceRate: kSourceRate },
      });
      audioNode.port.onmessage = (e) => {
        Object.assign(state.audio, e.data);
        state.audio.maxRms = Math.max(state.audio.maxRms, e.data.rms);
      };
      audioNode.connect(audioContext.destination);
      await audioContext.resume();
      state.audio.state = audioContext.state;
      audioContext.onstatechange = () => { state.audio.state = audioContext.state; };
    } catch (err) {
      state.audio.state = 'failed: ' + err;
      audioNode = null;
    }
  }
  // The host's samples, one burst a displayed frame, go to the worklet two frames at a time: a
  // message costs both threads more than its bytes do.
  const kBatchSamples = 2 * Math.floor(kSourceRate / 70) * 2;
  const staging = new Int16Array(4 * kBatchSamples);
  let staged = 0;
  function Post(samples) {
    const copy = samples.slice();
    state.audio.sent += copy.length / 2;
    audioNode.port.postMessage(copy, [copy.buffer]);
  }
  function SendAudio(samples) {
    if (!audioNode || audioContext.state !== 'running') {
      staged = 0;
      return;
    }
    if (staged + samples.length > staging.length) {
      Post(staging.subarray(0, staged));
      staged = 0;
    }
    if (samples.length > staging.length) {
      Post(samples);
      return;
    }
    staging.set(samples, staged);
    staged += samples.length;
    if (staged >= kBatchSamples) {
      Post(staging.subarray(0, staged));
      staged = 0;
    }
  }

  // ---- input ---------------------------------------------------------------------------------
  let pending = [];  // { kind, name } for the program's next poll
  const held = new Map();  // KeyboardEvent.code -> the name sent at its keydown

  function NameOf(e) {
    if (kNamedKeys.has(e.key)) return kNamedKeys.get(e.key);
    if (e.key.length === 1 && /[a-zA-Z0-9]/.test(e.key)) return e.key;
    return null;
  }
  let wake = null;  // ends the machine's sleep early, while it sleeps
  function Queue(kind, name) {
    if (state.status !== 'running') return;
    pending.push({ kind, name });
    ++state.keys;
    wake?.();
  }
  // The machine's sleep after `frames` frames awake: resolves with 0 after `ms`, or with 1 as
  // soon as a key is queued.
  function Sleep(ms, frames) {
    ++state.pacing.sleeps;
    state.pacing.frames += frames;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        wake = null;
        resolve(0);
      }, ms);
      wake = () => {
        clearTimeout(timer);
        wake = null;
        ++state.pacing.woken;
        resolve(1);
      };
    });
  }
  function Press(name) { Queue(kInput.keyDown, name); }
  function Release(name) { Queue(kInput.keyUp, name); }
  function CtrlBreak() { Queue(kInput.ctrlBreak, ''); }

  function ToggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else $('stage').requestFullscreen().catch(() => {});
  }

  window.addEventListener('keydown', (e) => {
    if (e.key === 'F9' && !e.altKey && !e.ctrlKey && !e.metaKey) {  // as in the window
      e.preventDefault();
      if (!e.repeat) look.Toggle();
      return;
    }
    if (state.status === 'waiting') {
      if (e.key === 'Tab' || e.altKey || e.ctrlKey || e.metaKey || /^F\d+$/.test(e.key)) return;
      e.preventDefault();
      Begin();
      return;
    }
    StartAudio();
    if (e.altKey && e.key === 'Enter') {  // as in the window
      e.preventDefault();
      ToggleFullscreen();
      return;
    }
    if (e.altKey || e.metaKey) return;
    if (e.ctrlKey && (e.key === 'Pause' || e.key === 'Cancel')) {
      e.preventDefault();
      CtrlBreak();
      return;
    }
    if (e.ctrlKey) return;
    const name = NameOf(e);
    if (!name) return;
    e.preventDefault();
    if (state.status !== 'running') {
      if (name === 'Enter' || name === 'Space') Again();
      return;
    }
    if (e.repeat) return;  // the machine's keyboard repeats at its own typematic rate
    held.set(e.code, name);
    Press(name);
  });
  window.addEventListener('keyup', (e) => {
    const name = held.get(e.code);
    if (!name) return;
    held.delete(e.code);
    e.preventDefault();
    Release(name);
  });
  window.addEventListener('blur', () => {
    for (const name of held.values()) Release(name);
    held.clear();
  });
  window.addEventListener('pointerdown', () => StartAudio());

  // On-screen keys: pressed while the finger (or mouse button) is down.
  for (const button of document.querySelectorAll('#touch-keys button')) {
    const name = button.dataset.key;
    let down = false;
    const up = () => {
      if (down) Release(name);
      down = false;
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (state.status === 'waiting') {
        Begin();
        return;
      }
      button.setPointerCapture(e.pointerId);
      down = true;
      StartAudio();
      Press(name);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
  }
  for (const button of document.querySelectorAll('button')) {
    // Buttons never take the focus from a click: Enter and Space belong to the magazine.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.tabIndex = -1;
  }

  // ---- the tools menu ------------------------------------------------------------------------
  // Opened by a click or from the keyboard (Tab reaches its button, Enter, Space or Down opens
  // it). While it is open its keys are its own: arrows, Home and End move, Enter and Space
  // choose, Esc and Tab close. Once closed it gives the focus back to the page, so that every
  // key is the magazine's again.
  const tools = $('tools');
  const toolsButton = $('tools-button');
  const toolsMenu = $('tools-menu');
  toolsButton.tabIndex = 0;
  function ToolItems() {
    return [...toolsMenu.querySelectorAll('[role=menuitem]')].filter((item) => !item.hidden);
  }
  function OpenTools(focusLast = false) {
    toolsMenu.hidden = false;
    toolsButton.setAttribute('aria-expanded', 'true');
    const items = ToolItems();
    items[focusLast ? items.length - 1 : 0]?.focus();
  }
  function CloseTools(keepFocus = false) {
    toolsMenu.hidden = true;
    toolsButton.setAttribute('aria-expanded', 'false');
    if (!keepFocus && tools.contains(document.activeElement)) a11y.Rest();
  }
  function ToolsKey(e) {
    e.stopPropagation();  // none of these keys reaches the magazine
    const items = ToolItems();
    const at = items.indexOf(document.activeElement);
    const focus = (i) => {
      e.preventDefault();
      items[(i + items.length) % items.length].focus();
    };
    const open = !toolsMenu.hidden;
    switch (e.key) {
      case 'Escape': e.preventDefault(); CloseTools(); break;
      case 'Tab': CloseTools(true); break;  // the browser moves the focus on
      case 'ArrowDown': if (open) focus(at + 1); else { e.preventDefault(); OpenTools(); } break;
      case 'ArrowUp': if (open) focus(at - 1); else { e.preventDefault(); OpenTools(true); } break;
      case 'Home': if (open) focus(0); break;
      case 'End': if (open) focus(-1); break;
      default: break;  // Enter and Space press the focused button
    }
  }
  toolsButton.addEventListener('click', () => (toolsMenu.hidden ? OpenTools() : CloseTools()));
  toolsMenu.addEventListener('click', (e) => {
    if (e.target.closest('[role=menuitem]')) CloseTools();
  });
  tools.addEventListener('keydown', ToolsKey);
  document.addEventListener('pointerdown', (e) => {
    if (!toolsMenu.hidden && !tools.contains(e.target)) CloseTools();
  });

  // Local date and time, as a file name wants them: 20261224-145501.
  function Stamp() {
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
           `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  }
  function Download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }
  $('break').addEventListener('click', () => { StartAudio(); CtrlBreak(); });
  $('fullscreen').addEventListener('click', ToggleFullscreen);
  $('look').addEventListener('click', () => look.Toggle());
  $('screenshot').addEventListener('click', () => {
    const name = `retrace-${Stamp()}.png`;
    canvas.toBlob((blob) => Download(blob, name), 'image/png');
  });
  $('copy-text').addEventListener('click', () => {
    navigator.clipboard?.writeText(state.wholeText).catch(() => {});
  });
  $('script').addEventListener('click', () => $('script-file').click());

  // ---- video recording -----------------------------------------------------------------------
  // A WebM of the canvas as painted and of the sound as played (the browser's MediaRecorder on
  // the canvas's stream and on a tap of the worklet's output), saved when it stops. While it
  // runs a red mark beside the tools counts its minutes and seconds and stops it when clicked.
  const kRecordingTypes = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus',
                           'video/webm'];
  const kRecorderSliceMs = 1000;
  let recorder = null;
  let recordingClock = 0;
  $('record').hidden = !window.MediaRecorder || !canvas.captureStream;
  function ShowRecording(startedMs) {
    clearInterval(recordingClock);
    $('recording').hidden = startedMs === null;
    $('record').textContent = startedMs === null ? 'Record video' : 'Stop recording';
    if (startedMs === null) return;
    const show = () => {
      const seconds = Math.floor((performance.now() - startedMs) / 1000);
      $('recording-time').textContent =
        `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
    };
    show();
    recordingClock = setInterval(show, 1000);
  }
  async function StartRecording() {
    // The sound tap needs the worklet; a sound device that never starts records no sound.
    await Promise.race([StartAudio(), new Promise((resolve) => setTimeout(resolve, kAudioWaitMs))]);
    if (recorder) return;
    // The 4:3 canvas gives the stream a frame whenever it is painted; painted again at each
    // animation frame, a picture that stands still is in the video for as long as it stood.
    const fourByThree = RetraceRecording.FourByThree(canvas);
    const stream = fourByThree.canvas.captureStream();
    let tap = null;
    if (audioNode) {
      tap = audioContext.createMediaStreamDestination();
      audioNode.connect(tap);
      for (const track of tap.stream.getAudioTracks()) stream.addTrack(track);
    }
    const type = kRecordingTypes.find((t) => MediaRecorder.isTypeSupported(t));
    const chunks = [];
    const name = `retrace-${Stamp()}.webm`;
    const finish = () => {
      for (const track of stream.getTracks()) track.stop();
      if (tap) audioNode.disconnect(tap);
      recorder = null;
      ShowRecording(null);
    };
    try {
      recorder = new MediaRecorder(stream, type ? { mimeType: type } : {});
      recorder.start(kRecorderSliceMs);
    } catch (err) {
      console.warn(`The video cannot be recorded: ${err}`);
      finish();
      return;
    }
    recorder.ondataavailable = (e) => { if (e.data.size) chunks.push(e.data); };
    recorder.onerror = (e) => console.warn(`The recording stopped: ${e.error}`);
    const startedMs = performance.now();
    recorder.onstop = async () => {
      finish();
      if (!chunks.length) return;
      const video = new Blob(chunks, { type: 'video/webm' });
      Download(await RetraceRecording.WithDuration(video, performance.now() - startedMs), name);
      ++state.recordings;
    };
    const tick = () => {
      if (!recorder) return;
      fourByThree.Draw();
      requestAnimationFrame(tick);
    };
    tick();
    ShowRecording(performance.now());
  }
  function StopRecording() {
    if (recorder?.state === 'recording') recorder.stop();
  }
  $('record').addEventListener('click', () => (recorder ? StopRecording() : StartRecording()));
  $('recording').addEventListener('click', StopRecording);

  $('script-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    keyScript = await file.text();
    e.target.value = '';
    if (state.status !== 'running') {
      Begin();
    } else {
      // The run in progress ends as on Ctrl+Break; the next one plays the new script.
      restartWanted = true;
      CtrlBreak();
    }
  });
  // A new place in the address: the run in progress ends as on Ctrl+Break and the next starts
  // there.
  window.addEventListener('hashchange', () => {
    if (state.status !== 'running') return;
    restartWanted = true;
    CtrlBreak();
  });
  $('again').addEventListener('click', () => Again());
  $('start').addEventListener('click', () => Begin());

  // ---- the picture -----------------------------------------------------------------------
  function ShowFrame(heap, at, width, height, first, end) {
    picture.Show(heap, at, width, height, first, end);
    if (state.firstFrameMs === null) {
      state.firstFrameMs = performance.now();
      state.audio.atFirstFrame = audioContext?.state || 'off';
    }
    ++state.frames;
    state.rows += end - first;
  }
  function ShotUrl(rgba, width, height) {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    return c.toDataURL('image/png');
  }

  // ---- the text layer ------------------------------------------------------------------------
  // The rows the picture shows, each at its own place in text memory (row r stands r rows down
  // the layer), and the layer moved up by the scan lines of text memory above the picture: while
  // the reader scrolls, the layer moves and only the rows that come into view are laid out.
  const kScanLinesPerRow = 16;
  const kRestMs = 120;
  const layer = $('text-layer');
  let shownRows = [];  // { index, element }, in text memory's order
  // The font's advance against a cell's width: the rows' horizontal stretch. A cell is 1/80 of
  // the picture's width and 1/25 of its height, so the ratio is the same at every size.
  function FitCells() {
    const probe = document.createElement('div');
    probe.style.transform = 'none';
    probe.textContent = '\u2550'.repeat(40) + 'M'.repeat(40);
    layer.appendChild(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    if (width > 0) layer.style.setProperty('--cell-scale', layer.getBoundingClientRect().width / width);
  }
  new ResizeObserver(FitCells).observe($('picture'));
  document.fonts?.ready.then(FitCells);

  // The host tells of every displayed frame that changes the text; the layer takes the newest
  // at the next animation frame, as the canvas does its picture.
  let nextRows = '';
  let nextTop = 0;
  let top = 0;
  let laidRows = null, laidFirst = 0;
  let applyScheduled = false;
  let restTimer = 0;
  function ApplyText() {
    applyScheduled = false;
    const first = Math.floor(nextTop / kScanLinesPerRow);
    if (nextRows !== laidRows || first !== laidFirst) {
      const lines = nextRows.split('\n').slice(0, -1);  // each row ends with a newline
      const old = new Map(shownRows.map((row) => [row.index, row]));
      const rows = lines.map((line, i) => {
        const index = first + i;
        let row = old.get(index);
        if (row) {
          old.delete(index);
        } else {
          row = { index, element: document.createElement('div') };
          row.element.style.top = `calc(${index} * 100cqh / 25)`;
        }
        if (row.element.textContent !== line) row.element.textContent = line;
        return row;
      });
      for (const row of old.values()) row.element.remove();
      for (let i = rows.length - 1, after = null; i >= 0; after = rows[i--].element) {
        const e = rows[i].element;
        if (e.parentNode !== layer || e.nextSibling !== after) layer.insertBefore(e, after);
      }
      shownRows = rows;
      laidRows = nextRows;
      laidFirst = first;
    }
    if (nextTop !== top) {
      top = nextTop;
      layer.style.transform = `translateY(calc(${-top} * 100cqh / 400))`;
      // While the picture moves nobody reads or selects in it: the layer keeps up, unpainted,
      // and shows again once the picture has stood still for a moment.
      layer.classList.add('moving');
      clearTimeout(restTimer);
      restTimer = setTimeout(() => layer.classList.remove('moving'), kRestMs);
    }
  }
  function ShowText(rows, newTop, announcement, whole) {
    if (rows !== null) nextRows = rows;
    nextTop = state.top = newTop;
    if (!applyScheduled) {
      applyScheduled = true;
      requestAnimationFrame(ApplyText);
    }
    if (announcement) {
      $('spoken').textContent = announcement;
      ++state.announcements;
    }
    if (whole !== null) state.wholeText = whole;
  }
  function ClearText() { ShowText('', 0, '', ''); }

  // ---- runs ----------------------------------------------------------------------------------
  let compiled = null;  // the WebAssembly module, compiled once for every run
  let restartWanted = false;
  function Compile() {
    if (!compiled) {
      const response = fetch('retrace.wasm');
      compiled = WebAssembly.compileStreaming(response).catch(() =>
        fetch('retrace.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
    }
    return compiled;
  }
  function ShowMessage(text, said, again) {
    $('message-text').textContent = text;
    $('message-said').textContent = said;
    $('again').textContent = again;
    $('message').hidden = false;
  }

  // The start screen holds the machine until the person acts: the sound may start only then,
  // and the run begins once it runs, so that the intro tune is heard from its first note.
  let beginning = false;
  async function Begin() {
    if (beginning || state.status === 'running') return;
    beginning = true;
    $('start').hidden = true;
    state.startedMs ??= performance.now();
    // A sound device that never starts must not hold the magazine.
    await Promise.race([StartAudio(), new Promise((resolve) => setTimeout(resolve, kAudioWaitMs))]);
    beginning = false;
    Start();
  }
  function Refuse(message) {
    places.Refused();
    state.error = message;
    state.status = 'failed';
    ShowMessage(message, '', keyScript ? 'Start without the key script' : 'Start again');
  }
  // After a refused key script or place the next run goes without them.
  function Again() {
    if (state.status === 'failed') {
      keyScript = '';
      if (location.hash) history.replaceState(null, '', location.pathname + location.search);
    }
    Begin();
  }

  function Start() {
    $('message').hidden = true;
    pending = [];
    held.clear();
    ClearText();
    state.menu = null;
    places.Reset();
    state.status = 'running';
    state.exitCode = null;
    state.error = null;
    state.shots = [];
    state.texts = [];
    state.output = '';
    ++state.runs;
    const run = state.runs;
    const current = () => run === state.runs;
    let errorOutput = '';
    const host = {
      keyScript,
      frame: (at, w, h, first, end) => current() && ShowFrame(host.heap, at, w, h, first, end),
      lookSize: () => look.Size(),
      lookAsked: (on) => look.Asked(on),
      audio: (samples) => current() && SendAudio(samples),
      shot: (name, rgba, w, h) => state.shots.push({ name, width: w, height: h,
                                                     url: ShotUrl(rgba, w, h) }),
      text: (rows, newTop, announcement, whole) =>
        current() && ShowText(rows, newTop, announcement, whole),
      scriptText: (name, text) => state.texts.push({ name, text }),
      menu: (menu) => { if (current()) state.menu = menu; },
      readerFacts: (facts) => { readerFacts = facts; },
      place: (address, title, text) => current() && places.Reached(address, title, text),
      paused: () => current() && pause.Held(),
      woken: () => pause.Woken(),
      nextInput: () => (current() ? pending.shift() : null),
      sleep: Sleep,
      output: (c) => { state.output += String.fromCharCode(c); },
      exit: (code) => {
        if (!current()) return;
        state.exitCode = code;
        if (state.status === 'failed') return;  // the message says why already
        state.status = 'ended';
        if (restartWanted) {
          restartWanted = false;
          Start();
          return;
        }
        // Exit status 2 is the host's: a key script's output it could not give (a text in a
        // graphics mode); the run says why on its standard error.
        if (code === 2 && errorOutput.trim()) {
          Refuse(`The key script stopped the run: ${errorOutput.trim().replace(/^retrace: /, '')}`);
          return;
        }
        const said = state.output.trim();
        ShowMessage('Thanks for reading. Start again?', said ? `It said: ${said}` : '',
                    'Start again');
      },
      fail: (message) => Refuse(`The magazine could not start: ${message}`),
    };
    createRetrace({
      retraceHost: host,
      instantiateWasm(imports, receive) {
        Compile()
          .then((module) => WebAssembly.instantiate(module, imports)
            .then((instance) => receive(instance, module)))
          .catch((err) => host.fail(String(err)));
        return {};
      },
      print: (text) => console.log(text),
      printErr: (text) => {
        if (current()) errorOutput += text + '\n';
        console.warn(text);
      },
    }).then((module) => module.callMain(RunArgs()));
  }

  // ---- a finger on the picture, a gamepad, sharp pixels (touch.js, gamepad.js, sharp.js) ----
  let readerFacts = null;  // the reader's physics, as the host gives them
  const Reading = () => state.status === 'running' && readerFacts !== null && !state.menu &&
    nextRows !== '' && state.wholeText.split('\n').length - 1 > readerFacts.rows;
  const touch = RetraceTouch({
    picture: $('picture'), facts: () => readerFacts, menu: () => state.menu,
    reading: Reading, press: (name) => { Press(name); Release(name); },
  });
  const gamepad = RetraceGamepad({
    waiting: () => state.status === 'waiting' || state.status === 'ended',
    begin: () => (state.status === 'waiting' ? Begin() : Again()),
    down: (name) => { StartAudio(); Press(name); },
    up: Release,
  });
  // For a caller: the strokes the finger has played, and what the gamepads hold, counted.
  state.input = { strokes: touch.strokes, held: gamepad.held };
  RetraceSharp($('stage'), $('picture'), look.Resize);
  // The page's other parts (a11y.js, places.js, pause.js).
  const a11y = RetraceA11y.Attach({ state, layer, spoken: $('spoken'), message: $('message'),
                                    again: $('again') });
  const places = RetracePlaces.Attach({ state, $, layer, say: a11y.Say, rest: a11y.Rest });
  const pause = RetracePause.Attach({ state, $, audioContext: () => audioContext, say: a11y.Say });
  look.OnChange(pause.Redraw);

  Compile();
})();
