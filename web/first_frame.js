// Linked after the program (--post-js). On the desktop the first frame is
// drawn as soon as the window is shown (its first Expose); Emscripten's GLUT
// instead waits for the browser's next animation frame, up to a frame's
// time later. The canvas is shown from the start, so once the program has
// started, the frame that GLUT has asked for is drawn at once; the
// animation frame then draws the same frame again.
(function () {
  function draw() {
    if (GLUT.displayFunc && GLUT.requestedAnimationFrame) wasmTable.get(GLUT.displayFunc)();
  }
  if (calledRun) draw(); else addOnPostRun(draw);
})();
