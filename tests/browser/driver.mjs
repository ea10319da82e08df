// Drives a web page in a browser of its own for the C++ tests and the
// benchmark, which check what it reports:
//   node driver.mjs PAGE.html [--engine chromium|firefox|webkit] [--file]
//        [--dpr RATIO] [--size WxH] [--first-draw] [--without WHAT]
// Commands come on fd 3, one line each, one line of answer each ("ok ..."
// or "error ...").
//   eval JS               the value of a JavaScript expression in the page
//   shot FILE             a PNG screenshot of the canvas's box, in device
//                         pixels; answers the milliseconds from the start
//                         of navigation to the screenshot's arrival, then
//                         "png", or (WebKit) no PNG but "screen X Y WIDTH
//                         HEIGHT", the box on the X screen to read
//   drag X0 Y0 X1 Y1      the mouse's left button dragged between two points
//   dpr RATIO             the screen's device pixel ratio changed
//   console               what the page printed or threw so far, and the
//                         loads it failed, separated by " | "
// It serves the page's folder on 127.0.0.1, or opens the page as a file:
// page (--file), in a browser with a fresh profile and a window of W x H CSS
// pixels (1000 x 800 by default) on a screen of RATIO device pixels per CSS
// pixel. --first-draw records the time of the page's first WebGL draw call
// (window.firstDrawCall, in the page's performance.now()) and answers as
// soon as the document is parsed, without waiting for its load event.
// --without turns off webassembly, webgl, javascript or (WebKit only)
// compositing, each the way the engine's users would.
//
// Chromium (headless, software WebGL) and Firefox (on the X display that
// DISPLAY names, which its WebGL needs) are driven by puppeteer-core, over
// the DevTools protocol and WebDriver BiDi. WebKitGTK is driven through its
// WebDriver, WebKitWebDriver with MiniBrowser, by the few W3C WebDriver
// calls below: fetch suffices, and no further client need be kept.
// Each browser runs as this process's child in its own process group
// (puppeteer's launch would detach it), so that ending this process's group
// ends everything.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';
import { Browser, createProfile } from '@puppeteer/browsers';

const argv = process.argv.slice(2);
const pagePath = path.resolve(argv.shift());
let engine = 'chromium', fromDisk = false, firstDraw = false, ratio = 1, without = '', width = 1000, height = 800;
while (argv.length) {
  const a = argv.shift();
  if (a === '--engine') engine = argv.shift();
  else if (a === '--file') fromDisk = true;
  else if (a === '--first-draw') firstDraw = true;
  else if (a === '--dpr') ratio = Number(argv.shift());
  else if (a === '--size') [width, height] = argv.shift().split('x').map(Number);
  else if (a === '--without') without = argv.shift();
  else throw new Error(`unknown option ${a}`);
}
const refuse = (what) => { throw new Error(`${engine} cannot run without ${what} here`); };

let server = null, url = pathToFileURL(pagePath).href;
if (!fromDisk) {
  const root = path.dirname(pagePath);
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  server = createServer((req, res) => {
    const file = path.join(root, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!file.startsWith(root + path.sep) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${server.address().port}/${path.basename(pagePath)}`;
}

const profile = mkdtempSync(path.join(os.tmpdir(), `vemra-${engine}-`));
let child = null, log = '';
// Starts the browser and resolves with the first match of pattern in what
// it writes to stderr.
function start(command, args, env, pattern) {
  child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env } });
  return new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      if (log.length < 65536) log += d;
      const m = pattern.exec(log);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`${command} ended (${code}): ${log}`)));
  });
}

// The page in Chromium or Firefox, through puppeteer.
async function puppeteerPage() {
  let browser;
  const viewport = { width, height, deviceScaleFactor: ratio, isMobile: width < 500, hasTouch: width < 500 };
  if (engine === 'chromium') {
    // WebGL in software (SwiftShader through ANGLE); --use-gl=swiftshader
    // gives no WebGL context. Chromium's sandbox refuses to run as root.
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader', '--remote-debugging-port=0', `--window-size=${width},${height}`];
    // Without its JIT, Chromium's V8 has no WebAssembly.
    const off = { webassembly: '--js-flags=--jitless', webgl: '--disable-webgl',
      javascript: '--blink-settings=scriptEnabled=false' };
    if (without) args.push(off[without] || refuse(without));
    if (process.getuid() === 0) args.unshift('--no-sandbox');
    const endpoint = await start('chromium', [...args, 'about:blank'], {}, /DevTools listening on (ws:\S+)/);
    browser = await puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: viewport });
  } else {
    // The preferences puppeteer's own launch writes for Firefox, and ours.
    const off = { webassembly: { 'javascript.options.wasm': false }, webgl: { 'webgl.disabled': true },
      javascript: { 'javascript.enabled': false } };
    await createProfile(Browser.FIREFOX, { path: profile, preferences: {
      'fission.webContentIsolationStrategy': 0, ...(without ? off[without] || refuse(without) : {}) } });
    const endpoint = await start('firefox-esr', ['--headless', '--no-remote', '--profile', profile,
      '--remote-debugging-port=0', 'about:blank'], { MOZ_CRASHREPORTER_DISABLE: '1' },
    /WebDriver BiDi listening on (ws:\S+)/);
    browser = await puppeteer.connect({ browserWSEndpoint: `${endpoint}/session`, protocol: 'webDriverBiDi',
      defaultViewport: viewport });
  }
  const page = await browser.newPage();
  const output = [];
  page.on('pageerror', (e) => output.push(String(e.message || e)));
  // Chromium's own notes from its software GPU (such as "GPU stall due to
  // ReadPixels"), which it logs into any WebGL page here, are not the page's.
  page.on('console', (m) => {
    if (!/^\[\.WebGL-\w+\]GL Driver Message/.test(m.text())) output.push(`${m.type()}: ${m.text()}`);
  });
  page.on('requestfailed', (r) => output.push(`failed to load ${r.url().slice(0, 200)}`));
  if (firstDraw) {
    await page.setCacheEnabled(false);
    await page.evaluateOnNewDocument(() => {
      for (const type of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
        for (const name of ['drawArrays', 'drawElements']) {
          const draw = type && type.prototype[name];
          if (!draw) continue;
          type.prototype[name] = function (...a) {
            if (window.firstDrawCall === undefined) window.firstDrawCall = performance.now();
            return draw.apply(this, a);
          };
        }
      }
    });
  }
  await page.goto(url, { waitUntil: firstDraw ? 'domcontentloaded' : 'load' });
  const navigationStart = await page.evaluate(() => performance.timeOrigin);
  return {
    async eval(js) { return String(await page.evaluate(js)); },
    async shot(file) {
      const box = await page.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height };
      });
      await page.screenshot({ path: file, clip: box, type: 'png' });
      const ms = (performance.timeOrigin + performance.now() - navigationStart).toFixed(1);
      return `${ms} png`;
    },
    async drag(x0, y0, x1, y1) {
      await page.mouse.move(+x0, +y0);
      await page.mouse.down();
      await page.mouse.move(+x1, +y1, { steps: 5 });
      await page.mouse.up();
      return '';
    },
    async dpr(value) {
      ratio = Number(value);
      // With every viewport puppeteer sends emulation.setScreenOrientationOverride,
      // which Firefox ESR 140 (Debian 12's main archive) does not know; the
      // viewport and its ratio are set all the same.
      await page.setViewport({ ...viewport, deviceScaleFactor: ratio }).catch((e) => {
        if (!/setScreenOrientationOverride/.test(e.message)) throw e;
      });
      return '';
    },
    async console() { return output.join(' | '); },
    async close() { await browser.close(); },
  };
}

// The page in WebKitGTK's MiniBrowser, through WebKitWebDriver. Its ratio
// comes from GDK_SCALE, a whole number fixed at start.
async function webkitPage() {
  if (ratio !== Math.round(ratio)) refuse(`a whole device pixel ratio (GDK_SCALE), not ${ratio}`);
  const lib = readdirSync('/usr/lib').map((d) => `/usr/lib/${d}/webkit2gtk-4.1/MiniBrowser`).find(existsSync);
  if (!lib) throw new Error('MiniBrowser is missing: install libwebkit2gtk-4.1-0');
  const env = { GDK_SCALE: String(ratio), XDG_CACHE_HOME: profile, XDG_DATA_HOME: profile, XDG_CONFIG_HOME: profile };
  const settings = [];
  if (without === 'webassembly') env.JSC_useWasm = 'false';
  else if (without === 'webgl') settings.push('--enable-webgl=false');
  else if (without === 'javascript') settings.push('--enable-javascript=false');
  // What people set where WebKit's compositing fails.
  else if (without === 'compositing') env.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
  else if (without) refuse(without);
  const port = await new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
  start('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], env, /(?!)/).catch((e) => { log = e.message; });
  const base = `http://127.0.0.1:${port}`;
  async function call(method, route, body) {
    const deadline = Date.now() + 60000;
    for (;;) {
      let answer;
      try {
        answer = await fetch(base + route, { method, body: body && JSON.stringify(body),
          headers: { 'Content-Type': 'application/json' } });
      } catch (e) {
        // The driver is still starting.
        if (child.exitCode === null && Date.now() < deadline) { await new Promise((r) => setTimeout(r, 50)); continue; }
        throw new Error(`WebKitWebDriver: ${e.message} ${log}`);
      }
      const { value } = await answer.json();
      if (value && value.error) throw new Error(`${route}: ${value.error}: ${value.message} ${log.slice(-2000)}`);
      return value;
    }
  }
  const session = await call('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': {
    binary: lib, args: ['--automation', ...settings] } } } });
  const s = `/session/${session.sessionId}`;
  // The window's outer size such that its viewport is width x height.
  const inner = await call('POST', `${s}/execute/sync`, { script: 'return [outerWidth - innerWidth, outerHeight - innerHeight]', args: [] });
  await call('POST', `${s}/window/rect`, { width: width + inner[0], height: height + inner[1] });
  const navigationStart = Date.now();
  await call('POST', `${s}/url`, { url });
  const run = (script) => call('POST', `${s}/execute/sync`, { script, args: [] });
  // WebKit's WebDriver reports no console: the page's console and errors
  // are recorded from the end of the load on.
  await run(`window.vemraConsole = [];
    for (const type of ['log', 'info', 'warn', 'error', 'debug'])
      console[type] = ((f) => (...a) => { vemraConsole.push(type + ': ' + a.join(' ')); f.apply(console, a); })(console[type]);
    addEventListener('error', (e) => vemraConsole.push(e.message));
    addEventListener('unhandledrejection', (e) => vemraConsole.push(String(e.reason)));`);
  return {
    async eval(js) { return String(await run(`return (${js})`)); },
    // WebKit's element screenshots come out black here, and without
    // compositing its screenshots never come: the canvas's box is read off
    // the X screen, as the window shows it. The viewport is at the window's
    // bottom, below MiniBrowser's toolbar.
    async shot() {
      const box = await run(`const r = document.getElementById('canvas').getBoundingClientRect();
        return [screenX + r.left, screenY + outerHeight - innerHeight + r.top, r.width, r.height]
          .map((v) => Math.round(v * devicePixelRatio))`);
      return `${Date.now() - navigationStart} screen ${box.join(' ')}`;
    },
    async drag(x0, y0, x1, y1) {
      const steps = [1, 2, 3, 4, 5].map((i) => ({ type: 'pointerMove', duration: 0,
        x: Math.round(+x0 + ((x1 - x0) * i) / 5), y: Math.round(+y0 + ((y1 - y0) * i) / 5) }));
      await call('POST', `${s}/actions`, { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, x: +x0, y: +y0 }, { type: 'pointerDown', button: 0 }, ...steps,
          { type: 'pointerUp', button: 0 }] }] });
      return '';
    },
    async dpr() { refuse('a restart to change its device pixel ratio (GDK_SCALE)'); },
    async console() { return (await run('return vemraConsole')).join(' | '); },
    async close() { await call('DELETE', s); },
  };
}

const page = engine === 'webkit' ? await webkitPage() : await puppeteerPage();

const control = new net.Socket({ fd: 3, readable: true, writable: true });
let queue = Promise.resolve();
readline.createInterface({ input: control }).on('line', (line) => {
  const [name, ...rest] = line.split(' ');
  const arg = name === 'eval' ? [rest.join(' ')] : rest;
  queue = queue.then(async () => {
    let answer;
    try {
      if (!page[name] || name === 'close') throw new Error(`unknown command ${name}`);
      answer = 'ok ' + (await page[name](...arg));
    } catch (e) {
      answer = 'error ' + String(e.message || e);
    }
    control.write(answer.replace(/\n/g, ' ') + '\n');
  });
}).on('close', async () => {
  // The browser ends itself and its helpers, so that none is left behind.
  const ended = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  await page.close().catch(() => {});
  if (engine === 'webkit') child.kill();
  await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
  if (child.exitCode === null) child.kill('SIGKILL');
  if (server) server.close();
  rmSync(profile, { recursive: true, force: true });
  process.exit(0);
});
