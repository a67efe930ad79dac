// Tools -> "Download the issue": the whole issue as files, as `retrace --export` writes them, in
// one .zip made in a worker by the export's own code; the page plays on while it is made.
(() => {
  const item = document.getElementById('download-issue');
  if (!item) return;
  const label = item.textContent;
  let busy = false;
  item.addEventListener('click', () => {
    if (busy) return;
    busy = true;
    item.setAttribute('aria-busy', 'true');
    item.textContent = 'Making the issue\u2026';
    const worker = new Worker('issue-worker.js');
    const done = (text) => {
      worker.terminate();
      busy = false;
      item.removeAttribute('aria-busy');
      item.textContent = text || label;
    };
    worker.onmessage = ({ data }) => {
      if (data.error) {
        done(`Download the issue (failed: ${data.error})`);
        return;
      }
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([data.zip], { type: 'application/zip' }));
      link.download = 'retrace-1.zip';
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      done();
    };
    worker.onerror = (e) => done(`Download the issue (failed: ${e.message})`);
  });
})();
