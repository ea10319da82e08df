// Linked after the program (--post-js). On the desktop the first frame is
// drawn as soon as the window is shown (its first Expose); Emscripten's GLUT
// instead waits for the browser's next animation frame, up to a frame's
// time later. The canvas is shown from the start, so once the program has
// started, the frame that GLUT has asked for is drawn at once; the
// animation frame then draws the same frame again. The canvas's
// data-drawn attribute then says that the first frame is there, for
// whoever waits for it, such as the tests.
(function () {
  function drawn() { Module['canvas'].setAttribute('data-drawn', ''); }
  function draw() {
    // Else GLUT draws at the animation frame, before this one's callback.
    if (!GLUT.displayFunc || !GLUT.requestedAnimationFrame) return requestAnimationFrame(drawn);
    wasmTable.get(GLUT.displayFunc)();
    drawn();
  }
  if (calledRun) draw(); else addOnPostRun(draw);
})();
