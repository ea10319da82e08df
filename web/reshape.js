// Linked after the program (--post-js). On the desktop, GLUT's default
// reshape sets the viewport to the whole window and the window is repainted;
// Emscripten's GLUT does neither when the canvas changes size. So when the
// canvas's box changes size, its drawing buffer follows, the viewport covers
// it, and the frame is redrawn: the world square stretches over the canvas.
// The buffer is sized in device pixels, so that on a screen of more than one
// pixel per CSS pixel, or zoomed, the browser need not scale it (which blurs
// the outline). It is sized once after GLUT's own start-up, which sets it to
// the window's 400 x 400, then whenever the box changes size
// (ResizeObserver) or the device pixel ratio does (a zoom fires the
// window's resize; a move to a screen of another ratio may change only the
// media query of the ratio, as in Firefox).
(function () {
  var canvas = Module['canvas'];
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var width = Math.round(canvas.clientWidth * ratio), height = Math.round(canvas.clientHeight * ratio);
    if (width === canvas.width && height === canvas.height) return;
    // Nothing to draw in a hidden frame (the page's words replace it), nor
    // on a lost context.
    if (!width || !height || (vemraGL && vemraGL.isContextLost())) return;
    canvas.width = width;
    canvas.height = height;
    if (!vemraGL) return;
    // A browser may give a smaller buffer than asked for (Chromium's is at
    // most its largest texture): the viewport covers the buffer it gave.
    vemraGL.viewport(0, 0, vemraGL.drawingBufferWidth, vemraGL.drawingBufferHeight);
    _glutPostRedisplay();
  }
  // The wasm is compiled synchronously, so the program has usually run
  // before this script.
  if (calledRun) fit(); else addOnPostRun(fit);
  addEventListener('resize', fit);
  (function watchRatio() {
    window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
      .addEventListener('change', function () { fit(); watchRatio(); }, { once: true });
  })();
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(fit).observe(canvas);
})();
