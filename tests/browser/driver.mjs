// Drives a web page in headless Chromium for the C++ tests and the
// benchmark, which check what it reports:
//   node driver.mjs PAGE.html [--file] [--dpr RATIO] [--bench] [--chromium-arg ARG]...
// Commands come on fd 3, one line each, one line of answer each ("ok ..."
// or "error ...").
//   eval JS               the value of a JavaScript expression in the page
//   shot FILE             a PNG screenshot of the canvas's box, in device
//                         pixels; answers the milliseconds from the start
//                         of navigation to the screenshot's arrival
//   drag X0 Y0 X1 Y1      the mouse's left button dragged between two points
//   dpr RATIO             the screen's device pixel ratio changed
//   console               what the page printed or threw so far, and the
//                         loads it failed, separated by " | "
// It serves the page's folder on 127.0.0.1, or opens the page as a file:
// page (--file), in a browser with a fresh profile and a screen of RATIO
// device pixels per CSS pixel. --bench records the time of the page's first
// WebGL draw call (window.firstDrawCall, in the page's performance.now())
// and answers as soon as the document is parsed, without waiting for its
// load event. Chromium runs as this process's child in its own process
// group (puppeteer's launch would detach it), so that ending this process's
// group ends everything.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';

const argv = process.argv.slice(2);
const pagePath = path.resolve(argv.shift());
let fromDisk = false, bench = false, ratio = 1;
const extra = [];
while (argv.length) {
  const a = argv.shift();
  if (a === '--file') fromDisk = true;
  else if (a === '--bench') bench = true;
  else if (a === '--dpr') ratio = Number(argv.shift());
  else if (a === '--chromium-arg') extra.push(argv.shift());
  else throw new Error(`unknown option ${a}`);
}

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

// WebGL in software (SwiftShader through ANGLE); --use-gl=swiftshader gives
// no WebGL context. Chromium's sandbox refuses to run as root.
const profile = mkdtempSync(path.join(os.tmpdir(), 'vemra-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader', '--remote-debugging-port=0', '--window-size=1000,800', ...extra, 'about:blank'];
if (process.getuid() === 0) args.unshift('--no-sandbox');
const chromium = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
let log = '';
const endpoint = await new Promise((resolve, reject) => {
  chromium.stderr.on('data', (d) => {
    if (log.length < 65536) log += d;
    const m = /DevTools listening on (ws:\S+)/.exec(log);
    if (m) resolve(m[1]);
  });
  chromium.on('exit', (code) => reject(new Error(`chromium ended (${code}): ${log}`)));
});
const viewport = { width: 1000, height: 800, deviceScaleFactor: ratio };
const browser = await puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: viewport });
const page = await browser.newPage();
const output = [];
page.on('pageerror', (e) => output.push(String(e.message || e)));
// Chromium's own notes from its software GPU (such as "GPU stall due to
// ReadPixels"), which it logs into any WebGL page here, are not the page's.
page.on('console', (m) => {
  if (!/^\[\.WebGL-\w+\]GL Driver Message/.test(m.text())) output.push(`${m.type()}: ${m.text()}`);
});
page.on('requestfailed', (r) => output.push(`failed to load ${r.url().slice(0, 200)}`));
if (bench) {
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
await page.goto(url, { waitUntil: bench ? 'domcontentloaded' : 'load' });
const navigationStart = await page.evaluate(() => performance.timeOrigin);

const commands = {
  async eval(js) { return String(await page.evaluate(js)); },
  async shot(file) {
    const box = await page.evaluate(() => {
      const r = document.getElementById('canvas').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    await page.screenshot({ path: file, clip: box, type: 'png' });
    return (performance.timeOrigin + performance.now() - navigationStart).toFixed(1);
  },
  async drag(x0, y0, x1, y1) {
    await page.mouse.move(+x0, +y0);
    await page.mouse.down();
    await page.mouse.move(+x1, +y1, { steps: 5 });
    await page.mouse.up();
    return '';
  },
  async dpr(value) {
    await page.setViewport({ ...viewport, deviceScaleFactor: Number(value) });
    return '';
  },
  async console() { return output.join(' | '); },
};

const control = new net.Socket({ fd: 3, readable: true, writable: true });
let queue = Promise.resolve();
readline.createInterface({ input: control }).on('line', (line) => {
  const [name, ...rest] = line.split(' ');
  const arg = name === 'eval' ? [rest.join(' ')] : rest;
  queue = queue.then(async () => {
    let answer;
    try {
      if (!commands[name]) throw new Error(`unknown command ${name}`);
      answer = 'ok ' + (await commands[name](...arg));
    } catch (e) {
      answer = 'error ' + String(e.message || e);
    }
    control.write(answer.replace(/\n/g, ' ') + '\n');
  });
}).on('close', async () => {
  // The browser ends itself and its helpers, so that none is left behind.
  const ended = new Promise((resolve) => (chromium.exitCode !== null ? resolve() : chromium.once('exit', resolve)));
  await browser.close().catch(() => chromium.kill('SIGKILL'));
  await ended;
  if (server) server.close();
  rmSync(profile, { recursive: true, force: true });
  process.exit(0);
});
