// Pause: the machine held (the host waits at its next frame until it is resumed, its clock
// standing, and draws that frame again for a new look or size) and the sound with it (the audio
// context suspended), from the tools or the Pause key; the title, a mark over the picture and the
// live region say so. Read by page.js (RetracePause.Attach).
const RetracePause = (() => {
  'use strict';

  // page: { state, $, audioContext: () => AudioContext|null, say }.
  function Attach(page) {
    const { state, $ } = page;
    const title = document.title;
    let wake = null;  // resolves the host's wait: the run resumed, or its picture wanted again
    state.paused = false;
    const Wake = () => {
      wake?.();
      wake = null;
    };

    function Set(paused) {
      if (paused === state.paused || (paused && state.status !== 'running')) return;
      state.paused = paused;
      const audio = page.audioContext();
      if (paused) {
        audio?.suspend().catch(() => {});
      } else {
        audio?.resume().catch(() => {});
        Wake();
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
      // F9, the look, is the page's own and works while paused.
      if (!state.paused || e.key === 'Tab' || e.key === 'F9' || e.ctrlKey || e.altKey ||
          e.metaKey) {
        return;
      }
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
      // Resolves once the run is resumed, or when its held picture is to be drawn again.
      Woken: () => (state.paused ? new Promise((resolve) => { wake = resolve; })
                                 : Promise.resolve()),
      // The picture asked for changed (the look, its size): a held run draws its frame again.
      Redraw: Wake,
      Resume,
    };
  }

  return { Attach };
})();
