// Web remote: one page on the control server's WebSocket (see
// doc/remote-control.md). Plain script, no build step, nothing fetched from
// elsewhere.
'use strict';
(() => {
  const GAIN_MIN = -15, GAIN_MAX = 15, GAIN_STEP = 0.1;
  const ANSWER_TIMEOUT_MS = 5000;
  const OPEN_TIMEOUT_MS = 5000;     // a connection not open by then is tried again
  const CHALLENGE_WAIT_MS = 1500;   // a server with a token sends its challenge at once
  const HEARTBEAT_MS = 1000;        // a cheap request this often, to know the server still answers
  const STALE_MS = 2000;            // this long without any message: the controls go inert
  const RETRY_MIN_MS = 1000, RETRY_MAX_MS = 5000;
  const METER_SEGMENTS = 7;
  const TOAST_MS = 3500;
  const TOKEN_KEY = 'qsr-remote-token';

  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);

  // ---- what the server told us ------------------------------------------
  const state = {
    unit: null,
    values: new Map(),   // path -> {value, number, raw}
    ranges: new Map(),   // path -> {min, max}
    presets: { internal: [], card: [] },
    meters: { in: [], out: [], limit: [] },
    online: false,       // socket open and the first answers in
    stale: false,        // online, but nothing heard for STALE_MS: what is shown may be old
  };

  // ---- rendering, at most once a frame ------------------------------------
  const dirty = { paths: new Set(), unit: false, presets: false, meters: false, link: false };
  let frameAsked = false;
  function schedule() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(render);
  }
  function render() {
    frameAsked = false;
    if (dirty.unit) { dirty.unit = false; renderUnit(); }
    if (dirty.link) { dirty.link = false; renderLink(); }
    if (dirty.presets) { dirty.presets = false; renderPresetList(); }
    for (const path of dirty.paths) renderControl(path);
    dirty.paths.clear();
    if (dirty.meters) { dirty.meters = false; renderMeters(); }
  }
  function markPath(path) { dirty.paths.add(path); schedule(); }
  function mark(what) { dirty[what] = true; schedule(); }

  // ---- small helpers ------------------------------------------------------
  function storedToken() {
    try { return sessionStorage.getItem(TOKEN_KEY) || ''; } catch { return ''; }
  }
  function storeToken(t) {
    try { sessionStorage.setItem(TOKEN_KEY, t); } catch { /* private mode: keep it in memory */ }
  }
  function num(x) {
    if (typeof x === 'number') return x;
    if (typeof x === 'string') {
      const n = parseFloat(x.replace(',', '.'));
      return Number.isFinite(n) ? n : undefined;
    }
    return undefined;
  }
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const roundStep = (v) => Math.round(v / GAIN_STEP) * GAIN_STEP;
  // The same text the unit's gain boxes show: "0 dB", "-4.5 dB", "15 dB".
  function gainText(db) {
    const t = (Math.round(db * 10) / 10).toFixed(1).replace(/\.0$/, '');
    return (t === '-0' ? '0' : t) + ' dB';
  }
  function pad2(n) { return String(n).padStart(2, '0'); }
  const bankName = (b) => (b === 'card' ? 'Card' : 'Internal');

  // ---- toast --------------------------------------------------------------
  let toastTimer = null;
  function toast(text) {
    const el = $('toast');
    // A new text node each time: the same words said again are announced
    // again (a live region), and are a new toast, not a no-op.
    el.replaceChildren(document.createTextNode(text));
    el.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { el.hidden = true; }, TOAST_MS);
  }

  // ---- connection ---------------------------------------------------------
  // A refusal by the server: its text is shown, its code (stable, listed in
  // the protocol document) decides what the page does.
  class ServerError extends Error {
    constructor(message, code) { super(message); this.code = code || ''; }
  }
  const TOKEN_CODES = new Set(['token_required', 'wrong_token']);
  let ws = null;
  let nextId = 1;
  const waiting = new Map();   // id -> {resolve, reject, timer}
  // ?token= is only how a user hands the page its token: it is kept in this
  // tab and taken out of the address bar at once (histories, screenshots).
  // It never goes to the server: the page answers the server's challenge.
  let token = params.get('token') || storedToken();
  if (params.get('token')) {
    storeToken(token);
    try {
      const u = new URL(location.href);
      u.searchParams.delete('token');
      history.replaceState(null, '', u);
    } catch { /* an old browser: the address keeps it */ }
  }
  // The challenge of the current connection: {nonce, waiter}.
  let challenge = { nonce: null, waiter: null };
  let retryDelay = RETRY_MIN_MS;
  let retryTimer = null, retryTick = null, retryAt = 0;
  let askingToken = false;

  function serverAddress() {
    // ?server=HOST:PORT lets the page be opened from elsewhere while developing.
    const host = params.get('server') || location.host;
    const secure = location.protocol === 'https:';
    return `${secure ? 'wss' : 'ws'}://${host}/`;
  }

  function connect() {
    clearTimeout(retryTimer); retryTimer = null;
    clearInterval(retryTick); retryTick = null;
    if (ws) { const old = ws; ws = null; try { old.close(); } catch { /* already gone */ } }
    showBanner(state.unit ? 'Connecting…' : null);
    let sock;
    try {
      sock = new WebSocket(serverAddress());
    } catch {
      lost();
      return;
    }
    ws = sock;
    if (challenge.waiter) challenge.waiter(null);
    challenge = { nonce: null, waiter: null };
    const openTimer = setTimeout(() => { if (ws === sock && sock.readyState !== WebSocket.OPEN) drop(); }, OPEN_TIMEOUT_MS);
    sock.onopen = () => { clearTimeout(openTimer); if (ws === sock) opened(); };
    sock.onmessage = (ev) => { if (ws === sock) { heard(); received(ev.data); } };
    sock.onclose = () => { clearTimeout(openTimer); if (ws === sock) { ws = null; lost(); } };
  }
  // Gives up the current connection (it hangs or went silent) and retries.
  function drop() {
    const old = ws;
    ws = null;
    try { old.close(); } catch { /* already gone */ }
    lost();
  }

  // Heartbeat: a server that is frozen, or a phone's Wi-Fi gone without
  // closing the socket, sends nothing. Ask for the unit every second (one
  // question at a time, so nothing piles up); after STALE_MS without any
  // message the controls go inert and the meters grey, as what they show may
  // be old; no answer at all within ANSWER_TIMEOUT_MS means the link is gone.
  let lastHeard = 0, lastAsked = 0, probing = false;
  setInterval(() => {
    if (!state.online) return;
    const now = Date.now();
    if (!state.stale && now - lastHeard >= STALE_MS) setStale(true);
    if (probing || now - lastAsked < HEARTBEAT_MS) return;
    probing = true;
    lastAsked = now;
    const sock = ws;
    request({ command: 'unit' })
      .then((a) => setUnit(a.unit))
      .catch((e) => { if (sock && ws === sock && e.message === 'No answer from the server') drop(); })
      .finally(() => { probing = false; });
  }, 250);
  function heard() {
    lastHeard = Date.now();
    if (state.stale) setStale(false);
  }
  function setStale(on) {
    state.stale = on;
    document.body.classList.toggle('stale', on);
    for (const path of state.values.keys()) markPath(path);
    mark('link');
  }

  function request(msg) {
    return new Promise((resolve, reject) => {
      if (!ws || ws.readyState !== WebSocket.OPEN) { reject(new Error('Not connected')); return; }
      const id = nextId++;
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error('No answer from the server'));
      }, ANSWER_TIMEOUT_MS);
      waiting.set(id, { resolve, reject, timer });
      ws.send(JSON.stringify(Object.assign({}, msg, { id })));
    });
  }

  // The nonce the server sent this connection, or null when it sends none
  // within CHALLENGE_WAIT_MS (a server without a token).
  function challenged() {
    if (challenge.nonce) return Promise.resolve(challenge.nonce);
    const c = challenge;
    return new Promise((resolve) => {
      const t = setTimeout(() => { c.waiter = null; resolve(null); }, CHALLENGE_WAIT_MS);
      c.waiter = (n) => { clearTimeout(t); c.waiter = null; resolve(n); };
    });
  }
  // The answer to a challenge: HMAC-SHA256 keyed with the token (UTF-8),
  // of the nonce's text, in lowercase hex.
  function challengeAnswer(nonce) {
    if (typeof window.sha256 !== 'function' || typeof window.sha256.hmac !== 'function') {
      throw new Error('The page is missing vendor/sha256.min.js: cannot log in');
    }
    return window.sha256.hmac(token, nonce);
  }

  async function opened() {
    const sock = ws;
    try {
      // Without a token known, the server's challenge (if any) is met by
      // the token_required refusal of the subscribe below, which asks for it.
      if (token) {
        const nonce = await challenged();
        if (ws !== sock) return;
        if (nonce) await request({ command: 'auth', hmac: challengeAnswer(nonce) });
      }
      // Subscribe before reading, so nothing changed in between is missed.
      await request({ command: 'subscribe', meters: true });
      state.online = true;
      retryDelay = RETRY_MIN_MS;
      hideBanner();
      await refreshUnit();
      await Promise.all([refreshValues(), refreshPresets()]);
    } catch (e) {
      failed(e);
    }
  }

  function lost() {
    const wasOnline = state.online;
    state.online = false;
    if (state.stale) setStale(false);
    for (const [, w] of waiting) { clearTimeout(w.timer); w.reject(new Error('Connection lost')); }
    waiting.clear();
    for (const s of senders.values()) { s.busy = false; s.next = undefined; }
    mark('link');
    if (askingToken) return;
    retryAt = Date.now() + retryDelay;
    retryTimer = setTimeout(connect, retryDelay);
    retryDelay = Math.min(RETRY_MAX_MS, retryDelay * 2);
    updateRetryText(wasOnline);
    retryTick = setInterval(() => updateRetryText(wasOnline), 250);
  }

  function updateRetryText(wasOnline) {
    const s = Math.max(1, Math.ceil((retryAt - Date.now()) / 1000));
    const what = wasOnline || state.unit ? 'Connection lost.' : 'Cannot reach the server.';
    showBanner(`${what} Retrying in ${s} s…`);
  }

  function showBanner(text) {
    if (text === null) return;
    $('bannerText').textContent = text;
    $('banner').hidden = false;
    document.body.classList.add('offline');
  }
  function hideBanner() {
    $('banner').hidden = true;
    document.body.classList.remove('offline');
    mark('link');
  }

  function received(data) {
    let m;
    try { m = JSON.parse(data); } catch { return; }
    if (!m || typeof m !== 'object') return;
    if (m.event) { onEvent(m); return; }
    const w = m.id !== undefined ? waiting.get(m.id) : undefined;
    if (w) {
      waiting.delete(m.id);
      clearTimeout(w.timer);
      if (m.result === 'error') w.reject(new ServerError(String(m.error || 'Error'), m.code));
      else w.resolve(m);
    } else if (m.result === 'error') {
      failed(new ServerError(String(m.error || 'Error'), m.code));
    }
  }

  function failed(e) {
    const text = e && e.message ? e.message : String(e);
    if (e instanceof ServerError && TOKEN_CODES.has(e.code)) { askToken(text); return; }
    if (text === 'Connection lost' || text === 'Not connected') return;
    toast(text);
  }

  function askToken(reason) {
    if (askingToken) return;
    askingToken = true;
    clearTimeout(retryTimer); clearInterval(retryTick);
    $('tokenNote').textContent = token
      ? `${reason}. Type the token the server printed when it started.`
      : 'The server asks for its token (printed when it started).';
    $('tokenInput').value = '';
    openSheet('tokenSheet');
    $('tokenInput').focus();
  }

  $('tokenForm').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const t = $('tokenInput').value.trim();
    if (!t) return;
    token = t;
    storeToken(t);
    askingToken = false;
    closeSheet('tokenSheet');
    retryDelay = RETRY_MIN_MS;
    connect();
  });

  $('retryNow').addEventListener('click', () => { retryDelay = RETRY_MIN_MS; connect(); });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') {
      if (!ws && !askingToken) { retryDelay = RETRY_MIN_MS; connect(); }
      schedule();
    }
  });

  // ---- reading the unit ---------------------------------------------------
  async function refreshUnit() {
    const a = await request({ command: 'unit' });
    setUnit(a.unit);
  }
  async function refreshValues() {
    if (!state.unit || !state.unit.linked) return;
    try {
      const a = await request({ command: 'list' });
      for (const c of a.controls || []) {
        const lo = num(c.min), hi = num(c.max);
        if (lo !== undefined && hi !== undefined) state.ranges.set(c.path, { min: lo, max: hi });
        setValue(c.path, c);
      }
    } catch (e) {
      failed(e);
    }
  }
  async function refreshPresets() {
    try {
      const a = await request({ command: 'presets' });
      state.presets.internal = Array.isArray(a.internal) ? a.internal : [];
      state.presets.card = Array.isArray(a.card) ? a.card : [];
      mark('presets');
    } catch (e) {
      failed(e);
    }
  }
  function setValue(path, v) {
    if (typeof path !== 'string') return;
    state.values.set(path, { value: v.value, number: num(v.number), raw: v.raw });
    if (strips.has(channelOf(path))) markPath(path);
  }
  function setUnit(u) {
    if (!u || typeof u !== 'object') return;
    const was = state.unit;
    state.unit = u;
    mark('unit'); mark('link');
    if (!was || channelsKey(was) !== channelsKey(u)) buildStrips(u.channels || []);
    // A unit linked while we are connected: read its values (opened() reads them on connecting).
    if (was && state.online && u.linked && !was.linked) refreshValues();
  }
  const channelsKey = (u) => JSON.stringify((u.channels || []).map((c) => [c.path, c.name]));

  function onEvent(m) {
    switch (m.event) {
      case 'challenge':
        if (typeof m.nonce === 'string' && m.nonce) {
          challenge.nonce = m.nonce;
          if (challenge.waiter) challenge.waiter(m.nonce);
        }
        break;
      case 'change': setValue(m.path, m); break;
      case 'unit': setUnit(m.unit); break;
      case 'presets': refreshPresets(); break;
      case 'meters':
        state.meters = { in: m.in || [], out: m.out || [], limit: m.limit || [] };
        mark('meters');
        break;
      default: break;
    }
  }

  // ---- what the controls take ------------------------------------------------
  // Why the controls take no input now, or null: nothing moves under the
  // finger and nothing is sent while the unit is locked (a set would only be
  // refused) or while the server does not answer (it would be carried out
  // who knows when).
  function blocked() {
    if (state.stale) return 'No answer from the server';
    const lock = state.unit && state.unit.lock;
    if (lock && lock !== 'none') return 'Locked';
    return null;
  }
  // Called once per touch, click or key: says why, once, and tells the
  // caller to leave the control alone.
  function refused() {
    const why = blocked();
    if (why) toast(why);
    return why !== null;
  }

  // A refusal by its code, in words: the command was not carried out and
  // will not be. The server's own text is the fallback for a code not known here.
  const NOT_DONE = {
    locked: 'the unit is locked',
    no_unit: 'no unit linked',
    not_answering: 'the unit does not answer',
    too_late: 'it reached the server too late',
    out_of_range: 'value out of range',
    bad_value: 'the value cannot be taken',
    unknown_path: 'the unit has no such control',
    token_required: 'the server asks for its token',
    wrong_token: 'wrong token',
    internal: 'the server could not carry it out',
  };
  const notDone = (e) => `not done: ${NOT_DONE[e.code] || e.message}`;

  // ---- sending: one set in flight per control, the latest one next ---------
  // A control is marked pending from its set until the answer; then done,
  // not done (refused, with the reason), or unknown (no answer: it may still
  // happen, so it is never called failed).
  const senders = new Map();   // path -> {busy, next}
  function controlOf(path) {
    const strip = strips.get(channelOf(path));
    if (!strip) return null;
    return path.endsWith('/mute') ? strip.muteBtn : strip.fader;
  }
  function showOutcome(path, outcome, why) {
    const el = controlOf(path);
    if (!el) return;
    el.classList.toggle('pending', outcome === 'pending');
    el.dataset.outcome = outcome;
    if (why) el.title = why; else el.removeAttribute('title');
  }
  function sendSet(path, value) {
    let s = senders.get(path);
    if (!s) { s = { busy: false, next: undefined }; senders.set(path, s); }
    if (s.busy) { s.next = value; return; }
    s.busy = true;
    s.next = undefined;
    showOutcome(path, 'pending');
    request({ command: 'set', path, value })
      .then((a) => { showOutcome(path, 'done'); setValue(a.path || path, a); })
      .catch((e) => {
        if (e instanceof ServerError && !TOKEN_CODES.has(e.code)) {
          const why = notDone(e);
          showOutcome(path, 'not-done', why);
          toast(why);
        } else {
          showOutcome(path, 'unknown', e.message);
          failed(e);
        }
        s.next = undefined;
        // Show what the unit really has after a refusal.
        request({ command: 'get', path }).then((a) => setValue(a.path || path, a)).catch(() => {});
      })
      .finally(() => {
        s.busy = false;
        if (s.next !== undefined) {
          const v = s.next;
          s.next = undefined;
          sendSet(path, v);
        } else {
          settle(path);
        }
      });
  }
  const sending = (path) => { const s = senders.get(path); return !!(s && s.busy); };

  // ---- channel strips -----------------------------------------------------
  const strips = new Map();    // channel path -> strip record
  const channelOf = (path) => path.replace(/\/(gain|mute)$/, '');

  function channelTag(path) {
    const [kind, which] = path.split('/');
    if (kind === 'in') return which.toLowerCase() === 'sum' ? 'Σ' : which.toUpperCase();
    return which;
  }

  function buildStrips(channels) {
    strips.clear();
    const ins = $('inputs'), outs = $('outputs');
    ins.textContent = '';
    outs.textContent = '';
    for (const c of channels) {
      if (!c || typeof c.path !== 'string') continue;
      const strip = makeStrip(c);
      (c.path.startsWith('in/') ? ins : outs).appendChild(strip.el);
      strips.set(c.path, strip);
      markPath(`${c.path}/gain`);
      markPath(`${c.path}/mute`);
    }
    mark('meters');
  }

  function makeStrip(c) {
    const isIn = c.path.startsWith('in/');
    const el = document.createElement('section');
    el.className = 'strip';
    el.dataset.path = c.path;
    el.innerHTML = `
      <div class="strip-head">
        <span class="tag ${isIn ? 'in' : 'out'}"></span>
        <span class="ch-name"></span>
        <button type="button" class="value" aria-label="Type a gain"></button>
        <button type="button" class="mute" aria-pressed="false">Mute</button>
      </div>
      <div class="fader" role="slider" tabindex="0" aria-orientation="horizontal">
        <div class="fader-track"><div class="fader-fill"></div><div class="fader-zero"></div></div>
        <div class="fader-thumb"></div>
      </div>
      <div class="meter-row"><div class="meter">${'<i></i>'.repeat(METER_SEGMENTS)}</div><span class="lim">LIM</span></div>`;
    el.querySelector('.tag').textContent = channelTag(c.path);
    el.querySelector('.ch-name').textContent = c.name || c.path;
    const strip = {
      path: c.path, name: c.name || c.path, el,
      fader: el.querySelector('.fader'),
      thumb: el.querySelector('.fader-thumb'),
      fill: el.querySelector('.fader-fill'),
      zero: el.querySelector('.fader-zero'),
      valueBtn: el.querySelector('.value'),
      muteBtn: el.querySelector('.mute'),
      lim: el.querySelector('.lim'),
      meter: el.querySelector('.meter'),
      segments: [...el.querySelectorAll('.meter i')],
      local: undefined,      // the fader's own position while dragging or sending
      dragging: false,
      hasMeter: !/^in\/sum$/i.test(c.path),
    };
    strip.fader.setAttribute('aria-label', `${strip.name} gain`);
    strip.muteBtn.setAttribute('aria-label', `Mute ${strip.name}`);
    if (!strip.hasMeter) strip.meter.classList.add('none');
    if (isIn) strip.lim.remove();
    wireFader(strip);
    strip.muteBtn.addEventListener('click', () => {
      const v = state.values.get(`${c.path}/mute`);
      if (!v || refused()) return;
      sendSet(`${c.path}/mute`, v.number ? 0 : 1);
    });
    strip.valueBtn.addEventListener('click', () => { if (!refused()) askValue(strip); });
    return strip;
  }

  function range(strip) {
    const r = state.ranges.get(`${strip.path}/gain`);
    return r && r.max > r.min ? r : { min: GAIN_MIN, max: GAIN_MAX };
  }
  function shownGain(strip) {
    if (strip.local !== undefined) return strip.local;
    const v = state.values.get(`${strip.path}/gain`);
    return v && v.number !== undefined ? v.number : undefined;
  }
  function moveTo(strip, db) {
    const r = range(strip);
    const v = clamp(roundStep(db), r.min, r.max);
    if (strip.local !== undefined && Math.abs(v - strip.local) < GAIN_STEP / 2) return;
    strip.local = v;
    markPath(`${strip.path}/gain`);
    sendSet(`${strip.path}/gain`, Number(v.toFixed(1)));
  }
  // Once neither a drag nor a send holds it, the fader shows the unit's value.
  function settle(path) {
    const strip = strips.get(channelOf(path));
    if (!strip) return;
    if (path.endsWith('/gain') && !strip.dragging && !sending(path)) strip.local = undefined;
    markPath(path);
  }

  function wireFader(strip) {
    const f = strip.fader;
    let drag = null;
    // A drag moves the fader by how far the finger goes, from wherever it
    // was: a touch alone never makes it jump.
    f.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || drag) return;
      const start = shownGain(strip);
      if (start === undefined) return;
      // A locked or silent fader stays where it is; the finger's later
      // moves find no drag and send nothing.
      e.preventDefault();
      if (refused()) return;
      drag = { id: e.pointerId, x: e.clientX, start, width: f.querySelector('.fader-track').clientWidth || 1 };
      try { f.setPointerCapture(e.pointerId); } catch { /* pointer gone already */ }
      strip.dragging = true;
      strip.local = start;
      f.classList.add('active');
      e.preventDefault();
    });
    f.addEventListener('pointermove', (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      // A lock or a silence that begins mid-drag stops the fader where it is.
      if (blocked()) return;
      const r = range(strip);
      moveTo(strip, drag.start + ((e.clientX - drag.x) / drag.width) * (r.max - r.min));
    });
    const end = (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      drag = null;
      strip.dragging = false;
      f.classList.remove('active');
      settle(`${strip.path}/gain`);
    };
    f.addEventListener('pointerup', end);
    f.addEventListener('pointercancel', end);
    f.addEventListener('lostpointercapture', end);
    f.addEventListener('keydown', (e) => {
      const now = shownGain(strip);
      if (now === undefined) return;
      const r = range(strip);
      const d = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10 }[e.key];
      let target;
      if (d !== undefined) target = now + d * GAIN_STEP;
      else if (e.key === 'Home') target = r.min;
      else if (e.key === 'End') target = r.max;
      else return;
      e.preventDefault();
      if (e.repeat ? blocked() : refused()) return;
      moveTo(strip, target);
      settle(`${strip.path}/gain`);
    });
  }

  function renderControl(path) {
    const strip = strips.get(channelOf(path));
    if (!strip) return;
    if (path.endsWith('/mute')) {
      const v = state.values.get(path);
      const on = !!(v && v.number);
      strip.muteBtn.setAttribute('aria-pressed', String(on));
      strip.muteBtn.textContent = on ? 'Muted' : 'Mute';
      // A silent server: the button takes no taps (its last state stays
      // shown). A lock leaves it tappable, to say why it does not change.
      strip.muteBtn.disabled = !v || state.stale;
      strip.el.classList.toggle('muted', on);
      return;
    }
    const r = range(strip);
    const server = state.values.get(path);
    const db = shownGain(strip);
    const known = db !== undefined;
    const frac = known ? (clamp(db, r.min, r.max) - r.min) / (r.max - r.min) : 0.5;
    const zero = (clamp(0, r.min, r.max) - r.min) / (r.max - r.min);
    strip.thumb.style.left = `${frac * 100}%`;
    strip.zero.style.left = `${zero * 100}%`;
    strip.fill.style.left = `${Math.min(frac, zero) * 100}%`;
    strip.fill.style.width = `${Math.abs(frac - zero) * 100}%`;
    let text = '—';
    if (known) {
      const same = server && server.number !== undefined && Math.abs(server.number - db) < GAIN_STEP / 2;
      text = same && server.value ? String(server.value) : gainText(db);
    }
    strip.valueBtn.textContent = text;
    strip.fader.classList.toggle('unknown', !known);
    strip.fader.setAttribute('aria-valuemin', String(r.min));
    strip.fader.setAttribute('aria-valuemax', String(r.max));
    if (known) strip.fader.setAttribute('aria-valuenow', String(Math.round(db * 10) / 10));
    else strip.fader.removeAttribute('aria-valuenow');
    strip.fader.setAttribute('aria-valuetext', text);
  }

  function renderMeters() {
    const m = state.meters;
    const alive = state.online && !state.stale && state.unit && state.unit.linked && state.unit.answering;
    for (const strip of strips.values()) {
      let level = 0, limit = false;
      const [kind, which] = strip.path.split('/');
      if (kind === 'in') {
        const i = 'abc'.indexOf(which.toLowerCase());
        if (i >= 0) level = m.in[i] || 0;
      } else {
        const i = parseInt(which, 10) - 1;
        level = m.out[i] || 0;
        limit = !!m.limit[i];
      }
      if (!alive) { level = 0; limit = false; }
      level = clamp(Math.round(level), 0, METER_SEGMENTS);
      strip.meter.dataset.level = String(level);
      strip.segments.forEach((seg, i) => seg.classList.toggle('on', i < level));
      strip.lim.classList.toggle('on', limit);
    }
    document.body.classList.toggle('meters-dead', !alive);
  }

  // ---- unit, link and preset ----------------------------------------------
  function renderUnit() {
    const u = state.unit;
    if (!u) return;
    $('unitName').textContent = u.name || 'QSR4800';
    const bits = [];
    if (u.number !== undefined && u.number !== null) bits.push(`Unit ${u.number}`);
    if (typeof u.version === 'number' && u.version > 0) bits.push(`V${Math.floor(u.version / 100)}.${pad2(u.version % 100)}`);
    else if (u.version) bits.push(`V${String(u.version).replace(/^v/i, '')}`);
    $('unitNumber').textContent = bits.join(' · ');
    const lock = $('lockBadge');
    lock.hidden = !u.lock || u.lock === 'none';
    lock.textContent = u.lock === 'global' ? 'Locked' : 'Page lock';
    lock.dataset.lock = u.lock || 'none';
    const p = u.preset;
    if (p && p.preset) {
      $('presetWhere').textContent = `${bankName(p.bank)} ${pad2(p.preset)}`;
      $('presetName').textContent = p.name || '(no name)';
    } else {
      $('presetWhere').textContent = 'Preset';
      $('presetName').textContent = '—';
    }
    $('presetEdited').hidden = !(p && p.edited);
    mark('presets');
  }

  function renderLink() {
    const u = state.unit;
    let s, text;
    if (!state.online) { s = 'offline'; text = 'Offline'; }
    else if (state.stale) { s = 'stale'; text = 'No answer from the server'; }
    else if (!u || !u.linked) { s = 'unlinked'; text = 'No unit linked'; }
    else if (!u.answering) { s = 'silent'; text = 'No response'; }
    else { s = 'linked'; text = 'Linked'; }
    $('linkState').dataset.state = s;
    $('linkText').textContent = text;
    document.body.dataset.link = s;
    mark('meters');
  }

  // ---- preset list ----------------------------------------------------------
  let listBank = 'internal';
  let chosen = null;   // {bank, preset, name}
  let listKey = '';
  // The list is built anew only when the bank's presets change, so a finger
  // on an item or the scroll position is never lost to a refresh.
  function renderPresetList() {
    const list = $('presetList');
    const cur = state.unit && state.unit.preset;
    for (const t of document.querySelectorAll('.tab')) {
      t.setAttribute('aria-selected', String(t.dataset.bank === listBank));
    }
    const items = state.presets[listBank] || [];
    const key = listBank + JSON.stringify(items);
    if (key !== listKey) {
      listKey = key;
      list.textContent = '';
      if (!items.length) {
        const li = document.createElement('li');
        li.className = 'empty';
        li.textContent = listBank === 'card' ? 'No presets on the card' : 'No presets';
        list.appendChild(li);
      }
      for (const p of items) {
        const li = document.createElement('li');
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'preset-item';
        b.dataset.bank = listBank;
        b.dataset.preset = String(p.preset);
        b.innerHTML = '<span class="no"></span><span class="nm"></span><span class="lk"></span>';
        b.querySelector('.no').textContent = pad2(p.preset);
        b.querySelector('.nm').textContent = p.name || '(no name)';
        b.querySelector('.lk').textContent = p.locked ? 'locked' : '';
        const bank = listBank;
        b.addEventListener('click', () => {
          chosen = { bank, preset: p.preset, name: p.name || '' };
          mark('presets');
        });
        li.appendChild(b);
        list.appendChild(li);
      }
    }
    for (const b of list.querySelectorAll('.preset-item')) {
      const n = Number(b.dataset.preset);
      b.classList.toggle('current', !!(cur && cur.bank === listBank && cur.preset === n));
      b.classList.toggle('chosen', !!(chosen && chosen.bank === listBank && chosen.preset === n));
    }
    const rb = $('recallButton');
    rb.disabled = !chosen || !state.online;
    rb.textContent = chosen ? `Recall ${pad2(chosen.preset)} ${chosen.name}`.trim() : 'Recall';
  }
  for (const t of document.querySelectorAll('.tab')) {
    t.addEventListener('click', () => { listBank = t.dataset.bank; mark('presets'); });
  }
  $('presetOpen').addEventListener('click', () => {
    chosen = null;
    const cur = state.unit && state.unit.preset;
    if (cur && (cur.bank === 'internal' || cur.bank === 'card')) listBank = cur.bank;
    renderPresetList();
    openSheet('presetSheet');
    const current = document.querySelector('.preset-item.current');
    if (current) current.scrollIntoView({ block: 'center' });
    refreshPresets();
  });
  $('presetClose').addEventListener('click', () => closeSheet('presetSheet'));
  $('recallButton').addEventListener('click', async () => {
    if (!chosen || refused()) return;
    const c = chosen;
    $('recallButton').disabled = true;
    try {
      const a = await request({ command: 'recall', bank: c.bank, preset: c.preset });
      if (a.preset && typeof a.preset === 'object' && state.unit) {
        state.unit = Object.assign({}, state.unit, { preset: a.preset });
        mark('unit');
      }
      closeSheet('presetSheet');
    } catch (e) {
      failed(e);
    } finally {
      mark('presets');
    }
  });

  // ---- sheets: confirmation, typed value ------------------------------------
  function openSheet(id) { $(id).hidden = false; document.body.classList.add('sheet-open'); }
  function closeSheet(id) {
    $(id).hidden = true;
    if (![...document.querySelectorAll('.sheet')].some((s) => !s.hidden)) document.body.classList.remove('sheet-open');
  }
  let confirmDone = null;
  function confirmAction(text, yes) {
    if (confirmDone) confirmDone(false);
    $('confirmText').textContent = text;
    $('confirmYes').textContent = yes;
    openSheet('confirmSheet');
    return new Promise((resolve) => {
      confirmDone = (ok) => { confirmDone = null; closeSheet('confirmSheet'); resolve(ok); };
    });
  }
  $('confirmYes').addEventListener('click', () => confirmDone && confirmDone(true));
  $('confirmNo').addEventListener('click', () => confirmDone && confirmDone(false));

  async function allOutputs(command, question, yes) {
    if (refused() || !(await confirmAction(question, yes)) || refused()) return;
    try {
      await request({ command });
    } catch (e) {
      if (e instanceof ServerError && !TOKEN_CODES.has(e.code)) toast(notDone(e)); else failed(e);
    }
  }
  $('muteAll').addEventListener('click', () => allOutputs('mute_all', 'Mute all six outputs?', 'Mute all'));
  $('unmuteAll').addEventListener('click', () => allOutputs('unmute_all', 'Unmute all six outputs?', 'Unmute all'));

  let valueStrip = null;
  function askValue(strip) {
    valueStrip = strip;
    const v = state.values.get(`${strip.path}/gain`);
    $('valueTitle').textContent = `${strip.name}: gain`;
    $('valueInput').value = v && v.value ? String(v.value) : '';
    openSheet('valueSheet');
    $('valueInput').focus();
    $('valueInput').select();
  }
  $('valueForm').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const text = $('valueInput').value.trim();
    closeSheet('valueSheet');
    if (valueStrip && text && !refused()) sendSet(`${valueStrip.path}/gain`, text);
    valueStrip = null;
  });
  $('valueCancel').addEventListener('click', () => { closeSheet('valueSheet'); valueStrip = null; });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    if (!$('valueSheet').hidden) { closeSheet('valueSheet'); valueStrip = null; }
    else if (!$('confirmSheet').hidden && confirmDone) confirmDone(false);
    else if (!$('presetSheet').hidden) closeSheet('presetSheet');
  });

  // A test or a curious user can look at what the page holds.
  window.qsrRemote = { state, strips };

  renderLink();
  connect();
})();
