// Drives the web page in headless Chromium for the C++ tests, which check
// what it reports: node driver.mjs PAGE_DIR, commands on fd 3, one line each,
// one line of answer each ("ok ..." or "error ...").
//   eval JS               the value of a JavaScript expression in the page
//   shot FILE             a PNG screenshot of the canvas's box
//   drag X0 Y0 X1 Y1      the mouse's left button dragged between two points
//   errors                the page's errors so far, separated by " | "
// It serves PAGE_DIR itself on 127.0.0.1 and starts Chromium as its own child
// in its own process group (puppeteer's launch would detach it), so that
// ending this process's group ends everything.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';

const root = path.resolve(process.argv[2]);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const file = path.join(root, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
  if (!file.startsWith(root + path.sep) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

// WebGL in software (SwiftShader through ANGLE); --use-gl=swiftshader gives
// no WebGL context. Chromium's sandbox refuses to run as root.
const profile = mkdtempSync(path.join(os.tmpdir(), 'vemra-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader', '--remote-debugging-port=0', '--window-size=1000,800', 'about:blank'];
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
const browser = await puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: { width: 1000, height: 800 } });
const page = await browser.newPage();
const errors = [];
page.on('pageerror', (e) => errors.push(String(e.message || e)));
page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
await page.goto(`http://127.0.0.1:${server.address().port}/vemra.html`);

const commands = {
  async eval(js) { return String(await page.evaluate(js)); },
  async shot(file) {
    const box = await page.evaluate(() => {
      const r = document.getElementById('canvas').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    await page.screenshot({ path: file, clip: box, type: 'png' });
    return '';
  },
  async drag(x0, y0, x1, y1) {
    await page.mouse.move(+x0, +y0);
    await page.mouse.down();
    await page.mouse.move(+x1, +y1, { steps: 5 });
    await page.mouse.up();
    return '';
  },
  async errors() { return errors.join(' | '); },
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
  server.close();
  rmSync(profile, { recursive: true, force: true });
  process.exit(0);
});
