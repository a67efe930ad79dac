// The worker of "Download the issue": the export's own code, compiled to WebAssembly
// (retrace-export.wasm), makes the zip and hands its bytes back to the page.
/* global createRetraceExport */
importScripts('retrace-export.js');

createRetraceExport().then((module) => {
  const size = module._malloc(4);
  const at = module._RetraceIssueArchive(size);
  if (!at) {
    postMessage({ error: 'the issue could not be made' });
    return;
  }
  const length = module.HEAPU32[size >> 2];
  const zip = module.HEAPU8.slice(at, at + length);
  module._free(at);
  module._free(size);
  postMessage({ zip }, [zip.buffer]);
}, (error) => postMessage({ error: String(error) }));
