// The narrowest Content-Security-Policy under which the page runs, as the
// header line a server sends: nothing but its own inline style and script,
// named by their hashes; the wasm inside the script, compiled from bytes
// ('wasm-unsafe-eval'); and the empty data: icon.
//   node csp.mjs PAGE.html OUT   writes the line to OUT (the build's vemra.csp)
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const hashes = (html, tag) =>
  [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))]
    .map((m) => `'sha256-${createHash('sha256').update(m[1]).digest('base64')}'`).join(' ');

export function policyFor(html) {
  return `default-src 'none'; script-src ${hashes(html, 'script')} 'wasm-unsafe-eval'; ` +
    `style-src ${hashes(html, 'style')}; img-src data:`;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href)
  writeFileSync(process.argv[3], `Content-Security-Policy: ${policyFor(readFileSync(process.argv[2], 'utf8'))}\n`);
