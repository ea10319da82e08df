// Linked before the program (--pre-js): what the page gives the program,
// and what it says when the program cannot start or stops. The words
// replace the frame; the first reason only, since one failure often causes
// more.
Module['canvas'] = document.getElementById('canvas');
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
  if (document.getElementById('why')) return;
  var text = typeof WebAssembly != 'object'
    ? 'Vemra cannot start: this browser has no WebAssembly, or has it turned off.'
    : typeof WebGLRenderingContext == 'undefined' || !Module['canvas'].getContext('webgl')
    ? 'Vemra cannot start: this browser has no WebGL, or has it turned off.'
    : 'Vemra stopped: ' + String(vemraNote || what || 'an unknown error').replace(/[.!?]?$/, '.');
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
