// Drives web pages in a browser of its own for the C++ tests and the
// benchmark, which check what they report:
//   node driver.mjs [--engine chromium|firefox|webkit] [--dpr RATIO]
//        [--without WHAT]
// Commands come on fd 3, one line each, one line of answer each ("ok ..."
// or "error ...").
//   open JSON             a fresh page of the browser's own, in place of the
//                         last: {"page": PATH, "file": BOOL, "ratio": R,
//                         "width": W, "height": H, "firstDraw": BOOL,
//                         "policy": CSP}
//   eval JS               the value of a JavaScript expression in the page
//   shot FILE             a PNG screenshot of the canvas's box, in device
//                         pixels; answers the milliseconds from the start
//                         of navigation to the screenshot's arrival, then
//                         "png", or (WebKit) no PNG but "screen X Y WIDTH
//                         HEIGHT", the box on the X screen to read; or
//                         "none" while the canvas has no first frame
//                         (its data-drawn attribute)
//   drag X0 Y0 X1 Y1      the mouse's left button dragged between two points
//   dpr RATIO             the screen's device pixel ratio changed
//   console               what the page printed or threw so far, and the
//                         loads it failed, separated by " | "
//   blank                 (WebKit) a blank page in place of the last;
//                         answers "screen X Y WIDTH HEIGHT", its viewport's
//                         box on the X screen
//   ready                 nothing, once the browser has started
// A page is served from its folder on 127.0.0.1 under the policy given, or
// else the one that web/csp.mjs gives it, or opened as a file: page ("file"), in a window
// of W x H CSS pixels on a screen of RATIO device pixels per CSS pixel.
// "firstDraw" records the time of the page's first WebGL draw call
// (window.firstDrawCall, in the page's performance.now()) and answers as
// soon as the document is parsed, without waiting for its load event.
// The browser starts with a fresh profile; --without turns off
// webassembly, webgl, javascript or (WebKit only) compositing, each the
// way the engine's users would. WebKit's ratio is --dpr, fixed at start.
//
// Chromium (headless, software WebGL) and Firefox (on the X display that
// DISPLAY names, which its WebGL needs) are driven by puppeteer-core, over
// the DevTools protocol and WebDriver BiDi. WebKitGTK is driven through its
// WebDriver, WebKitWebDriver with MiniBrowser, by selenium-webdriver's
// W3C client.
// Each browser runs as this process's child in this process's group
// (puppeteer's launch would detach it), and is killed if this process dies
// (setpriv --pdeathsig), so that ending the driver ends everything.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import readline from 'node:readline';
import { parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';
import { Browser, createProfile } from '@puppeteer/browsers';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { policyFor } from '../../web/csp.mjs';

// Every wait of the driver's own: for WebKit's WebDriver to listen once
// started, and to answer each call (shorter than the harness's wait for
// the driver, so that a hang is told with the WebDriver's log), and for a
// browser to end once asked to.
const deadlines = { webDriverStartMs: 60000, webDriverCallMs: 60000, browserEndMs: 10000 };

const { values: options } = parseArgs({ options: {
  engine: { type: 'string', default: 'chromium' },
  dpr: { type: 'string', default: '1' },
  without: { type: 'string', default: '' },
} });
const { engine, without } = options;
const refuse = (what) => { throw new Error(`${engine} cannot run without ${what} here`); };

// The folder of the page last opened, served with the page's policy.
const served = { root: '', policy: '' };
const server = createServer((req, res) => {
  const file = path.join(served.root, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
  if (!served.root || !file.startsWith(served.root + path.sep) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' };
  if (file.endsWith('.html'))
    headers['Content-Security-Policy'] = served.policy || policyFor(readFileSync(file, 'utf8'));
  res.writeHead(200, headers).end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

// The address of a page to open: its file, or its file served.
function addressOf({ page, file: fromDisk, policy }) {
  const file = path.resolve(page);
  if (fromDisk) return pathToFileURL(file).href;
  served.root = path.dirname(file);
  served.policy = policy;
  return `http://127.0.0.1:${server.address().port}/${path.basename(file)}`;
}

const profile = mkdtempSync(path.join(os.tmpdir(), `vemra-${engine}-`));
let child = null, log = '';
// Starts the browser and resolves with the first match of pattern in what
// it writes to stderr.
function start(command, args, env, pattern) {
  child = spawn('setpriv', ['--pdeathsig', 'KILL', '--', command, ...args],
    { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env } });
  return new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      if (log.length < 65536) log += d;
      const m = pattern.exec(log);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`${command} ended (${code}): ${log}`)));
  });
}

// The script that finds the canvas's box and whether it has its first frame.
// A page still loading may have no canvas yet.
const canvasBox = `(() => { const c = document.getElementById('canvas'); if (!c) return { drawn: false };
  const r = c.getBoundingClientRect();
  return { drawn: c.hasAttribute('data-drawn') && r.width > 0, x: r.left, y: r.top, width: r.width, height: r.height }; })()`;

// Chromium, headless, with WebGL in software (SwiftShader through ANGLE);
// --use-gl=swiftshader gives no WebGL context. Chromium's sandbox refuses
// to run as root.
async function launchChromium() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader', '--remote-debugging-port=0'];
  // Without its JIT, Chromium's V8 has no WebAssembly.
  const off = { webassembly: '--js-flags=--jitless', webgl: '--disable-webgl',
    javascript: '--blink-settings=scriptEnabled=false' };
  if (without) args.push(off[without] || refuse(without));
  if (process.getuid() === 0) args.unshift('--no-sandbox');
  const endpoint = await start('chromium', [...args, 'about:blank'], {}, /DevTools listening on (ws:\S+)/);
  return puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: null });
}

// Firefox, headless, with the preferences puppeteer's own launch writes,
// and ours: one content process for every tab, and none started ahead for
// the next tab, which took about a tenth of the CPU of Firefox's tests.
async function launchFirefox() {
  const off = { webassembly: { 'javascript.options.wasm': false }, webgl: { 'webgl.disabled': true },
    javascript: { 'javascript.enabled': false } };
  await createProfile(Browser.FIREFOX, { path: profile, preferences: {
    'fission.webContentIsolationStrategy': 0, 'dom.ipc.processCount': 1, 'dom.ipc.processPrelaunch.enabled': false,
    ...(without ? off[without] || refuse(without) : {}) } });
  const endpoint = await start('firefox-esr', ['--headless', '--no-remote', '--profile', profile,
    '--remote-debugging-port=0', 'about:blank'], { MOZ_CRASHREPORTER_DISABLE: '1' },
  /WebDriver BiDi listening on (ws:\S+)/);
  return puppeteer.connect({ browserWSEndpoint: `${endpoint}/session`, protocol: 'webDriverBiDi',
    defaultViewport: null });
}

// With every viewport puppeteer sends emulation.setScreenOrientationOverride,
// which Firefox ESR 140 (Debian 12's main archive) does not know; the
// viewport and its ratio are set all the same.
async function setViewport(page, viewport) {
  await page.setViewport(viewport).catch((e) => {
    if (!/setScreenOrientationOverride/.test(e.message)) throw e;
  });
}

// Records the first WebGL draw call's time in every document of the page.
async function recordFirstDraw(page) {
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

// A fresh page in a puppeteer browser, with its console recorded.
// Chromium's own notes from its software GPU (such as "GPU stall due to
// ReadPixels"), which it logs into any WebGL page here, are not the page's.
async function newPuppeteerPage(browser, { width, height, ratio, firstDraw }) {
  const page = await browser.newPage();
  const output = [];
  page.on('pageerror', (e) => output.push(String(e.message || e)));
  page.on('console', (m) => {
    if (!/^\[\.WebGL-\w+\]GL Driver Message/.test(m.text())) output.push(`${m.type()}: ${m.text()}`);
  });
  page.on('requestfailed', (r) => output.push(`failed to load ${r.url().slice(0, 200)}`));
  const viewport = { width, height, deviceScaleFactor: ratio, isMobile: width < 500, hasTouch: width < 500 };
  await setViewport(page, viewport);
  if (firstDraw) await recordFirstDraw(page);
  return { page, output, viewport };
}

// The pages of Chromium or Firefox, each in a tab of its own.
function puppeteerPages(browser) {
  let current = null, navigationStart = 0;
  return {
    async open(o) {
      const next = await newPuppeteerPage(browser, o);
      if (current) await current.page.close();
      current = next;
      await current.page.goto(addressOf(o), { waitUntil: o.firstDraw ? 'domcontentloaded' : 'load' });
      navigationStart = await current.page.evaluate(() => performance.timeOrigin);
      return '';
    },
    async eval(js) { return String(await current.page.evaluate(js)); },
    async shot(file) {
      // A page that reloads itself has no frame until its new document draws.
      const { drawn, ...box } = await current.page.evaluate(canvasBox).catch((e) => {
        if (/Execution context was destroyed/.test(e.message)) return { drawn: false };
        throw e;
      });
      if (!drawn) return 'none';
      await current.page.screenshot({ path: file, clip: box, type: 'png' });
      return `${(performance.timeOrigin + performance.now() - navigationStart).toFixed(1)} png`;
    },
    async drag(x0, y0, x1, y1) {
      await current.page.mouse.move(+x0, +y0);
      await current.page.mouse.down();
      await current.page.mouse.move(+x1, +y1, { steps: 5 });
      await current.page.mouse.up();
      return '';
    },
    async dpr(value) {
      await setViewport(current.page, { ...current.viewport, deviceScaleFactor: Number(value) });
      return '';
    },
    async console() { return current.output.join(' | '); },
    async ready() { return ''; },
  };
}

// WebKitGTK's WebDriver at a port of its own, once it listens: its address.
async function startWebKitDriver(env) {
  const port = await new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
  start('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], env, /(?!)/).catch((e) => { log = e.message; });
  const deadline = Date.now() + deadlines.webDriverStartMs;
  for (;;) {
    const listening = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (listening) return `http://127.0.0.1:${port}`;
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`WebKitWebDriver does not listen: ${log}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A WebDriver call's answer, or its error with the end of the WebDriver's
// log; a call that hangs fails after deadlines.webDriverCallMs.
async function answered(call) {
  let timer;
  const hang = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer in ${deadlines.webDriverCallMs} ms`)),
      deadlines.webDriverCallMs);
  });
  try {
    return await Promise.race([call, hang]);
  } catch (e) {
    throw new Error(`WebKitWebDriver: ${e.message} ${log.slice(-2000)}`);
  } finally {
    clearTimeout(timer);
  }
}

// WebKitGTK's MiniBrowser through WebKitWebDriver. Its ratio comes from
// GDK_SCALE, a whole number fixed at start.
async function launchWebKit() {
  const ratio = Number(options.dpr);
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
  const address = await startWebKitDriver(env);
  const driver = WebDriver.createSession(new Executor(new HttpClient(address)),
    new Capabilities({ 'webkitgtk:browserOptions': { binary: lib, args: ['--automation', ...settings] } }));
  await answered(driver.getSession());
  return { driver, ratio };
}

// WebKit's WebDriver reports no console: the page's console and errors
// are recorded from the end of the load on.
const recordConsole = `window.vemraConsole = [];
  for (const type of ['log', 'info', 'warn', 'error', 'debug'])
    console[type] = ((f) => (...a) => { vemraConsole.push(type + ': ' + a.join(' ')); f.apply(console, a); })(console[type]);
  addEventListener('error', (e) => vemraConsole.push(e.message));
  addEventListener('unhandledrejection', (e) => vemraConsole.push(String(e.reason)));`;

// The pages of WebKit, one after another in its one window.
function webkitPages({ driver, ratio }) {
  const run = (script) => answered(driver.executeScript(script));
  let navigationStart = 0;
  return {
    async open(o) {
      if (o.ratio !== ratio) refuse(`a restart to change its device pixel ratio (GDK_SCALE) to ${o.ratio}`);
      // The window's outer size such that its viewport is width x height.
      const inner = await run('return [outerWidth - innerWidth, outerHeight - innerHeight]');
      await answered(driver.manage().window().setRect({ width: o.width + inner[0], height: o.height + inner[1] }));
      navigationStart = Date.now();
      await answered(driver.get(addressOf(o)));
      await run(recordConsole);
      return '';
    },
    async eval(js) { return String(await run(`return (${js})`)); },
    // WebKit's element screenshots come out black here, and without
    // compositing its screenshots never come: the canvas's box is read off
    // the X screen, as the window shows it. The viewport is at the window's
    // bottom, below MiniBrowser's toolbar.
    async shot() {
      // A page that reloads itself has no frame until its new document
      // draws; a script that runs as the old one unloads is cut short.
      const box = await run(`const b = ${canvasBox};
        return [b.drawn, ...[screenX + b.x, screenY + outerHeight - innerHeight + b.y, b.width, b.height]
          .map((v) => Math.round(v * devicePixelRatio))]`).catch((e) => {
        if (/before the unload event/.test(e.message)) return [false];
        throw e;
      });
      if (!box[0]) return 'none';
      return `${Date.now() - navigationStart} screen ${box.slice(1).join(' ')}`;
    },
    async drag(x0, y0, x1, y1) {
      const actions = driver.actions({ async: true }).move({ x: +x0, y: +y0, duration: 0 }).press();
      for (const i of [1, 2, 3, 4, 5])
        actions.move({ x: Math.round(+x0 + ((x1 - x0) * i) / 5), y: Math.round(+y0 + ((y1 - y0) * i) / 5), duration: 0 });
      await answered(actions.release().perform());
      return '';
    },
    async dpr() { refuse('a restart to change its device pixel ratio (GDK_SCALE)'); },
    // A blank page in place of the last, and the viewport's box on the X
    // screen, where the harness waits for the page before to go.
    async blank() {
      await answered(driver.get('about:blank'));
      const box = await run(`return [screenX, screenY + outerHeight - innerHeight, innerWidth, innerHeight]
        .map((v) => Math.round(v * devicePixelRatio))`);
      return `screen ${box.join(' ')}`;
    },
    // A page that reloads itself has no record.
    async console() { return (await run('return window.vemraConsole || []')).join(' | '); },
    async ready() { return ''; },
    async close() { await answered(driver.quit()); },
  };
}

const launchers = {
  chromium: async () => puppeteerPages(await launchChromium()),
  firefox: async () => puppeteerPages(await launchFirefox()),
  webkit: async () => webkitPages(await launchWebKit()),
};
if (!launchers[engine]) throw new Error(`unknown engine ${engine}`);
const pages = await launchers[engine]();

// One command line: its name and its arguments.
function parseCommand(line) {
  const [name, ...rest] = line.split(' ');
  if (name === 'eval') return [name, [rest.join(' ')]];
  if (name === 'open') return [name, [JSON.parse(rest.join(' '))]];
  return [name, rest];
}

// Ends the browser and its helpers, so that none is left behind, and this
// process. Chromium and Firefox end on SIGTERM, their helpers with them, at
// once rather than after closing each page; WebKit's MiniBrowser ends with
// its WebDriver session.
async function end() {
  const ended = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  if (engine === 'webkit') await pages.close().catch(() => {});
  child.kill();
  await Promise.race([ended, new Promise((r) => setTimeout(r, deadlines.browserEndMs))]);
  if (child.exitCode === null) child.kill('SIGKILL');
  server.close();
  rmSync(profile, { recursive: true, force: true });
  process.exit(0);
}

const control = new net.Socket({ fd: 3, readable: true, writable: true });
let queue = Promise.resolve();
readline.createInterface({ input: control }).on('line', (line) => {
  queue = queue.then(async () => {
    let answer;
    try {
      const [name, args] = parseCommand(line);
      if (!pages[name] || name === 'close') throw new Error(`unknown command ${name}`);
      answer = 'ok ' + (await pages[name](...args));
    } catch (e) {
      answer = 'error ' + String(e.message || e);
    }
    control.write(answer.replace(/\n/g, ' ') + '\n');
  });
}).on('close', end);
