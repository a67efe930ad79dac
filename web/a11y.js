// The page for keyboards and screen readers: what the live region says besides the text feed's
// announcements, copying several rows of the text layer as as many lines, and the end screen and
// a refusal, which are announced and take the focus. Read by page.js (RetraceA11y.Attach).
const RetraceA11y = (() => {
  'use strict';

  // The selected text of each row the selection reaches, one line a row: the rows are boxes laid
  // side by side at their own places, and the browser's own copy runs them into one line.
  function SelectedRows(layer, selection) {
    if (!selection.rangeCount || selection.isCollapsed) return null;
    const range = selection.getRangeAt(0);
    if (!layer.contains(range.commonAncestorContainer)) return null;
    const rows = [...layer.children].filter((row) => selection.containsNode(row, true));
    if (rows.length < 2) return null;  // within a row the browser's copy is right
    const lines = rows.map((row) => {
      const text = row.textContent;
      const start = row.contains(range.startContainer) && range.startContainer.nodeType === 3
        ? range.startOffset : 0;
      const end = row.contains(range.endContainer) && range.endContainer.nodeType === 3
        ? range.endOffset : text.length;
      return text.slice(start, end);
    });
    // A selection that ends at the very start of a row does not take that row.
    const last = rows[rows.length - 1];
    if (lines.length > 1 && last.contains(range.endContainer) && range.endOffset === 0) lines.pop();
    return lines.join('\n');
  }

  // page: { state, layer, spoken, message, again }.
  function Attach(page) {
    const Say = (text) => {
      page.spoken.textContent = text;
      ++page.state.announcements;
    };
    page.layer.addEventListener('copy', (e) => {
      const text = SelectedRows(page.layer, document.getSelection());
      if (text === null) return;
      e.clipboardData.setData('text/plain', text);
      e.preventDefault();
    });
    // The focus's resting place outside the tools: the text of the screen, so that every key is
    // the magazine's and the next Tab reaches the Tools button again.
    page.layer.tabIndex = -1;
    // The end of a run and a refusal are said, and their button takes the focus.
    new MutationObserver(() => {
      if (page.message.hidden) return;
      const said = [...page.message.children].filter((e) => e.tagName === 'DIV')
        .map((e) => e.textContent.trim()).filter(Boolean);
      Say(said.join('\n'));
      page.again.focus({ preventScroll: true });
    }).observe(page.message, { attributes: true, attributeFilter: ['hidden'], subtree: true,
                               childList: true, characterData: true });
    return {
      Say,
      // The focus back out of the tools.
      Rest: () => page.layer.focus({ preventScroll: true }),
    };
  }

  return { Attach, SelectedRows };
})();
