// Pause: the machine held (the host waits at its next frame until it is resumed, its clock
// standing) and the sound with it (the audio context suspended), from the tools or the Pause key;
// the title, a mark over the picture and the live region say so. Read by page.js
// (RetracePause.Attach).
const RetracePause = (() => {
  'use strict';

  // page: { state, $, audioContext: () => AudioContext|null, say }.
  function Attach(page) {
    const { state, $ } = page;
    const title = document.title;
    let resume = null;  // resolves the host's wait
    let waiting = null;
    state.paused = false;

    function Set(paused) {
      if (paused === state.paused || (paused && state.status !== 'running')) return;
      state.paused = paused;
      const audio = page.audioContext();
      if (paused) {
        waiting = new Promise((resolve) => { resume = resolve; });
        audio?.suspend().catch(() => {});
      } else {
        audio?.resume().catch(() => {});
        resume?.();
        resume = waiting = null;
      }
      document.title = paused ? `Paused - ${title}` : title;
      $('paused').hidden = !paused;
      $('pause').textContent = paused ? 'Resume' : 'Pause';
      page.say(paused ? 'Paused' : 'Resumed');
    }
    const Toggle = () => Set(!state.paused);
    $('pause').addEventListener('click', Toggle);
    // The Pause key alone (Ctrl+Pause is Ctrl+Break); while paused, the magazine's keys wait
    // unread: none is given to the machine, and Enter or Space start nothing.
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Pause' && !e.ctrlKey && !e.altKey && !e.metaKey) {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (!e.repeat) Toggle();
        return;
      }
      if (!state.paused || e.key === 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.target instanceof Element && e.target.closest('#bar')) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    }, true);
    // What ends the run resumes it first: a Ctrl+Break, a key script, a new place, a new run.
    const Resume = () => Set(false);
    $('break').addEventListener('click', Resume);
    $('script-file').addEventListener('change', Resume);
    window.addEventListener('hashchange', Resume);
    window.addEventListener('keydown', (e) => {
      if (e.ctrlKey && (e.key === 'Pause' || e.key === 'Cancel')) Resume();
    }, true);

    return {
      // The host's questions at each frame.
      Held: () => state.paused,
      Resumed: () => waiting || Promise.resolve(),
      Resume,
    };
  }

  return { Attach };
})();
