// Linked after the program (--post-js). On the desktop, GLUT's default
// reshape sets the viewport to the whole window and the window is repainted;
// Emscripten's GLUT does neither when the canvas changes size. So when the
// canvas's box changes size, its drawing buffer follows, the viewport covers
// it, and the frame is redrawn: the world square stretches over the canvas.
(function () {
  var canvas = Module['canvas'];
  if (typeof ResizeObserver === 'undefined' || !canvas) return;
  new ResizeObserver(function () {
    var width = canvas.clientWidth, height = canvas.clientHeight;
    if (width === canvas.width && height === canvas.height) return;
    canvas.width = width;
    canvas.height = height;
    if (GLctx) {  // the program has made its context
      GLctx.viewport(0, 0, width, height);
      _glutPostRedisplay();
    }
  }).observe(canvas);
})();
