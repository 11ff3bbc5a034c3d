// The web remote page's view of a system (several units and their groups) in
// headless Chromium, against a small fake server of three units that speaks
// the documented messages (fake_system.js), and the page's deadlines (its
// clock, the time each change was sent) against it. Loopback only.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const puppeteer = require('puppeteer-core');
const { FakeSystem, CHANNELS } = require('./fake_system');
const { ROOT, TOOL, CHROMIUM, WEB_DIR, WAIT_MS, sleep, until, start, stop, freePort } = require('./support');

const SHOTS = process.env.QSR_SCREENSHOT_DIR || path.join(ROOT, 'build', 'screenshots');



// A plain protocol client beside the page: what the units really hold.
function openClient(url) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    let next = 1;
    const waiting = new Map();
    ws.on('message', (d) => { const m = JSON.parse(String(d)); const w = waiting.get(m.id); if (w) { waiting.delete(m.id); w(m); } });
    const request = (msg) => new Promise((res, rej) => {
      const id = next++;
      const t = setTimeout(() => { waiting.delete(id); rej(new Error(`no answer to ${JSON.stringify(msg)}`)); }, 5000);
      waiting.set(id, (m) => { clearTimeout(t); res(m); });
      ws.send(JSON.stringify({ ...msg, id }));
    });
    ws.once('open', () => resolve({ request, close: () => ws.terminate() }));
    ws.once('error', reject);
  });
}

const UNITS = [{ name: 'Left' }, { name: 'right' }, { name: 'subs' }];
const GROUPS = [{ name: 'mains', members: ['Left', 'right'] }, { name: 'lows', members: ['subs', 'Left/out/3'] }];

describe('web remote page: a system of units', { timeout: 180000 }, () => {
  let browser;
  const sel = (p, part) => `.strip[data-path="${p}"] ${part}`;
  const tab = (key) => `.unit-tab[data-unit="${key}"]`;

  async function openPage(fake) {
    const page = await browser.newPage();
    page.on('pageerror', (e) => { console.error('page error:', e.message); });
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
    await page.goto(fake.url, { waitUntil: 'load' });
    await page.evaluate(() => {
      window.toastsSeen = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.toastsSeen.push(n.textContent);
      }).observe(document.getElementById('toast'), { childList: true });
    });
    return page;
  }
  const toasts = (page) => page.evaluate(() => window.toastsSeen.slice());
  const text = (page, s) => page.$eval(s, (e) => e.textContent.trim());
  async function showTab(page, key) {
    await page.tap(tab(key));
    await until(`the ${key} tab shown`, async () => (await page.$eval(tab(key), (e) => e.getAttribute('aria-selected'))) === 'true');
  }
  async function drag(page, thumb) {
    await page.$eval(thumb, (e) => e.scrollIntoView({ block: 'center' }));
    const box = await (await page.$(thumb)).boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    await page.touchscreen.touchStart(x, y);
    for (let i = 1; i <= 10; i++) await page.touchscreen.touchMove(x + i * 6, y);
    await page.touchscreen.touchEnd();
  }

  before(async () => {
    browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--no-sandbox', '--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check'],
    });
  });
  after(async () => { if (browser) await browser.close().catch(() => {}); });

  describe('three units, two groups', () => {
    let fake, page;
    before(async () => {
      fake = new FakeSystem(WEB_DIR, { units: UNITS, groups: GROUPS });
      await fake.start();
      page = await openPage(fake);
      await page.waitForSelector(`${tab('#system')}[aria-selected="true"]`, { timeout: WAIT_MS });
    });
    after(async () => { if (page) await page.close(); if (fake) await fake.close(); });

    test('asks for the system and shows "System" first, then a tab per unit with its link state', async () => {
      assert.ok(fake.requests('system').length >= 1, 'the page asked for the system');
      const names = await page.$$eval('.unit-tab .tab-name', (l) => l.map((e) => e.textContent));
      assert.deepEqual(names, ['System', 'Left', 'right', 'subs']);
      const cases = [
        { unit: 'right', linked: true, answering: false, state: 'silent', text: 'Not answering', header: '2 of 3 linked' },
        { unit: 'subs', linked: false, answering: false, state: 'lost', text: 'Lost', header: '1 of 3 linked' },
        { unit: 'subs', linked: true, answering: true, state: 'linked', text: 'Linked', header: '2 of 3 linked' },
        { unit: 'right', linked: true, answering: true, state: 'linked', text: 'Linked', header: 'All linked' },
      ];
      for (const c of cases) {
        fake.setLink(c.unit, c.linked, c.answering);
        const t = tab(c.unit.toLowerCase());
        await until(`${c.unit} ${c.text}`, async () => (await text(page, `${t} .tab-state`)) === c.text);
        assert.equal(await page.$eval(t, (e) => e.dataset.state), c.state);
        assert.equal(await page.$eval(t, (e) => e.getAttribute('aria-label')), `${c.unit}: ${c.text}`);
        await until(`the System header: ${c.header}`, async () => (await text(page, '#linkText')) === c.header);
        // Always in sight: the tabs stay on screen whichever view is shown.
        assert.equal(await page.$eval('#unitTabs', (e) => getComputedStyle(e).position), 'fixed');
      }
      // The bar of tabs is a landmark a reader can jump to, its tabs a tab list.
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const find = (n, role) => (n.role === role ? n : (n.children || []).map((c) => find(c, role)).find(Boolean));
      const nav = find(tree, 'navigation');
      assert.ok(nav && nav.name === 'Units', `a navigation landmark: ${JSON.stringify(nav && nav.name)}`);
      const list = find(nav, 'tablist');
      assert.deepEqual((list && list.children || []).filter((c) => c.role === 'tab').length, 4);
      // Left was never touched: still linked.
      assert.equal(await text(page, `${tab('left')} .tab-state`), 'Linked');
    });

    test('a unit\'s tab shows its channels, every control naming the unit; a change goes to that unit only', async () => {
      await showTab(page, 'left');
      await until('Left\'s strips', async () => (await page.$eval(sel('out/1', '.fader'), (e) => e.getAttribute('aria-label'))) === 'Left: Out 1 gain');
      assert.equal(await text(page, '#unitName'), 'Left');
      assert.equal(await text(page, '#presetName'), 'Left show');
      for (const c of CHANNELS) {
        const labels = await page.$eval(`.strip[data-path="${c.path}"]`, (e) => [
          e.querySelector('.fader').getAttribute('aria-label'),
          e.querySelector('.mute').getAttribute('aria-label'),
          e.querySelector('.value').getAttribute('aria-label'),
        ]);
        for (const l of labels) assert.ok(l.includes(`Left: ${c.name}`), `${c.path}: "${l}" names the unit and channel`);
      }
      await page.waitForSelector(`${sel('out/2', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
      await page.tap(sel('out/2', '.mute'));
      await until('Left out 2 muted', async () => fake.unit('Left').mute.get('out/2') === 1);
      const set = fake.requests('set').at(-1);
      assert.equal(set.unit, 'Left');
      assert.equal(set.path, 'out/2/mute');
      assert.equal(fake.unit('right').mute.get('out/2'), 0);
      await until('the button pressed', async () => (await page.$eval(sel('out/2', '.mute'), (e) => e.getAttribute('aria-pressed'))) === 'true');

      // Events name their unit: one for right does not touch Left's strips.
      fake.setElsewhere('right', 'out/1/gain', -6);
      fake.setElsewhere('Left', 'out/4/gain', -4);
      await until('Left out 4 at -4 dB', async () => (await text(page, sel('out/4', '.value'))) === '-4 dB');
      assert.equal(await text(page, sel('out/1', '.value')), '0 dB');
      await showTab(page, 'right');
      await until('right out 1 at -6 dB', async () => (await text(page, sel('out/1', '.value'))) === '-6 dB');
      assert.equal(await text(page, sel('out/4', '.value')), '0 dB');
      assert.equal(await page.$eval(sel('out/2', '.mute'), (e) => e.getAttribute('aria-pressed')), 'false');
      assert.equal(await text(page, '#unitName'), 'right');
    });

    test('a change still pending on one unit stays with it when another unit is shown', async () => {
      await showTab(page, 'left');
      let reply = null;
      fake.answers.set('set', (m, r) => { reply = () => r({ result: 'ok', unit: 'Left', path: m.path, value: '0.1 dB', number: 0.1, raw: 151 }); return null; });
      try {
        await page.focus(sel('out/5', '.fader'));
        await page.keyboard.press('ArrowRight');
        await until('the set held', async () => reply);
        await until('Left out 5 pending at 0.1 dB', async () => (await text(page, sel('out/5', '.value'))) === '0.1 dB' &&
          (await page.$eval(sel('out/5', '.fader'), (e) => e.classList.contains('pending'))));
        await showTab(page, 'right');
        await until('right out 5 at its own value', async () => (await text(page, sel('out/5', '.value'))) === '0 dB');
        assert.equal(await page.$eval(sel('out/5', '.fader'), (e) => e.classList.contains('pending')), false);
        reply();
        await sleep(300);
        assert.equal(await text(page, sel('out/5', '.value')), '0 dB', 'Left\'s answer stays with Left');
        await showTab(page, 'left');
        await until('Left out 5 at 0.1 dB', async () => (await text(page, sel('out/5', '.value'))) === '0.1 dB');
      } finally {
        fake.answers.delete('set');
      }
    });

    test('a lost or silent unit\'s controls are inert and say so once, not per touch', async () => {
      const cases = [
        { linked: false, answering: false, notice: 'right is lost: its controls take nothing until it is linked again' },
        { linked: true, answering: false, notice: 'right does not answer: its controls take nothing until it answers again' },
      ];
      await showTab(page, 'right');
      for (const c of cases) {
        fake.setLink('right', c.linked, c.answering);
        await page.waitForSelector('#unitNotice:not([hidden])', { timeout: WAIT_MS });
        assert.equal(await text(page, '#unitNotice'), c.notice);
        const setsBefore = fake.requests('set').length, toastsBefore = (await toasts(page)).length;
        const left = await page.$eval(sel('out/1', '.fader-thumb'), (e) => e.style.left);
        await drag(page, sel('out/1', '.fader-thumb'));
        await sleep(600);   // a tap just after a touch is a double tap
        await page.tap(sel('out/3', '.mute'));
        await page.tap(sel('out/3', '.value'));
        await sleep(400);
        assert.equal(fake.requests('set').length, setsBefore, `${c.notice}: nothing sent`);
        assert.deepEqual((await toasts(page)).slice(toastsBefore), [], 'no toast for each touch');
        assert.equal(await page.$eval(sel('out/1', '.fader-thumb'), (e) => e.style.left), left, 'the fader stays');
        assert.equal(await page.$eval('#valueSheet', (e) => e.hidden), true, 'no value asked');
        assert.equal(await page.$$eval('.notice:not([hidden])', (l) => l.length), 1, 'said once');
      }
      // Back: the controls take touches again.
      fake.setLink('right', true, true);
      await page.waitForSelector('#unitNotice', { hidden: true, timeout: WAIT_MS });
      await page.waitForSelector(`${sel('out/3', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
      await page.tap(sel('out/3', '.mute'));
      await until('right out 3 muted', async () => fake.unit('right').mute.get('out/3') === 1);
    });

    test('the System tab: a group\'s mute, trim and recall act on every member', async () => {
      await showTab(page, '#system');
      await page.waitForSelector('#systemView:not([hidden])', { timeout: WAIT_MS });
      const shown = await page.$$eval('#groups .strip', (l) => l.map((e) => [e.dataset.path, e.querySelector('.members').textContent]));
      assert.deepEqual(shown, [['group/mains', 'Left, right'], ['group/lows', 'subs, Left/out/3']]);
      assert.equal(await page.$eval('#unitView', (e) => e.hidden), true);

      // Mute: every member's outputs; the group's event presses the button.
      await page.tap(sel('group/mains', '.mute'));
      await until('mains muted', async () => ['Left', 'right'].every((u) => [...fake.unit(u).mute.entries()].filter(([ch]) => ch.startsWith('out/')).every(([, m]) => m === 1)));
      const mute = fake.requests('set').at(-1);
      assert.deepEqual([mute.path, mute.value, mute.unit], ['group/mains/mute', 1, undefined]);
      await until('the group button pressed', async () => (await page.$eval(sel('group/mains', '.mute'), (e) => e.getAttribute('aria-pressed'))) === 'true');
      assert.equal(fake.unit('subs').mute.get('out/3'), 0);

      // Trim: typed, and a step of the keyboard; members keep their offsets.
      const before = { left1: fake.unit('Left').gain.get('out/1'), right1: fake.unit('right').gain.get('out/1') };
      await page.tap(sel('group/lows', '.value'));
      await page.waitForSelector('#valueSheet:not([hidden])', { timeout: WAIT_MS });
      assert.equal(await text(page, '#valueTitle'), 'lows: trim');
      await page.$eval('#valueInput', (e) => { e.value = ''; });
      await page.type('#valueInput', '-3,5');
      await page.keyboard.press('Enter');
      await until('lows trimmed', async () => fake.unit('subs').gain.get('out/1') === -3.5 && fake.unit('Left').gain.get('out/3') === -3.5);
      await until('the trim shown', async () => (await text(page, sel('group/lows', '.value'))) === '-3.5 dB');
      assert.deepEqual([fake.unit('Left').gain.get('out/1'), fake.unit('right').gain.get('out/1')], [before.left1, before.right1]);
      await page.focus(sel('group/lows', '.fader'));
      await page.keyboard.press('ArrowRight');
      await until('one step up', async () => fake.unit('subs').gain.get('out/1') === -3.4);
      assert.equal(fake.requests('set').at(-1).path, 'group/lows/gain');

      // Recall: the preset typed, on every member.
      await page.tap(sel('group/mains', '.recall'));
      await page.waitForSelector('#valueSheet:not([hidden])', { timeout: WAIT_MS });
      await page.type('#valueInput', '5');
      await page.keyboard.press('Enter');
      const recall = await until('the group recall', async () => fake.requests('recall').at(-1));
      assert.deepEqual([recall.group, recall.preset, recall.bank, recall.unit], ['mains', 5, 'internal', undefined]);
    });

    test('Mute all and a group\'s recall are pending until their answer, then not done when too late', async () => {
      const cases = [
        { tab: 'left', button: '#muteAll', command: 'mute_all', act: async () => { await page.tap('#confirmYes'); }, toast: 'not done: it reached the server too late' },
        { tab: '#system', button: sel('group/mains', '.recall'), command: 'recall',
          act: async () => { await page.type('#valueInput', '7'); await page.keyboard.press('Enter'); }, toast: 'mains: not done: it reached the server too late' },
      ];
      for (const c of cases) {
        await showTab(page, c.tab);
        let reply = null;
        fake.answers.set(c.command, (m, r) => { reply = () => r({ result: 'error', code: 'too_late', error: 'Too late: not carried out (1200 ms late)' }); return null; });
        try {
          const toastsBefore = (await toasts(page)).length;
          await page.tap(c.button);
          await page.waitForSelector('.sheet:not([hidden])', { timeout: WAIT_MS });
          await c.act();
          await until(`${c.command} sent`, async () => reply);
          await sleep(200);
          assert.equal(await page.$eval(c.button, (e) => e.classList.contains('pending')), true, `${c.command}: pending while unanswered`);
          reply();
          await until(`${c.command} not done`, async () => (await page.$eval(c.button, (e) => e.dataset.outcome)) === 'not-done');
          assert.equal(await page.$eval(c.button, (e) => e.classList.contains('pending')), false);
          await until('the reason said', async () => (await toasts(page)).slice(toastsBefore).includes(c.toast));
        } finally {
          fake.answers.delete(c.command);
        }
      }
    });

    test('a trim that takes a member to its limit says which', async () => {
      const toastsBefore = (await toasts(page)).length;
      await page.tap(sel('group/mains', '.value'));
      await page.waitForSelector('#valueSheet:not([hidden])', { timeout: WAIT_MS });
      await page.$eval('#valueInput', (e) => { e.value = ''; });
      await page.type('#valueInput', '18');
      await page.keyboard.press('Enter');
      const said = await until('the limits said', async () => (await toasts(page)).slice(toastsBefore).find((t) => t.includes('limited')));
      assert.match(said, /^mains: limited: Left\/out\/1, /);
    });
  });

  describe('long unit names on a phone', () => {
    // Two names of 32 characters that differ only at their end, and one of 18
    // characters without a break.
    const LONG = [{ name: 'FOH_MAIN_LEFT_HANG_UPPER_ARRAY_1' }, { name: 'FOH_MAIN_LEFT_HANG_UPPER_ARRAY_2' }, { name: 'DELAYLINEROWSEVENX' }];
    let fake, page;
    before(async () => {
      fake = new FakeSystem(WEB_DIR, { units: LONG, groups: [{ name: 'mains', members: LONG.slice(0, 2).map((u) => u.name) }] });
      await fake.start();
      page = await openPage(fake);
      await page.evaluate(() => {
        window.shifts = [];
        new PerformanceObserver((l) => { for (const e of l.getEntries()) window.shifts.push({ value: e.value, input: e.hadRecentInput, moved: e.sources.map((x) => (x.node && (x.node.id || x.node.className)) || '?').join() }); }).observe({ type: 'layout-shift', buffered: true });
      });
      await page.waitForSelector(`${tab('#system')}[aria-selected="true"]`, { timeout: WAIT_MS });
    });
    after(async () => { if (page) await page.close(); if (fake) await fake.close(); });

    test('nothing is wider than the screen, the tabs stay in sight and tell the units apart, nothing moves between tabs', async () => {
      // What sticks out of its box or off the screen, for every view.
      const overflow = () => page.evaluate(() => {
        const out = [];
        const W = document.documentElement.clientWidth;
        if (document.documentElement.scrollWidth > W) out.push(`page ${document.documentElement.scrollWidth} px wide`);
        for (const el of document.querySelectorAll('#top *, #main *, #unitTabs, #unitTabs *')) {
          if (!el.getClientRects().length || el.closest('[hidden]')) continue;
          const r = el.getBoundingClientRect();
          // Inside a box that clips it (an ellipsis), only that box counts.
          let clipped = false;
          for (let e = el.parentElement; e && !clipped; e = e.parentElement) clipped = getComputedStyle(e).overflowX !== 'visible';
          if (!clipped && (r.right > W + 0.5 || r.left < -0.5)) out.push(`${el.id || el.className} off the screen: ${Math.round(r.left)}..${Math.round(r.right)}`);
          const clips = getComputedStyle(el).textOverflow === 'ellipsis';
          const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
          if (own && !clips && el.scrollWidth > el.clientWidth + 1) out.push(`${el.id || el.className} "${el.textContent.trim()}" wider than its box`);
        }
        const bar = document.getElementById('unitTabs').getBoundingClientRect();
        if (bar.bottom > window.innerHeight + 0.5 || bar.top < 0) out.push('the tab bar out of sight');
        return out;
      });
      const views = ['#system', ...LONG.map((u) => u.name.toLowerCase()), '#system'];
      for (const key of views) {
        await showTab(page, key);
        await sleep(700);
        assert.deepEqual(await overflow(), [], `the ${key} tab`);
        if (key === '#system') continue;
        const name = LONG.find((u) => u.name.toLowerCase() === key).name;
        for (const b of ['#muteAll', '#unmuteAll']) assert.ok((await text(page, b)).endsWith(` of ${name}`), `${b} names the whole unit`);
        // The strips name their channel; the unit is named once, above them.
        const names = await page.$$eval('#unitView .strip .ch-name', (l) => l.map((e) => [e.textContent, e.scrollWidth <= e.clientWidth]));
        for (const [n, fits] of names) assert.ok(!n.includes(name) && fits, `"${n}" repeats the unit or is cut`);
        assert.equal(await page.$eval('#unitName', (e) => e.title), name);
        const head = await text(page, '#unitName');
        assert.ok(head === name || (head.startsWith('…') && name.endsWith(head.slice(1))), `the header shows "${head}"`);
      }
      // Each unit's tab shows what tells it apart; the full name is its
      // title and begins its name for a reader.
      const tabs = await page.$$eval('.unit-tab:not([data-unit="#system"])', (l) => l.map((b) => {
        const n = b.querySelector('.tab-name');
        return { shown: n.textContent, fits: n.scrollWidth <= n.clientWidth, title: b.title, label: b.getAttribute('aria-label') };
      }));
      assert.equal(new Set(tabs.map((t) => t.shown)).size, LONG.length, `tab labels alike: ${tabs.map((t) => t.shown).join(' | ')}`);
      for (const [i, t] of tabs.entries()) {
        // A name that starts as another's is shown whole from where they
        // differ; any other may end in an ellipsis.
        const alike = LONG.some((u, j) => j !== i && u.name.slice(0, 8) === LONG[i].name.slice(0, 8));
        if (alike) assert.ok(t.fits && !t.shown.startsWith(LONG[i].name.slice(0, 8)), `tab "${t.shown}" hides what tells it apart`);
        assert.equal(t.title, LONG[i].name);
        assert.ok(t.label.startsWith(`${LONG[i].name}: `), t.label);
      }
      // The faders' thumbs go to each unit's values; nothing else moves.
      assert.deepEqual(await page.evaluate(() => window.shifts.filter((x) => x.moved.split(',').some((m) => m !== 'fader-thumb'))), [], 'layout shifts');
      fs.mkdirSync(SHOTS, { recursive: true });
      await showTab(page, LONG[0].name.toLowerCase());
      await sleep(300);
      await page.screenshot({ path: path.join(SHOTS, 'web-remote-long-names.png') });
    });
  });

  test('the page sends its clock at connect and each second, and stamps changes only for a server that takes it', async () => {
    const cases = [
      { clock: true, heartbeat: 'clock', stamped: true },
      { clock: false, heartbeat: 'system', stamped: false },
    ];
    for (const c of cases) {
      const fake = new FakeSystem(WEB_DIR, { units: UNITS, groups: GROUPS, clock: c.clock });
      await fake.start();
      const page = await openPage(fake);
      try {
        await showTab(page, 'left');
        await page.waitForSelector(`${sel('out/1', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
        const first = fake.received.find((r) => r.m.command !== 'auth');
        assert.equal(first.m.command, 'clock', 'the clock before anything else');
        assert.ok(Math.abs(first.m.time - first.at) < 1000, `the page's clock: ${first.m.time} vs ${first.at}`);
        const n = fake.requests(c.heartbeat).length;
        await until(`three more ${c.heartbeat} heartbeats`, async () => fake.requests(c.heartbeat).length >= n + 3, 6000);
        await page.tap(sel('out/1', '.mute'));
        await page.focus(sel('out/1', '.fader'));
        await page.keyboard.press('ArrowLeft');
        await until('the mute and the gain', async () => fake.requests('set').length >= 2);
        for (const r of fake.received.filter((x) => x.m.command === 'set')) {
          if (c.stamped) assert.ok(typeof r.m.sent === 'number' && Math.abs(r.m.sent - r.at) < 1000, `${JSON.stringify(r.m)} stamped when sent`);
          else assert.equal(r.m.sent, undefined, 'no stamp for a server without deadlines');
        }
        // Reads are never stamped: a late answer to a question does no harm.
        for (const cmd of ['list', 'presets', 'unit', 'get', 'subscribe', 'system']) {
          for (const m of fake.requests(cmd)) assert.equal(m.sent, undefined, `${cmd} unstamped`);
        }
      } finally {
        await page.close();
        await fake.close();
      }
    }
  });

  // The real server of three units, each a virtual unit on its own line.
  describe('against qsr-tool serve of three units', { skip: !fs.existsSync(TOOL) && `no qsr-tool at ${TOOL}` }, () => {
    let emus = [], server, client, page, dir;
    const NAMES = ['left', 'Right', 'subs'];
    before(async () => {
      for (let i = 0; i < NAMES.length; i++) emus.push(start(['emulate', '--panel']));
      const ptys = [];
      for (const e of emus) {
        ptys.push(await until('an emulator terminal', async () => {
          const line = e.output.split('\n')[0];
          return e.output.includes('\n') && line.startsWith('/') ? line.trim() : null;
        }));
      }
      dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qsr-page-system-'));
      const file = path.join(dir, 'show.json');
      fs.writeFileSync(file, JSON.stringify({
        units: NAMES.map((name, i) => ({ name, port: ptys[i] })),
        groups: [{ name: 'mains', members: ['left', 'Right'] }, { name: 'lows', members: ['subs/out/1', 'left/out/3'] }],
      }));
      const port = await freePort();
      server = start(['serve', '--system', file, '--ws', `127.0.0.1:${port}`, '--osc', 'off']);
      const url = `ws://127.0.0.1:${port}/`;
      client = await until('serve listening', async () => {
        if (server.exitCode !== null) throw new Error(`serve ended: ${server.output}`);
        return openClient(url);
      }, 90000);
      await until('every unit linked', async () => {
        const a = await client.request({ command: 'system' });
        return a.result === 'ok' && a.units.length === 3 && a.units.every((u) => u.linked && u.answering);
      }, 60000);
      page = await browser.newPage();
      page.on('pageerror', (e) => { console.error('page error:', e.message); });
      await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
      await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    });
    after(async () => {
      if (page) await page.close().catch(() => {});
      if (client) client.close();
      await stop(server);
      for (const e of emus) await stop(e);
      if (dir) fs.rmSync(dir, { recursive: true, force: true });
    });
    const get = async (unit, p) => (await client.request({ command: 'get', unit, path: p })).number;

    test('tabs, a unit\'s mute, a group mute, and a unit lost while the others keep working', async () => {
      await until('the tabs', async () => (await page.$$eval('.unit-tab .tab-name', (l) => l.map((e) => e.textContent))).join() === 'System,left,Right,subs');
      for (const n of NAMES) await until(`${n} linked`, async () => (await text(page, `${tab(n.toLowerCase())} .tab-state`)) === 'Linked');

      await showTab(page, 'right');
      await page.waitForSelector(`${sel('out/2', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
      await page.tap(sel('out/2', '.mute'));
      await until('Right out 2 muted', async () => (await get('Right', 'out/2/mute')) === 1);
      assert.equal(await get('left', 'out/2/mute'), 0);

      await showTab(page, '#system');
      await page.waitForSelector(`${sel('group/mains', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
      await page.tap(sel('group/mains', '.mute'));
      await until('mains muted', async () => {
        for (const u of ['left', 'Right']) for (let o = 1; o <= 6; o++) if ((await get(u, `out/${o}/mute`)) !== 1) return false;
        return true;
      });
      assert.equal(await get('subs', 'out/1/mute'), 0);
      await until('the group shown muted', async () => (await page.$eval(sel('group/mains', '.mute'), (e) => e.getAttribute('aria-pressed'))) === 'true');

      // subs's line goes away: its tab says so, its controls are inert; left works on.
      await stop(emus[2]);
      await until('subs shown lost or silent', async () => ['Lost', 'Not answering'].includes(await text(page, `${tab('subs')} .tab-state`)), 30000);
      await showTab(page, 'subs');
      await page.waitForSelector('#unitNotice:not([hidden])', { timeout: WAIT_MS });
      assert.equal(await page.$eval(sel('out/4', '.mute'), (e) => e.disabled), true);
      await showTab(page, 'left');
      await page.waitForSelector(`${sel('out/4', '.mute')}:not([disabled])`, { timeout: WAIT_MS });
      await page.tap(sel('out/4', '.mute'));
      await until('left out 4 open again', async () => (await get('left', 'out/4/mute')) === 0);
      assert.equal(await text(page, `${tab('left')} .tab-state`), 'Linked');
    });
  });
});
