// Linked before the program (--pre-js): what the page gives the program,
// and what it says when the program cannot start or stops. The words
// replace the frame; the first reason only, since one failure often causes
// more.
Module['canvas'] = document.getElementById('canvas');
// The script runs: the frame takes the place of the words that say it
// could not.
document.getElementById('why').remove();
document.getElementById('frame').hidden = false;
// The program's window has no context menu.
Module['canvas'].addEventListener('contextmenu', function (e) { e.preventDefault(); });
// The context that GLUT's window will get, made first with the drawing
// buffer preserved: the canvas keeps what was drawn until it is drawn
// again, as the program's single-buffered window does (without it, WebKit
// painting without compositing shows a discarded, black buffer). The other
// attributes are those GLUT asks for GLUT_RGB, and a canvas gives every
// later getContext('webgl') this same context.
var vemraGL = Module['canvas'].getContext('webgl', {
  'alpha': false, 'depth': false, 'stencil': false, 'antialias': false, 'preserveDrawingBuffer': true });
// A context the browser takes away (a GPU reset, too many contexts) is
// asked back; when it comes back, the program starts again in a fresh page,
// since its GL state went with the old context.
Module['canvas'].addEventListener('webglcontextlost', function (e) {
  e.preventDefault();
  vemraSay('Vemra stopped: the browser took its WebGL context away. It starts again when the browser gives it'
    + ' back; if it does not, reload the page.');
});
Module['canvas'].addEventListener('webglcontextrestored', function () { location.reload(); });
Module['onAbort'] = function (what) { vemraFailed(what); };
// The program never ends by itself: if the runtime exits, it has stopped.
Module['onExit'] = function (status) {
  vemraFailed('the program ended' + (status === undefined ? '' : ' with status ' + status));
};
// Emscripten's own account of a failure, such as a refused WebGL context,
// is kept for the page's words, and goes to the console; but not the GL
// emulation's notices that it is in use, which it prints on every start
// and which no link option turns off.
var vemraNote = '';
Module['printErr'] = function (text) {
  text = String(text);
  if (/^WARNING: using emscripten GL /.test(text)) return;
  vemraNote = vemraNote || text;
  console.warn(text);
};
function vemraFailed(what) {
  vemraSay(typeof WebAssembly != 'object'
    ? 'Vemra cannot start: this browser has no WebAssembly, or has it turned off.'
    : !vemraGL
    ? 'Vemra cannot start: this browser has no WebGL, or has it turned off.'
    : 'Vemra stopped: ' + String(vemraNote || what || 'an unknown error').replace(/[.!?]?$/, '.'));
}
function vemraSay(text) {
  if (document.getElementById('why')) return;
  var why = document.createElement('p');
  why.id = 'why';
  why.textContent = text;
  document.getElementById('frame').hidden = true;
  document.body.appendChild(why);
}
// A browser may hide an error's reason from a page opened from disk (WebKit
// gives "Script error." and no error object): the words then say where the
// reason can be found.
addEventListener('error', function (e) {
  vemraFailed(e.error ? e.error.message || String(e.error)
    : e.message && e.message != 'Script error.' ? e.message
    : 'an error in its script, whose reason this browser hides from a page opened from disk.'
      + ' The browser\'s console shows it, as does the page served over HTTP.');
});
// What runs in a promise's callback throws an unhandled rejection rather
// than an error event.
addEventListener('unhandledrejection', function (e) { vemraFailed(e.reason && e.reason.message || e.reason); });
