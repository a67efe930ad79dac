// Sharp text at any device pixel ratio: the picture's box is given a whole number of device
// pixels and put on the device's pixel grid, so that the browser's nearest-neighbour scaling of
// the canvas (image-rendering: pixelated) maps each of its pixels onto whole device pixels and
// nothing is filtered when the page is composed. At a fractional ratio (2.625 on many phones) a
// box sized in CSS pixels alone falls between device pixels and comes out blurred.
//
// The stage's CSS gives the largest 4:3 box it holds (the whole width in portrait, the whole
// height in landscape); this takes it down to the device pixel below. Layout keeps lengths in
// 64ths of a CSS pixel, so the box lies within a 64th of the grid and is painted on it.
// `snapped` hears of the box's size in device pixels each time it is snapped.
function RetraceSharp(stage, picture, snapped) {
  'use strict';

  function Snap() {
    const ratio = window.devicePixelRatio || 1;
    picture.style.width = picture.style.height = picture.style.translate = '';
    const box = picture.getBoundingClientRect();
    const width = Math.floor(box.width * ratio + 1e-3);
    const height = Math.floor(box.height * ratio + 1e-3);
    if (!width || !height) return;
    picture.style.width = `${width / ratio}px`;
    picture.style.height = `${height / ratio}px`;
    const placed = picture.getBoundingClientRect();
    const dx = Math.round(placed.left * ratio) / ratio - placed.left;
    const dy = Math.round(placed.top * ratio) / ratio - placed.top;
    if (dx || dy) picture.style.translate = `${dx}px ${dy}px`;
    snapped(width, height);
  }
  new ResizeObserver(Snap).observe(stage);
  // A new ratio (the page zoomed, the window moved to another screen) matches no longer.
  const Watch = () => {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`)
      .addEventListener('change', () => { Snap(); Watch(); }, { once: true });
  };
  Watch();
  Snap();
}
