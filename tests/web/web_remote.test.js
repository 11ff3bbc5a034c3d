// The web remote page in headless Chromium against `qsr-tool serve` linked to
// the virtual unit (`qsr-tool emulate --panel`, whose front-panel knobs are
// turned through its standard input). Loopback only; every process started
// here is stopped at the end, also when a check fails.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const WebSocket = require('ws');
const puppeteer = require('puppeteer-core');
const { ROOT, TOOL, CHROMIUM, WAIT_MS, sleep, until, start, stop, freePort } = require('./support');

const SHOTS = process.env.QSR_SCREENSHOT_DIR || path.join(ROOT, 'build', 'screenshots');
const START_MS = 60000;
const TOKEN = 'stage-left-7';


// Every toast a page shows, in order (the same text twice counts twice).
async function watchToasts(p) {
  await p.evaluate(() => {
    if (window.toastsSeen) return;
    window.toastsSeen = [];
    const el = document.getElementById('toast');
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) window.toastsSeen.push(n.textContent);
    }).observe(el, { childList: true });
  });
}
const toastsOf = (p) => p.evaluate(() => window.toastsSeen.slice());

// Every WebSocket frame a page sends and receives, and the addresses it
// opens, through Chromium's own view of the network.
async function recordFrames(p) {
  const rec = { urls: [], sent: [], received: [] };
  const cdp = await p.createCDPSession();
  await cdp.send('Network.enable');
  cdp.on('Network.webSocketCreated', ({ url }) => rec.urls.push(url));
  cdp.on('Network.webSocketFrameSent', ({ response }) => rec.sent.push(response.payloadData));
  cdp.on('Network.webSocketFrameReceived', ({ response }) => rec.received.push(response.payloadData));
  return rec;
}
const parsed = (frames) => frames.map((f) => { try { return JSON.parse(f); } catch { return {}; } });

function httpGet(url) {
  return new Promise((resolve, reject) => {
    const q = http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'] || '', body }));
    });
    q.on('error', reject);
    q.setTimeout(2000, () => q.destroy(new Error('timeout')));
  });
}

// A plain protocol client beside the page: what the unit really holds.
class Client {
  static open(url) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      const c = new Client(ws);
      ws.once('open', () => resolve(c));
      ws.once('error', reject);
    });
  }
  constructor(ws) {
    this.ws = ws;
    this.next = 1;
    this.waiting = new Map();
    ws.on('message', (d) => {
      const m = JSON.parse(String(d));
      const w = this.waiting.get(m.id);
      if (w) { this.waiting.delete(m.id); w(m); }
    });
  }
  request(msg) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => { this.waiting.delete(id); reject(new Error(`no answer to ${JSON.stringify(msg)}`)); }, 5000);
      this.waiting.set(id, (m) => { clearTimeout(t); resolve(m); });
      this.ws.send(JSON.stringify({ ...msg, id }));
    });
  }
  async ok(msg) {
    const a = await this.request(msg);
    assert.equal(a.result, 'ok', `${JSON.stringify(msg)} -> ${JSON.stringify(a)}`);
    return a;
  }
  get(p) { return this.ok({ command: 'get', path: p }); }
  close() { this.ws.terminate(); }
}

describe('web remote page', { timeout: 240000 }, () => {
  let emu, server, browser, page, client, wsPort, pty, sets;
  const base = () => `http://127.0.0.1:${wsPort}/`;

  async function startServer(extra = []) {
    server = start(['serve', '--port', pty, '--ws', `127.0.0.1:${wsPort}`, '--osc', 'off', ...extra]);
    // The server listens once it has taken the unit's presets and settings.
    try {
      await until('the page served', async () => {
        if (server.exitCode !== null) throw new Error(`serve ended: ${server.output}`);
        return (await httpGet(base())).status === 200;
      }, START_MS);
    } catch (e) {
      throw new Error(`${e.message}\nserve said: ${server.output}`);
    }
  }
  const sel = (p, part) => `.strip[data-path="${p}"] ${part}`;
  const text = (s) => page.$eval(s, (e) => e.textContent.trim());
  const attr = (s, a) => page.$eval(s, (e, a) => e.getAttribute(a), a);
  async function waitText(s, want) {
    await until(`${s} showing ${want}`, async () => (await text(s)) === want);
  }

  before(async () => {
    assert.ok(fs.existsSync(TOOL), `no qsr-tool at ${TOOL} (set QSR_TOOL)`);
    emu = start(['emulate', '--panel']);
    pty = await until('the emulator terminal', async () => {
      const line = emu.output.split('\n')[0];
      return emu.output.includes('\n') && line.startsWith('/') ? line.trim() : null;
    });
    wsPort = await freePort();
    await startServer();
    client = await Client.open(`ws://127.0.0.1:${wsPort}/`);
    await until('the unit linked', async () => (await client.ok({ command: 'unit' })).unit.linked);

    browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--no-sandbox', '--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check'],
    });
    page = await browser.newPage();
    page.on('pageerror', (e) => { console.error('page error:', e.message); });
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    // Every set the page sends and its answer, to check that a drag never
    // has two sets of one control in flight.
    sets = { open: new Map(), maxInFlight: 0, sent: 0, heartbeats: 0 };
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    cdp.on('Network.webSocketFrameSent', ({ response }) => {
      let m; try { m = JSON.parse(response.payloadData); } catch { return; }
      // The heartbeat: the page's clock, or the unit from a server without deadlines.
      if (m.command === 'clock' || m.command === 'unit') sets.heartbeats++;
      if (m.command !== 'set') return;
      sets.sent++;
      const inFlight = [...sets.open.values()].filter((p) => p === m.path).length + 1;
      sets.maxInFlight = Math.max(sets.maxInFlight, inFlight);
      sets.open.set(m.id, m.path);
    });
    cdp.on('Network.webSocketFrameReceived', ({ response }) => {
      let m; try { m = JSON.parse(response.payloadData); } catch { return; }
      if (m.id !== undefined) sets.open.delete(m.id);
    });
    await page.goto(base(), { waitUntil: 'load' });
    await watchToasts(page);
  });

  after(async () => {
    if (client) client.close();
    if (browser) await browser.close().catch(() => {});
    await stop(server);
    await stop(emu);
  });

  test('the server gives the page and its files', async () => {
    for (const [f, type] of [['', 'text/html'], ['app.js', 'javascript'], ['style.css', 'text/css'], ['vendor/sha256.min.js', 'javascript'], ['control-client.js', 'javascript']]) {
      const r = await httpGet(base() + f);
      assert.equal(r.status, 200, f);
      assert.match(r.type, new RegExp(type), f);
    }
  });

  test('shows the unit, its link, the preset and every channel', async () => {
    const unit = (await client.ok({ command: 'unit' })).unit;
    await page.waitForSelector('#linkState[data-state="linked"]', { timeout: WAIT_MS });
    await waitText('#unitName', unit.name);
    await waitText('#presetName', unit.preset.name);
    const shown = await page.$$eval('.strip', (l) => l.map((e) => [e.dataset.path, e.querySelector('.ch-name').textContent]));
    assert.deepEqual(new Set(shown.map(JSON.stringify)), new Set(unit.channels.map((c) => JSON.stringify([c.path, c.name]))));
    const g = await client.get('out/1/gain');
    await waitText(sel('out/1', '.value'), g.value);
  });

  test('nothing on the page moves while it loads: layout shift exactly 0', async () => {
    // A layout property, not a timing: every shift Chromium records from the
    // first paint until the unit's names, values and preset are shown.
    const other = await browser.newPage();
    try {
      await other.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
      await other.evaluateOnNewDocument(() => {
        window.shifts = [];
        new PerformanceObserver((l) => {
          for (const e of l.getEntries()) {
            window.shifts.push({ value: e.value, moved: e.sources.map((x) => (x.node && (x.node.id || x.node.className)) || '?') });
          }
        }).observe({ type: 'layout-shift', buffered: true });
      });
      await other.goto(base(), { waitUntil: 'load' });
      const unit = (await client.ok({ command: 'unit' })).unit;
      const g = await client.get('out/6/gain');
      await until('the unit shown', async () =>
        (await other.$eval('#presetName', (e) => e.textContent)) === unit.preset.name &&
        (await other.$eval(sel('out/6', '.value'), (e) => e.textContent)) === g.value &&
        (await other.$eval(sel('in/A', '.ch-name'), (e) => e.textContent)) === unit.channels.find((c) => c.path === 'in/A').name);
      await sleep(500);
      const shifts = await other.evaluate(() => window.shifts);
      assert.deepEqual(shifts, [], 'layout shifts while loading');
    } finally {
      await other.close();
    }
  });

  test('every control has a name, a strip\'s controls name their channel, and text stands out from its ground', async () => {
    await client.ok({ command: 'set', path: 'out/3/mute', value: 1 });
    await until('out 3 shown muted', async () => (await attr(sel('out/3', '.mute'), 'aria-pressed')) === 'true');
    try {
      const unit = (await client.ok({ command: 'unit' })).unit;
      for (const c of unit.channels) {
        for (const [part, what] of [['.value', 'gain'], ['.fader', 'gain'], ['.mute', 'Mute']]) {
          const label = await attr(sel(c.path, part), 'aria-label');
          assert.ok(label && label.includes(c.name) && label.includes(what), `${c.path} ${part}: "${label}"`);
        }
      }
      // The accessible name of every control a finger or a reader can reach.
      const controls = await page.$$('button, [role="slider"], input');
      for (const h of controls) {
        if (!(await h.evaluate((e) => e.getClientRects().length > 0))) continue;
        const node = await page.accessibility.snapshot({ root: h, interestingOnly: false });
        assert.ok(node && node.name && node.name.trim(), `unnamed: ${await h.evaluate((e) => e.outerHTML.slice(0, 120))}`);
      }
      // A limiter at work shows its LIM lit: in both looks the text is legible.
      await page.$eval(sel('out/2', '.lim'), (e) => e.classList.add('on'));
      const poor = await page.evaluate(() => {
        const rgba = (t) => (t.match(/[\d.]+/g) || []).map(Number).concat([1]).slice(0, 4);
        const lum = ([r, g, b]) => {
          const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
          return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
        };
        // The colour behind an element: its own and its ancestors' backgrounds laid over each other.
        const ground = (el) => {
          const layers = [];
          for (let e = el; e; e = e.parentElement) {
            const c = rgba(getComputedStyle(e).backgroundColor);
            if (c[3] > 0) { layers.push(c); if (c[3] >= 1) break; }
          }
          let base = [14, 17, 20];
          for (const c of layers.reverse()) base = base.map((v, i) => v * (1 - c[3]) + c[i] * c[3]);
          return base;
        };
        const out = [];
        for (const el of document.querySelectorAll('#top *, #main *')) {
          const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
          if (!own || !el.getClientRects().length || el.closest('[hidden], :disabled')) continue;
          const st = getComputedStyle(el);
          if (st.visibility === 'hidden') continue;
          const a = lum(rgba(st.color)), b = lum(ground(el));
          const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
          const size = parseFloat(st.fontSize), bold = Number(st.fontWeight) >= 700;
          const need = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
          if (ratio < need) out.push(`${el.className || el.id} "${el.textContent.trim()}": ${ratio.toFixed(2)}:1`);
        }
        return out;
      });
      assert.deepEqual(poor, [], 'text below its contrast');
    } finally {
      await page.$eval(sel('out/2', '.lim'), (e) => e.classList.remove('on'));
      await client.ok({ command: 'set', path: 'out/3/mute', value: 0 });
    }
  });

  test('a fader dragged on the page reaches the unit, one set in flight at a time', async () => {
    await client.ok({ command: 'set', path: 'out/1/gain', value: 0 });
    await waitText(sel('out/1', '.value'), (await client.get('out/1/gain')).value);
    const box = await (await page.$(sel('out/1', '.fader-thumb'))).boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    const sentBefore = sets.sent;
    await page.touchscreen.touchStart(x, y);
    for (let i = 1; i <= 30; i++) await page.touchscreen.touchMove(x + i * 2.5, y);
    await page.touchscreen.touchEnd();
    const g = await until('the unit to take the drag', async () => {
      const a = await client.get('out/1/gain');
      return a.number > 3 ? a : null;
    });
    // Settled: the page shows what the unit holds.
    await until('the page to settle', async () => {
      const a = await client.get('out/1/gain');
      return (await text(sel('out/1', '.value'))) === a.value &&
        Number(await attr(sel('out/1', '.fader'), 'aria-valuenow')) === a.number;
    });
    assert.ok(g.number < 15, `a 75 px drag is no jump to the top: ${g.value}`);
    assert.ok(sets.sent > sentBefore, 'the drag sent sets');
    assert.equal(sets.maxInFlight, 1, 'never two sets of one control in flight');
  });

  test('a finger that scrolls the page over a fader, or only rests on it, leaves the gain alone', async () => {
    // Per step: how far the finger goes sideways and down (px).
    const cases = [
      { what: 'a swipe down drifting sideways', dx: 2, dy: 10, steps: 10, scrolls: true },
      { what: 'a swipe up drifting the other way', dx: -3, dy: -10, steps: 10, scrolls: true },
      { what: 'a steep diagonal', dx: 6, dy: 10, steps: 8, scrolls: true },
      { what: 'a touch that wobbles', dx: 3, dy: 1, steps: 2, scrolls: false },
    ];
    for (const c of cases) {
      const g = await client.get('out/3/gain');
      await page.$eval(sel('out/3', '.fader-thumb'), (e) => e.scrollIntoView({ block: 'center' }));
      await sleep(200);
      const box = await (await page.$(sel('out/3', '.fader-thumb'))).boundingBox();
      const x = box.x + box.width / 2, y = box.y + box.height / 2;
      const sentBefore = sets.sent, scrollBefore = await page.evaluate(() => window.scrollY);
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= c.steps; i++) await page.touchscreen.touchMove(x + i * c.dx, y + i * c.dy);
      await page.touchscreen.touchEnd();
      await sleep(400);
      assert.equal(sets.sent, sentBefore, `${c.what}: nothing sent`);
      assert.equal((await client.get('out/3/gain')).raw, g.raw, `${c.what}: the unit's gain`);
      assert.equal(await text(sel('out/3', '.value')), g.value, `${c.what}: the gain shown`);
      const scrolled = (await page.evaluate(() => window.scrollY)) !== scrollBefore;
      assert.equal(scrolled, c.scrolls, `${c.what}: the page scrolled`);
      await sleep(400);   // the next touch is no double tap
    }
  });

  test('a knob turned on the unit moves the fader and the value on the page', async () => {
    const leftBefore = await page.$eval(sel('out/1', '.fader-thumb'), (e) => e.style.left);
    emu.stdin.write('5:2=120\n');
    const g = await until('the unit to report the knob', async () => {
      const a = await client.get('out/1/gain');
      return a.raw === 120 ? a : null;
    });
    assert.equal(g.number, -3);
    await waitText(sel('out/1', '.value'), g.value);
    assert.equal(Number(await attr(sel('out/1', '.fader'), 'aria-valuenow')), -3);
    const left = await page.$eval(sel('out/1', '.fader-thumb'), (e) => parseFloat(e.style.left));
    assert.notEqual(`${left}%`, leftBefore);
    assert.ok(Math.abs(left - 40) < 0.5, `thumb at ${left}% for -3 dB of -15..15`);
  });

  test('a typed value with a decimal comma is set', async () => {
    await page.click(sel('out/2', '.value'));
    await page.waitForSelector('#valueSheet:not([hidden])', { timeout: WAIT_MS });
    await page.$eval('#valueInput', (e) => { e.value = ''; });
    await page.type('#valueInput', '-3,5 dB');
    await page.keyboard.press('Enter');
    const g = await until('the typed gain', async () => {
      const a = await client.get('out/2/gain');
      return a.number === -3.5 ? a : null;
    });
    await waitText(sel('out/2', '.value'), g.value);
  });

  test('the keyboard moves a fader by one step', async () => {
    const before = (await client.get('in/A/gain')).number;
    await page.focus(sel('in/A', '.fader'));
    await page.keyboard.press('ArrowRight');
    await until('one step up', async () => Math.abs((await client.get('in/A/gain')).number - (before + 0.1)) < 1e-6);
  });

  test('mute toggles on the unit and on the page', async () => {
    const btn = sel('out/2', '.mute');
    assert.equal((await client.get('out/2/mute')).number, 0);
    await page.tap(btn);
    await until('out 2 muted', async () => (await client.get('out/2/mute')).number === 1);
    await until('the button pressed', async () => (await attr(btn, 'aria-pressed')) === 'true');
    await page.tap(btn);
    await until('out 2 open', async () => (await client.get('out/2/mute')).number === 0);
    await until('the button released', async () => (await attr(btn, 'aria-pressed')) === 'false');
    // A mute made elsewhere shows too.
    await client.ok({ command: 'set', path: 'out/4/mute', value: 1 });
    await until('out 4 shown muted', async () => (await attr(sel('out/4', '.mute'), 'aria-pressed')) === 'true');
    await client.ok({ command: 'set', path: 'out/4/mute', value: 0 });
    await until('out 4 shown open', async () => (await attr(sel('out/4', '.mute'), 'aria-pressed')) === 'false');
  });

  test('mute all asks first, then mutes and unmutes all six outputs', async () => {
    const mutes = async () => Promise.all([1, 2, 3, 4, 5, 6].map(async (o) => (await client.get(`out/${o}/mute`)).number));
    const before = await mutes();
    await page.tap('#muteAll');
    await page.waitForSelector('#confirmSheet:not([hidden])', { timeout: WAIT_MS });
    assert.equal(await text('#confirmText'), 'Mute all six outputs?');
    await page.tap('#confirmNo');
    await page.waitForSelector('#confirmSheet', { hidden: true, timeout: WAIT_MS });
    await sleep(300);
    assert.deepEqual(await mutes(), before, 'cancelled: nothing changed');

    await page.tap('#muteAll');
    await page.waitForSelector('#confirmSheet:not([hidden])', { timeout: WAIT_MS });
    await page.tap('#confirmYes');
    await until('all six muted', async () => (await mutes()).every((m) => m === 1));
    await until('all six shown muted', async () =>
      (await page.$$eval('#outputs .mute', (l) => l.map((b) => b.getAttribute('aria-pressed')))).every((p) => p === 'true'));

    await page.tap('#unmuteAll');
    await page.waitForSelector('#confirmSheet:not([hidden])', { timeout: WAIT_MS });
    await page.tap('#confirmYes');
    await until('all six open', async () => (await mutes()).every((m) => m === 0));
  });

  test('a preset picked from the list is recalled and shown', async () => {
    const banks = await client.ok({ command: 'presets' });
    const cur = (await client.ok({ command: 'unit' })).unit.preset;
    const target = banks.internal.find((p) => p.name && !(cur.bank === 'internal' && cur.preset === p.preset) && p.name !== cur.name);
    assert.ok(target, `a second preset in the internal bank: ${JSON.stringify(banks.internal)}`);
    await page.tap('#presetOpen');
    await page.waitForSelector('#presetSheet:not([hidden])', { timeout: WAIT_MS });
    await page.tap('.tab[data-bank="internal"]');
    const item = `.preset-item[data-bank="internal"][data-preset="${target.preset}"]`;
    await page.waitForSelector(item, { timeout: WAIT_MS });
    await page.tap(item);
    await page.tap('#recallButton');
    await page.waitForSelector('#presetSheet', { hidden: true, timeout: WAIT_MS });
    await until('the unit on the recalled preset', async () => {
      const p = (await client.ok({ command: 'unit' })).unit.preset;
      return p.bank === 'internal' && p.preset === target.preset;
    });
    await waitText('#presetName', target.name);
    assert.match(await text('#presetWhere'), new RegExp(`Internal 0?${target.preset}$`));
    // Every gain and mute the recall brought is on the page.
    const unit = (await client.ok({ command: 'unit' })).unit;
    await until('the page to show the recalled values', async () => {
      for (const c of unit.channels) {
        const g = await client.get(`${c.path}/gain`), m = await client.get(`${c.path}/mute`);
        if ((await text(sel(c.path, '.value'))) !== g.value) return false;
        if ((await attr(sel(c.path, '.mute'), 'aria-pressed')) !== String(m.number === 1)) return false;
      }
      return true;
    });
  });

  test('under a lock the faders and buttons do not move, send nothing and say "Locked" once', async () => {
    for (const [lock, badge] of [['global', 'Locked'], ['page', 'Page lock']]) {
      emu.stdin.write(`lock ${lock}\n`);
      await until(`the ${lock} lock shown`, async () => (await text('#lockBadge')) === badge &&
        !(await page.$eval('#lockBadge', (e) => e.hidden)));
      try {
        const gain = await client.get('out/1/gain'), mute = await client.get('out/6/mute');
        const sentBefore = sets.sent, toastsBefore = (await toastsOf(page)).length;
        const thumb = sel('out/1', '.fader-thumb');
        const leftBefore = await page.$eval(thumb, (e) => e.style.left);
        await page.$eval(thumb, (e) => e.scrollIntoView({ block: 'center' }));
        const box = await (await page.$(thumb)).boundingBox();
        const x = box.x + box.width / 2, y = box.y + box.height / 2;
        await page.touchscreen.touchStart(x, y);
        for (let i = 1; i <= 10; i++) {
          await page.touchscreen.touchMove(x + i * 6, y);
          assert.equal(await page.$eval(thumb, (e) => e.style.left), leftBefore, `${lock}: the thumb stays under a moving finger`);
        }
        await page.touchscreen.touchEnd();
        await sleep(600);   // a tap just after a touch is a double tap: no click
        await page.tap(sel('out/6', '.mute'));
        await sleep(600);
        // The preset list is not offered either.
        await page.$eval('#presetOpen', (e) => e.scrollIntoView({ block: 'center' }));
        await page.tap('#presetOpen');
        await sleep(500);
        assert.equal(await page.$eval('#presetSheet', (e) => e.hidden), true, `${lock}: the preset list opened`);
        assert.equal(sets.sent, sentBefore, `${lock}: nothing sent`);
        assert.deepEqual((await toastsOf(page)).slice(toastsBefore), ['Locked', 'Locked', 'Locked'], `${lock}: one toast for the drag, the tap and the preset`);
        // The controls look locked: dimmed, and disabled for a reader.
        const look = await page.evaluate(() => ({
          strips: Number(getComputedStyle(document.getElementById('outputs')).opacity),
          preset: Number(getComputedStyle(document.getElementById('presetCard')).opacity),
          disabled: [...document.querySelectorAll('#outputs .mute, #outputs .fader, #outputs .value, #muteAll, #presetOpen')].every((e) => e.getAttribute('aria-disabled') === 'true'),
        }));
        assert.ok(look.strips < 0.7 && look.preset < 0.7 && look.disabled, `${lock}: ${JSON.stringify(look)}`);
        if (lock === 'global') {
          await page.evaluate(() => window.scrollTo(0, 0));
          await page.waitForSelector('#toast', { hidden: true, timeout: WAIT_MS });
          fs.mkdirSync(SHOTS, { recursive: true });
          await page.screenshot({ path: path.join(SHOTS, 'web-remote-locked.png') });
        }
        assert.equal((await client.get('out/1/gain')).raw, gain.raw);
        assert.equal((await client.get('out/6/mute')).number, mute.number);
        assert.equal(await attr(sel('out/6', '.mute'), 'aria-pressed'), String(mute.number === 1));
      } finally {
        emu.stdin.write('lock off\n');
        await until('the lock gone', async () => page.$eval('#lockBadge', (e) => e.hidden));
      }
    }
    assert.equal(await page.$eval('#outputs .mute', (e) => e.getAttribute('aria-disabled')), null, 'unlocked: live again');
  });

  test('every control a finger uses is at least 44 px high, the limiter\'s text at least 12 px, and the unit\'s name is the heading', async () => {
    await page.$eval('#banner', (e) => { e.hidden = false; });   // its Retry button, as when the server is lost
    try {
      const small = await page.evaluate(() => {
        const out = [];
        for (const el of document.querySelectorAll('#banner button, #main button, #main [role="slider"], #top button')) {
          if (!el.getClientRects().length || el.closest('[hidden]')) continue;
          const r = el.getBoundingClientRect();
          if (r.height < 44 || r.width < 44) out.push(`${el.id || el.className} ${Math.round(r.width)}x${Math.round(r.height)}`);
        }
        for (const el of document.querySelectorAll('.lim')) {
          const px = parseFloat(getComputedStyle(el).fontSize);
          if (px < 12) out.push(`LIM ${px} px`);
        }
        return out;
      });
      assert.deepEqual(small, []);
    } finally {
      await page.$eval('#banner', (e) => { e.hidden = true; });
    }
    const unit = (await client.ok({ command: 'unit' })).unit;
    assert.deepEqual(await page.$$eval('h1', (l) => l.map((e) => e.textContent)), [unit.name]);
  });

  test('screenshot at phone size', async () => {
    // A lively picture: some trims, a muted output, meters running.
    await client.ok({ command: 'unmute_all' });
    await client.ok({ command: 'set', path: 'out/1/gain', value: -3 });
    await client.ok({ command: 'set', path: 'out/4/gain', value: 2.5 });
    await client.ok({ command: 'set', path: 'out/3/mute', value: 1 });
    await page.evaluate(() => window.scrollTo(0, 0));
    await until('output meters moving', async () => page.$$eval('#outputs .meter i.on', (l) => l.length > 3));
    await page.waitForSelector('#toast', { hidden: true, timeout: WAIT_MS });   // no toast left from a test before
    await sleep(300);
    fs.mkdirSync(SHOTS, { recursive: true });
    const file = path.join(SHOTS, 'web-remote-phone.png');
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
    await client.ok({ command: 'set', path: 'out/3/mute', value: 0 });
  });

  test('refusals are understood by their code, whatever their wording', async () => {
    // A server of our own that refuses everything in its own words.
    const cases = [
      { error: 'Zugang verweigert', code: 'token_required', asksToken: true },
      { error: 'token: unknown path', code: 'unknown_path', asksToken: false },
    ];
    for (const c of cases) {
      const fake = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
      await new Promise((resolve) => fake.once('listening', resolve));
      fake.on('connection', (ws) => ws.on('message', (d) => {
        const m = JSON.parse(String(d));
        ws.send(JSON.stringify({ id: m.id, result: 'error', error: c.error, code: c.code }));
      }));
      const other = await browser.newPage();
      try {
        await other.goto(`${base()}?server=127.0.0.1:${fake.address().port}`, { waitUntil: 'load' });
        if (c.asksToken) {
          await other.waitForSelector('#tokenSheet:not([hidden])', { timeout: WAIT_MS });
        } else {
          await other.waitForSelector('#toast:not([hidden])', { timeout: WAIT_MS });
          assert.equal(await other.$eval('#toast', (e) => e.textContent.trim()), c.error);
          assert.equal(await other.$eval('#tokenSheet', (e) => e.hidden), true);
        }
      } finally {
        await other.close();
        for (const ws of fake.clients) ws.terminate();
        fake.close();
      }
    }
  });

  test('a set shows pending until its answer, then done or not done by the answer\'s code', async () => {
    // A server of our own that holds every set until the case releases it.
    let mute = 0, held = null;
    const unit = {
      name: 'Held', number: 1, version: 105, lock: 'none', linked: true, answering: true,
      preset: { bank: 'internal', preset: 1, name: 'One', edited: false },
      channels: [{ path: 'out/1', name: 'Out One' }],
    };
    const control = () => ({ path: 'out/1/mute', value: mute ? 'On' : 'Off', number: mute, raw: mute });
    const fake = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
    await new Promise((resolve) => fake.once('listening', resolve));
    fake.on('connection', (ws) => ws.on('message', (d) => {
      const m = JSON.parse(String(d));
      const answer = (a) => ws.send(JSON.stringify({ id: m.id, ...a }));
      switch (m.command) {
        case 'unit': answer({ result: 'ok', unit }); break;
        case 'list': answer({ result: 'ok', controls: [{ ...control(), name: 'Mute', min: 0, max: 1 }] }); break;
        case 'presets': answer({ result: 'ok', internal: [], card: [] }); break;
        case 'get': answer({ result: 'ok', ...control() }); break;
        case 'set': held = { m, answer }; break;
        default: answer({ result: 'ok' });
      }
    }));
    const cases = [
      { answer: (m) => { mute = m.value; return { result: 'ok', ...control() }; }, outcome: 'done', toasts: [] },
      { answer: () => ({ result: 'error', error: 'Parameter is locked', code: 'locked' }),
        outcome: 'not-done', toasts: ['not done: the unit is locked'] },
      { answer: () => ({ result: 'error', error: 'Kam zu spät', code: 'too_late' }),
        outcome: 'not-done', toasts: ['not done: it reached the server too late'] },
    ];
    const other = await browser.newPage();
    try {
      await other.goto(`${base()}?server=127.0.0.1:${fake.address().port}`, { waitUntil: 'load' });
      await watchToasts(other);
      const btn = sel('out/1', '.mute');
      await other.waitForSelector(`${btn}:not([disabled])`, { timeout: WAIT_MS });
      for (const c of cases) {
        const toastsBefore = (await toastsOf(other)).length;
        held = null;
        await other.tap(btn);
        await until('the set to arrive', async () => held);
        await sleep(300);
        assert.equal(await other.$eval(btn, (e) => e.classList.contains('pending')), true, `${c.outcome}: pending while unanswered`);
        held.answer(c.answer(held.m));
        await until(`the button ${c.outcome}`, async () => (await other.$eval(btn, (e) => e.dataset.outcome)) === c.outcome);
        assert.equal(await other.$eval(btn, (e) => e.classList.contains('pending')), false);
        await sleep(300);
        assert.deepEqual((await toastsOf(other)).slice(toastsBefore), c.toasts);
        assert.equal(await other.$eval(btn, (e) => e.getAttribute('aria-pressed')), String(mute === 1));
      }
    } finally {
      await other.close();
      for (const ws of fake.clients) ws.terminate();
      fake.close();
    }
  });

  test('a set whose answer is lost says so on the page, and after reconnecting that it was not confirmed; a refusal names the range', async () => {
    // A server of our own: it answers everything but the sets it is told to
    // keep, and refuses a gain outside -15..15 dB in its own words.
    let keep = false, kept = 0;
    const unit = {
      name: 'Held', number: 1, version: 105, lock: 'none', linked: true, answering: true,
      preset: { bank: 'internal', preset: 1, name: 'One', edited: false },
      channels: [{ path: 'out/1', name: 'Out One' }],
    };
    const controls = [
      { path: 'out/1/gain', value: '0 dB', number: 0, raw: 150, name: 'Gain', min: -15, max: 15 },
      { path: 'out/1/mute', value: 'Off', number: 0, raw: 0, name: 'Mute', min: 0, max: 1 },
    ];
    const fake = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
    await new Promise((resolve) => fake.once('listening', resolve));
    fake.on('connection', (ws) => ws.on('message', (d) => {
      const m = JSON.parse(String(d));
      const answer = (a) => ws.send(JSON.stringify({ id: m.id, ...a }));
      switch (m.command) {
        case 'unit': answer({ result: 'ok', unit }); break;
        case 'list': answer({ result: 'ok', controls }); break;
        case 'presets': answer({ result: 'ok', internal: [], card: [] }); break;
        case 'get': answer({ result: 'ok', ...controls.find((c) => c.path === m.path) }); break;
        case 'set':
          if (keep) { kept++; break; }
          answer({ result: 'error', code: 'out_of_range', error: 'Wert außerhalb des Bereichs' });
          break;
        default: answer({ result: 'ok' });
      }
    }));
    const other = await browser.newPage();
    try {
      await other.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
      await other.goto(`${base()}?server=127.0.0.1:${fake.address().port}`, { waitUntil: 'load' });
      await watchToasts(other);
      const btn = sel('out/1', '.mute');
      await other.waitForSelector(`${btn}:not([disabled])`, { timeout: WAIT_MS });

      // Refused: the reason with the control's range.
      await other.tap(sel('out/1', '.value'));
      await other.waitForSelector('#valueSheet:not([hidden])', { timeout: WAIT_MS });
      await other.$eval('#valueInput', (e) => { e.value = ''; });
      await other.type('#valueInput', '40');
      await other.keyboard.press('Enter');
      await until('the refusal said', async () => (await toastsOf(other)).includes('not done: value out of range (\u221215 \u2026 15 dB)'));

      // No answer: unknown, and why, on the page itself (not only a tooltip).
      keep = true;
      await other.tap(btn);
      await until('the set sent', async () => kept === 1);
      await other.waitForSelector('#unconfirmedNotice:not([hidden])', { timeout: WAIT_MS });
      assert.equal(await other.$eval(btn, (e) => e.dataset.outcome), 'unknown');
      const said = await other.$eval('#unconfirmedText', (e) => e.textContent);
      assert.equal(said, 'Unknown: Mute Out One (No answer from the server). It may or may not have been done.');
      assert.ok(await other.$eval('#unconfirmedNotice', (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible'));

      // The connection goes and comes back: the notice says it was not confirmed.
      keep = false;
      for (const ws of fake.clients) ws.terminate();
      await other.waitForSelector('#banner:not([hidden])', { timeout: WAIT_MS });
      await other.waitForSelector('#banner', { hidden: true, timeout: 20000 });
      await until('the notice after reconnecting', async () => (await other.$eval('#unconfirmedText', (e) => e.textContent)).startsWith('Not confirmed: Mute Out One.'));
      assert.equal(await other.$eval('#unconfirmedNotice', (e) => e.hidden), false);
      fs.mkdirSync(SHOTS, { recursive: true });
      await other.screenshot({ path: path.join(SHOTS, 'web-remote-not-confirmed.png') });
      await other.tap('#unconfirmedOk');
      await other.waitForSelector('#unconfirmedNotice', { hidden: true, timeout: WAIT_MS });
    } finally {
      await other.close();
      for (const ws of fake.clients) ws.terminate();
      fake.close();
    }
  });

  test('a heartbeat every second; a silent server leaves the controls inert and the meters grey until it answers', async () => {
    await page.waitForSelector('#linkState[data-state="linked"]', { timeout: WAIT_MS });
    // One a second; a loaded machine may answer late, and the next one waits
    // for the answer: three arrive within a few seconds.
    const before = sets.heartbeats;
    for (let t = 0; t < 80 && sets.heartbeats - before < 3; t++) await sleep(100);
    assert.ok(sets.heartbeats - before >= 3, `${sets.heartbeats - before} heartbeats in 8 s`);

    const mute = await client.get('out/2/mute');
    server.kill('SIGSTOP');
    let sentBefore;
    try {
      // About 2 s without an answer, give or take a heartbeat's tick (and a
      // loaded machine's delay).
      await page.waitForSelector('body.stale', { timeout: 6000 });
      assert.equal(await text('#linkText'), 'No answer from the server');
      assert.equal(await page.$eval('body', (e) => e.classList.contains('meters-dead')), true);
      assert.equal(await page.$$eval('.meter i.on', (l) => l.length), 0, 'meters grey');
      assert.equal(await page.$eval(sel('out/2', '.mute'), (e) => e.disabled), true);
      sentBefore = sets.sent;
      await page.$eval(sel('out/1', '.fader-thumb'), (e) => e.scrollIntoView({ block: 'center' }));
      const box = await (await page.$(sel('out/1', '.fader-thumb'))).boundingBox();
      const x = box.x + box.width / 2, y = box.y + box.height / 2;
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= 5; i++) await page.touchscreen.touchMove(x + i * 6, y);
      await page.touchscreen.touchEnd();
      await page.tap(sel('out/2', '.mute'));
      assert.equal(sets.sent, sentBefore, 'nothing sent to a silent server');
    } finally {
      server.kill('SIGCONT');
    }
    await page.waitForSelector('body:not(.stale)', { timeout: WAIT_MS });
    await page.waitForSelector(`${sel('out/2', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
    await page.waitForSelector('#linkState[data-state="linked"]', { timeout: WAIT_MS });
    assert.equal(sets.sent, sentBefore, 'nothing sent late');
    assert.equal((await client.get('out/2/mute')).number, mute.number);
  });

  test('a server that stops answering is taken as lost, and found again', async () => {
    server.kill('SIGSTOP');
    try {
      await page.waitForSelector('#banner:not([hidden])', { timeout: 20000 });
      assert.match(await text('#bannerText'), /^(Connection lost\. Retrying in \d s…|Connecting…)$/);
    } finally {
      server.kill('SIGCONT');
    }
    await page.waitForSelector('#banner', { hidden: true, timeout: 20000 });
    await page.waitForSelector('#linkState[data-state="linked"]', { timeout: WAIT_MS });
  });

  test('a lost server shows the banner; the page reconnects and asks for a token', async () => {
    assert.equal(await page.$eval('#banner', (e) => e.hidden), true);
    client.close();
    client = null;
    await stop(server);
    await page.waitForSelector('#banner:not([hidden])', { timeout: WAIT_MS });
    assert.match(await text('#bannerText'), /^Connection lost\. Retrying in \d s…$/);
    await page.waitForSelector('#linkState[data-state="offline"]', { timeout: WAIT_MS });

    // Back, now with a token: the page asks for it and keeps it.
    await startServer(['--token', TOKEN]);
    await page.waitForSelector('#tokenSheet:not([hidden])', { timeout: WAIT_MS });
    await page.type('#tokenInput', TOKEN);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#linkState[data-state="linked"]', { timeout: WAIT_MS });
    await page.waitForSelector('#banner', { hidden: true, timeout: WAIT_MS });
    assert.equal(await page.evaluate(() => sessionStorage.getItem('qsr-remote-token')), TOKEN);
    client = await Client.open(`ws://127.0.0.1:${wsPort}/?token=${TOKEN}`);
    await client.ok({ command: 'set', path: 'out/5/gain', value: -6 });
    await waitText(sel('out/5', '.value'), (await client.get('out/5/gain')).value);
  });

  test('the page logs in by the challenge: the token never crosses the socket', async () => {
    // The server runs with --token since the test before.
    const hmac = (key, nonce) => crypto.createHmac('sha256', Buffer.from(key, 'utf8')).update(nonce, 'ascii').digest('hex');
    for (const c of [{ given: TOKEN, logsIn: true }, { given: 'not-the-token', logsIn: false }]) {
      const other = await browser.newPage();
      try {
        const rec = await recordFrames(other);
        await other.goto(`${base()}?token=${encodeURIComponent(c.given)}`, { waitUntil: 'load' });
        if (c.logsIn) await other.waitForSelector('#linkState[data-state="linked"]', { timeout: WAIT_MS });
        else await other.waitForSelector('#tokenSheet:not([hidden])', { timeout: WAIT_MS });
        const nonce = parsed(rec.received).find((m) => m.event === 'challenge').nonce;
        const auth = parsed(rec.sent).filter((m) => m.command === 'auth');
        assert.equal(auth.length, 1, `${c.given}: one answer to the challenge`);
        assert.deepEqual(Object.keys(auth[0]).sort(), ['command', 'hmac', 'id']);
        assert.equal(auth[0].hmac, hmac(c.given, nonce));
        for (const f of [...rec.urls, ...rec.sent]) assert.ok(!f.includes(c.given), `${c.given} in clear: ${f}`);
        assert.ok(rec.urls.length > 0);
        assert.ok(!(await other.evaluate(() => location.href)).includes(c.given), 'the token left in the address bar');
      } finally {
        await other.close();
      }
    }
  });
});
