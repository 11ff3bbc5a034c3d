// What the page's browser tests share: the paths of the tool and the page,
// waiting for a condition, the tool's processes (every one stopped when the
// test process ends, also when a check fails) and a free loopback port.
'use strict';
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const TOOL = process.env.QSR_TOOL || path.join(ROOT, 'build', 'qsr-tool');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// The page under test is this tree's, whichever qsr-tool serves it.
const WEB_DIR = process.env.QSR_WEB_DIR || path.join(ROOT, 'web');
const WAIT_MS = 10000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn, ms = WAIT_MS) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try { last = await fn(); if (last) return last; } catch (e) { last = e; }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(50);
  }
}

const children = new Set();
function start(args, opts = {}) {
  const env = { ...process.env, QSR_WEB_DIR: WEB_DIR };
  const p = spawn(TOOL, args, { stdio: ['pipe', 'pipe', 'pipe'], env, ...opts });
  p.output = '';
  p.stdout.on('data', (d) => { p.output += d; });
  p.stderr.on('data', (d) => { p.output += d; });
  p.exited = new Promise((resolve) => p.on('exit', resolve));
  children.add(p);
  p.on('exit', () => children.delete(p));
  return p;
}
async function stop(p) {
  if (!p || p.exitCode !== null || p.signalCode !== null) return;
  p.kill('SIGTERM');
  const t = setTimeout(() => p.kill('SIGKILL'), 3000);
  await p.exited;
  clearTimeout(t);
}
process.on('exit', () => { for (const p of children) p.kill('SIGKILL'); });

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

module.exports = { ROOT, TOOL, CHROMIUM, WEB_DIR, WAIT_MS, sleep, until, start, stop, freePort };
