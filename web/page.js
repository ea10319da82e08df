// Linked before the program (--pre-js): what the page gives the program,
// and what it says when the program cannot start or stops. The words
// replace the frame; the first reason only, since one failure often causes
// more.
Module['canvas'] = document.getElementById('canvas');
Module['onAbort'] = function (what) { vemraFailed(what); };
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
  if (document.getElementById('why')) return;
  var text = typeof WebAssembly != 'object'
    ? 'Vemra cannot start: this browser has no WebAssembly, or has it turned off.'
    : typeof WebGLRenderingContext == 'undefined' || !Module['canvas'].getContext('webgl')
    ? 'Vemra cannot start: this browser has no WebGL, or has it turned off.'
    : 'Vemra stopped: ' + (vemraNote || what || 'an unknown error') + '.';
  var why = document.createElement('p');
  why.id = 'why';
  why.textContent = text;
  document.getElementById('frame').hidden = true;
  document.body.appendChild(why);
}
// The program runs once its wasm is ready, in a promise's callback, where
// what it throws is an unhandled rejection rather than an error event.
addEventListener('error', function (e) { vemraFailed(e.message); });
addEventListener('unhandledrejection', function (e) { vemraFailed(e.reason && e.reason.message || e.reason); });
