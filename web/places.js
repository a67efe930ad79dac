// Places in the page: where the reader is (the host says so once a screen rests, as an address
// of the places, its name and the text being read), its link copied from the tools, the
// last place read kept in the browser's storage and offered on the start screen, and a word found
// anywhere in the text being read and brought into view by opening the reader at its line.
// Read by page.js (RetracePlaces.Attach).
const RetracePlaces = (() => {
  'use strict';

  const kStoreKey = 'retrace.lastPlace';
  const kRowsOnScreen = 25;
  // A found line stands this many rows below the reader's top, when the text allows.
  const kFoundRow = 8;

  function Load() {
    try {
      const kept = JSON.parse(localStorage.getItem(kStoreKey) || 'null');
      return kept && typeof kept.address === 'string' && typeof kept.title === 'string'
        ? kept : null;
    } catch {
      return null;  // no storage here, or something else under the key
    }
  }
  function Keep(place) {
    try {
      localStorage.setItem(kStoreKey, JSON.stringify(place));
    } catch {}
  }
  function Forget() {
    try {
      localStorage.removeItem(kStoreKey);
    } catch {}
  }

  // "interviews/3:40" -> { base: "interviews/3", line: 40 }.
  function Split(address) {
    const m = /^(.*?)(?::(\d+))?$/.exec(address);
    return { base: m[1], line: m[2] ? Number(m[2]) : 1 };
  }

  // The page's address for a place: the page itself, without its query (a key script, fast=1),
  // with the place.
  function LinkTo(address) {
    const url = new URL(location.href);
    url.search = '';
    url.hash = address;
    return url.href;
  }

  // Where in `rows` the next match of `word` after { row, column } is, case aside; null for none.
  function FindIn(rows, word, after) {
    const needle = word.toLocaleLowerCase();
    if (!needle || !rows.length) return null;
    const first = after ? after.row : 0;
    for (let i = 0; i <= rows.length; ++i) {
      const row = (first + i) % rows.length;
      const column = rows[row].toLocaleLowerCase().indexOf(needle, i === 0 && after ? after.column + 1 : 0);
      if (column >= 0) return { row, column };
    }
    return null;
  }

  // The reader's top line that shows text line `line` (from 1), kFoundRow rows down if it can.
  function TopLineFor(line, lineCount) {
    const last = Math.max(1, lineCount - kRowsOnScreen + 1);
    return Math.min(Math.max(1, line - kFoundRow), last);
  }

  // page: { state, say, rest, $ }.
  function Attach(page) {
    const { state, $ } = page;
    state.place = null;  // { address, title, reading } of the place the reader rests at
    let reading = null;  // { base, rows } of the text being read
    let found = null;    // { row, column, word, base }: the last match, in its text's rows
    let selectWanted = null;  // a match to select in the layer once the reader stands there

    // The last place read, on the start screen, unless the address names a place already.
    const kept = Load();
    const choice = $('continue-choice');
    if (kept && !location.hash) {
      $('continue').textContent = `Continue at ${kept.title}`;
      choice.hidden = false;
      for (const button of choice.querySelectorAll('button')) button.tabIndex = 0;
    }
    const choose = (address) => {
      if (address) history.replaceState(null, '', `#${address}`);
      choice.hidden = true;
      $('start').click();
    };
    $('continue').addEventListener('click', () => choose(kept.address));
    $('from-beginning').addEventListener('click', () => choose(null));
    for (const button of choice.querySelectorAll('button')) {
      // Enter and Space choose here; every other key starts from the beginning, as on the
      // start screen.
      button.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' && e.key !== ' ') return;
        e.stopPropagation();
        e.preventDefault();
        button.click();
      });
    }
    new MutationObserver(() => { if ($('start').hidden) choice.hidden = true; })
      .observe($('start'), { attributes: true, attributeFilter: ['hidden'] });

    // Tools -> Copy link to this place.
    $('copy-link').addEventListener('click', () => {
      const link = state.place ? LinkTo(state.place.address) : LinkTo('');
      state.copiedLink = link;
      navigator.clipboard?.writeText(link).catch(() => {});
      page.say(state.place ? `Copied the link to ${state.place.title}` :
                             'Copied the link to the magazine: it is at no place yet');
    });

    // Tools -> Find a word: a box beside the tools; Enter finds the next match, Esc closes it.
    const box = $('find');
    const input = $('find-word');
    const result = $('find-result');
    const Show = (text) => { result.textContent = text; };
    function FindNext() {
      const word = input.value.trim();
      if (!reading) {
        Show('Open an article or interview to find a word in it');
        return;
      }
      const after = found?.word === word && found.base === reading.base ? found : null;
      const match = FindIn(reading.rows, word, after);
      if (!match) {
        found = null;
        Show(`"${word}" is not in the text`);
        return;
      }
      found = { ...match, word, base: reading.base };
      const line = match.row + 1;
      Show(`"${word}": line ${line} of ${reading.rows.length}`);
      const top = TopLineFor(line, reading.rows.length);
      selectWanted = { top, row: line - top, column: match.column, length: word.length };
      const address = top > 1 ? `${reading.base}:${top}` : reading.base;
      if (state.place?.address === address) {
        SelectFound();
      } else if (location.hash === `#${address}`) {
        // The address names the place already (the reader has moved since): the same move.
        window.dispatchEvent(new HashChangeEvent('hashchange'));
      } else {
        location.hash = address;  // the run moves there (see page.js)
      }
    }
    // The match marked in the text layer, which shows it over the picture.
    function SelectFound() {
      const wanted = selectWanted;
      if (!wanted || !reading) return;
      if (state.place.address !== (wanted.top > 1 ? `${reading.base}:${wanted.top}`
                                                  : reading.base)) return;
      const select = () => {
        const row = page.layer.children[wanted.row];
        const text = row?.firstChild;
        if (!text || text.length < wanted.column + wanted.length) return false;
        const range = document.createRange();
        range.setStart(text, wanted.column);
        range.setEnd(text, wanted.column + wanted.length);
        // Marked as found, over the picture; the selection, where the browser has no such marks,
        // which the find box then no longer types into.
        if (window.CSS?.highlights && window.Highlight) {
          CSS.highlights.set('retrace-found', new Highlight(range));
        } else {
          document.getSelection().removeAllRanges();
          document.getSelection().addRange(range);
        }
        selectWanted = null;
        state.found = { address: state.place.address, text: range.toString(),
                        box: range.getBoundingClientRect().toJSON() };
        return true;
      };
      // The layer takes the rows at an animation frame; a few frames at most.
      let tries = 10;
      const attempt = () => { if (!select() && --tries > 0) requestAnimationFrame(attempt); };
      requestAnimationFrame(attempt);
    }
    function OpenFind() {
      box.hidden = false;
      input.focus();
      input.select();
    }
    function CloseFind() {
      box.hidden = true;
      page.rest();
    }
    $('find-tool').addEventListener('click', () => setTimeout(OpenFind));
    $('find-next').addEventListener('click', FindNext);
    box.addEventListener('keydown', (e) => {
      e.stopPropagation();  // typing here is no key of the magazine's
      if (e.key === 'Enter') {
        e.preventDefault();
        FindNext();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        CloseFind();
      }
    });
    box.addEventListener('keyup', (e) => e.stopPropagation());
    $('find-next').tabIndex = 0;

    return {
      // The host's word of the place the reader rests at.
      Reached(address, title, text) {
        state.place = { address, title, reading: text !== null };
        if (text !== null) {
          reading = { base: Split(address).base, rows: text.split('\n').slice(0, -1) };
          Keep({ address, title });
        } else {
          reading = null;
        }
        SelectFound();
      },
      // A place the run refused (one kept from an older issue, say) is offered no more.
      Refused() {
        if (kept && location.hash === `#${kept.address}`) Forget();
      },
      Reset() {
        state.place = null;
        reading = null;
      },
    };
  }

  return { Attach, FindIn, TopLineFor, Split };
})();
