// Web remote: one page on the control server's WebSocket (see
// doc/remote-control.md). Plain script, no build step, nothing fetched from
// elsewhere. A server of one unit shows that unit; a server of several (a
// system) shows a tab for each unit and a "System" tab with its groups.
'use strict';
(() => {
  const GAIN_MIN = -15, GAIN_MAX = 15, GAIN_STEP = 0.1;
  const TRIM_MIN = -60, TRIM_MAX = 20;   // a group's trim
  const ANSWER_TIMEOUT_MS = 5000;
  const OPEN_TIMEOUT_MS = 5000;     // a connection not open by then is tried again
  const CHALLENGE_WAIT_MS = 1500;   // a server with a token sends its challenge at once
  const HEARTBEAT_MS = 1000;        // a cheap request this often, to know the server still answers
  const STALE_MS = 2000;            // this long without any message: the controls go inert
  const RETRY_MIN_MS = 1000, RETRY_MAX_MS = 5000;
  const METER_SEGMENTS = 7;
  const TOAST_MS = 3500;
  const TOKEN_KEY = 'qsr-remote-token';
  const SYSTEM_KEY = '#system';
  // The channels every unit has: the strips are built with these before the
  // first answer, so nothing moves when the unit's own names arrive.
  const DEFAULT_CHANNELS = [
    ...['1', '2', '3', '4', '5', '6'].map((n) => ({ path: `out/${n}`, name: `Output ${n}` })),
    ...['A', 'B', 'C', 'Sum'].map((n) => ({ path: `in/${n}`, name: `Input ${n}` })),
  ];

  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);

  // ---- what the server told us ------------------------------------------
  // One record per unit (a server of one unit has one, without a name), and
  // one for the system's groups, whose controls are `group/NAME/gain|mute`.
  function newRecord(name, key) {
    return {
      name, key,
      unit: null,          // the `unit` answer or event
      sys: null,           // the unit's line of the `system` answer
      values: new Map(),   // path -> {value, number, raw}
      ranges: new Map(),   // path -> {min, max}
      presets: { internal: [], card: [] },
      meters: { in: [], out: [], limit: [] },
      senders: new Map(),  // path -> {busy, next}
    };
  }
  const state = {
    system: false,       // several units (or groups): tabs, and every request names its unit
    units: new Map(),    // key (name in lower case; '' for a server of one unit) -> record
    groups: [],          // [{name, members}] in the server's order
    groupRec: newRecord(null, SYSTEM_KEY),
    shown: null,         // the record shown
    online: false,       // socket open and the first answers in
    stale: false,        // online, but nothing heard for STALE_MS: what is shown may be old
  };
  state.units.set('', newRecord(null, ''));
  state.shown = state.units.get('');
  const isGroups = (rec) => rec === state.groupRec;
  const recordOf = (name) => {
    if (!state.system) return state.units.get('');
    return typeof name === 'string' ? state.units.get(name.toLowerCase()) : undefined;
  };
  // What is known of a unit's link: its `unit` answer, else its system line.
  const infoOf = (rec) => rec.unit || rec.sys || null;
  function linkOf(rec) {
    const u = infoOf(rec);
    if (!u) return 'unknown';
    if (!u.linked) return 'lost';
    if (!u.answering) return 'silent';
    return 'linked';
  }

  // ---- rendering, at most once a frame ------------------------------------
  const dirty = { paths: new Set(), unit: false, presets: false, meters: false, link: false, tabs: false };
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
    if (dirty.tabs) { dirty.tabs = false; renderTabs(); }
    if (dirty.presets) { dirty.presets = false; renderPresetList(); }
    for (const path of dirty.paths) renderControl(path);
    dirty.paths.clear();
    if (dirty.meters) { dirty.meters = false; renderMeters(); }
  }
  function markPath(path) { dirty.paths.add(path); schedule(); }
  function mark(what) { dirty[what] = true; schedule(); }
  function markAllPaths() {
    for (const s of strips.values()) { markPath(`${s.path}/gain`); markPath(`${s.path}/mute`); }
  }

  // ---- small helpers ------------------------------------------------------
  function storedToken() {
    try { return sessionStorage.getItem(TOKEN_KEY) || ''; } catch { return ''; }
  }
  function storeToken(t) {
    try { sessionStorage.setItem(TOKEN_KEY, t); } catch { /* private mode: keep it in memory */ }
  }
  function num(x) {
    if (typeof x === 'number') return x;
    if (typeof x === 'boolean') return x ? 1 : 0;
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
  // The connection (reconnecting, the login by challenge, the clock and the
  // time each change was sent, the heartbeat, requests and their answers)
  // is control-client.js, shared with the show-control module. A refusal by
  // the server (ServerError) carries its text, shown, and its code (stable,
  // listed in the protocol document), which decides what the page does.
  const { ControlConnection, ServerError, TOKEN_CODES } = window.QsrControlClient;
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
  let retryTick = null, retryAt = 0;
  let askingToken = false;

  function serverAddress() {
    // ?server=HOST:PORT lets the page be opened from elsewhere while developing.
    const host = params.get('server') || location.host;
    const secure = location.protocol === 'https:';
    return `${secure ? 'wss' : 'ws'}://${host}/`;
  }

  // The answer to a challenge: HMAC-SHA256 keyed with the token (UTF-8),
  // of the nonce's text, in lowercase hex. A page served over plain http to
  // a LAN address has no WebCrypto: vendor/sha256.min.js computes it.
  function challengeAnswer(key, nonce) {
    if (typeof window.sha256 !== 'function' || typeof window.sha256.hmac !== 'function') {
      throw new Error('The page is missing vendor/sha256.min.js: cannot log in');
    }
    return window.sha256.hmac(key, nonce);
  }

  // Every second a question, to know the server still answers: the page's
  // clock or, to a server without deadlines, the system or the unit (taken
  // as news). After STALE_MS without any message the controls go inert and
  // the meters grey, as what they show may be old; no answer at all within
  // ANSWER_TIMEOUT_MS means the link is gone.
  const conn = new ControlConnection({
    options: {
      requestTimeoutMs: ANSWER_TIMEOUT_MS,
      openTimeoutMs: OPEN_TIMEOUT_MS,
      challengeWaitMs: CHALLENGE_WAIT_MS,
      heartbeatMs: HEARTBEAT_MS,
      staleMs: STALE_MS,
      retryMinMs: RETRY_MIN_MS,
      retryMaxMs: RETRY_MAX_MS,
    },
    url: serverAddress,
    openSocket: (url) => new WebSocket(url),
    hmac: challengeAnswer,
    token: () => token,
    setup: opened,
    heartbeat,
    on: {
      connecting() {
        clearInterval(retryTick); retryTick = null;
        showBanner(infoOf(state.shown) || state.system ? 'Connecting…' : null);
      },
      ready: online,
      closed: lost,
      stale: setStale,
      event: onEvent,
      unanswered: failed,
      setupFailed: failed,
      // Without a token known, the server's challenge (if any) is met by the
      // token_required refusal of the first request, which asks for it.
      loginRefused(e) { askToken(e.message); return 'wait'; },
    },
  });
  const request = (msg) => conn.request(msg);

  async function heartbeat() {
    if (state.system) { setSystem(await request({ command: 'system' })); return; }
    const a = await request({ command: 'unit' });
    setUnit(state.units.get(''), a.unit);
  }
  function setStale(on) {
    state.stale = on;
    document.body.classList.toggle('stale', on);
    markAllPaths();
    mark('link');
  }

  // A request about one unit: on a system it names the unit.
  function unitRequest(rec, msg) {
    return request(state.system && rec.name && !isGroups(rec) ? Object.assign({ unit: rec.name }, msg) : msg);
  }

  // A question that an older server may not know: its refusal means "no",
  // but a refusal for want of the token is passed on.
  async function optional(msg) {
    try {
      return await request(msg);
    } catch (e) {
      if (e instanceof ServerError && !TOKEN_CODES.has(e.code)) return null;
      throw e;
    }
  }

  // Logged in and the clock sent: what the page shows first.
  async function opened() {
    // Subscribe before reading, so nothing changed in between is missed.
    await request({ command: 'subscribe', meters: true });
    setSystem(await optional({ command: 'system' }));
    // A single unit is known before the page says it is online, so that
    // the link shows "Linked" at once, not "No unit linked" first.
    if (!state.system) await refreshUnit(state.units.get(''));
  }
  async function online() {
    state.online = true;
    hideBanner();
    if (unconfirmed.length) showUnconfirmed(true);
    try {
      if (state.system) {
        // Each unit in turn: a unit that is lost answers with its state only.
        for (const rec of state.units.values()) await loadUnit(rec);
      } else {
        const rec = state.units.get('');
        await Promise.all([refreshValues(rec), refreshPresets(rec)]);
      }
    } catch (e) {
      failed(e);
    }
  }
  async function loadUnit(rec) {
    try {
      await refreshUnit(rec);
    } catch (e) {
      if (!(e instanceof ServerError) || TOKEN_CODES.has(e.code)) throw e;
      rec.unread = true;   // read when an event says it is linked
    }
    await Promise.all([refreshValues(rec), refreshPresets(rec)]);
  }

  function lost({ wasReady, retryInMs }) {
    const wasOnline = state.online || wasReady;
    state.online = false;
    if (state.stale) setStale(false);
    for (const rec of [...state.units.values(), state.groupRec]) {
      for (const s of rec.senders.values()) { s.busy = false; s.next = undefined; }
    }
    mark('link'); mark('tabs');
    clearInterval(retryTick); retryTick = null;
    if (retryInMs === null) return;   // asking for the token, or connecting anew at once
    retryAt = Date.now() + retryInMs;
    updateRetryText(wasOnline);
    retryTick = setInterval(() => updateRetryText(wasOnline), 250);
  }

  function updateRetryText(wasOnline) {
    const s = Math.max(1, Math.ceil((retryAt - Date.now()) / 1000));
    const what = wasOnline || infoOf(state.shown) || state.system ? 'Connection lost.' : 'Cannot reach the server.';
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

  function failed(e) {
    const text = e && e.message ? e.message : String(e);
    if (e instanceof ServerError && TOKEN_CODES.has(e.code)) { askToken(text); return; }
    // Not sent, or sent on a connection that is gone: the banner says so.
    if (e && (e.notSent || e.lost)) return;
    toast(text);
  }

  function askToken(reason) {
    if (askingToken) return;
    askingToken = true;
    clearInterval(retryTick); retryTick = null;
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
    conn.reconnectNow();
  });

  $('retryNow').addEventListener('click', () => conn.reconnectNow());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') {
      if (!conn.active && !askingToken) conn.reconnectNow();
      schedule();
    }
  });

  // ---- one unit or a system -------------------------------------------------
  // Takes the `system` answer (null from a server that does not know it).
  // Several units, or any group, make a system; one unit is shown as a
  // server of one unit is, whatever its name.
  function setSystem(a) {
    const units = a && Array.isArray(a.units) ? a.units.filter((u) => u && typeof u.name === 'string' && u.name) : [];
    const groups = a && Array.isArray(a.groups) ? a.groups.filter((g) => g && typeof g.name === 'string' && g.name) : [];
    const system = units.length > 1 || groups.length > 0;
    const key = JSON.stringify([units.map((u) => u.name), groups.map((g) => [g.name, g.members])]);
    if (system !== state.system || (system && key !== setSystem.key)) {
      setSystem.key = key;
      state.system = system;
      const old = state.units;
      state.units = new Map();
      if (!system) state.units.set('', old.get('') || newRecord(null, ''));
      for (const u of system ? units : []) {
        const k = u.name.toLowerCase();
        state.units.set(k, old.get(k) || newRecord(u.name, k));
      }
      state.groups = groups.map((g) => ({ name: g.name, members: Array.isArray(g.members) ? g.members.map(String) : [] }));
      document.body.classList.toggle('system', system);
      $('unitTabs').hidden = !system;
      buildTabs();
      const keep = state.shown && (isGroups(state.shown) ? system : state.units.get(state.shown.key));
      show(keep ? state.shown : (system ? state.groupRec : state.units.get('')));
    }
    for (const u of system ? units : []) {
      const rec = state.units.get(u.name.toLowerCase());
      rec.sys = u;
      // The system's line is newer than a unit answer it contradicts.
      if (rec.unit) rec.unit = Object.assign({}, rec.unit, pick(u, ['linked', 'answering', 'lock']));
    }
    for (const g of system ? groups : []) setGroup(g);
    mark('tabs'); mark('link'); mark('unit'); mark('meters');
    markAllPaths();
  }
  function pick(o, keys) {
    const r = {};
    for (const k of keys) if (o[k] !== undefined) r[k] = o[k];
    return r;
  }
  // A group's state (`system` answer, event or `get` answer) as the values of
  // its two controls.
  function setGroup(g) {
    const rec = state.groupRec;
    const name = g.name || g.group;
    if (typeof name !== 'string') return;
    const known = state.groups.find((x) => x.name.toLowerCase() === name.toLowerCase());
    if (!known) return;
    if (g.mute !== undefined) setValue(rec, `group/${known.name}/mute`, { number: g.mute ? 1 : 0, value: g.mute ? 'On' : 'Off' });
    const trim = num(g.trim);
    if (trim !== undefined) setValue(rec, `group/${known.name}/gain`, { number: trim, value: gainText(trim) });
  }

  // Shows a unit's record or the system's groups.
  function show(rec) {
    // The strips may be kept for the next unit: nothing of the last one's
    // drags and sends stays on them (its answers still reach its record).
    for (const s of strips.values()) {
      s.local = undefined;
      s.dragging = false;
      for (const el of [s.fader, s.muteBtn]) { el.classList.remove('pending', 'active'); delete el.dataset.outcome; el.removeAttribute('title'); }
    }
    state.shown = rec;
    const groups = isGroups(rec);
    $('unitView').hidden = groups;
    $('systemView').hidden = !groups;
    if (groups) buildGroupStrips();
    else buildStrips(rec, (rec.unit && rec.unit.channels) || DEFAULT_CHANNELS);
    mark('unit'); mark('link'); mark('tabs'); mark('presets'); mark('meters');
  }

  // ---- reading a unit -----------------------------------------------------
  async function refreshUnit(rec) {
    const a = await unitRequest(rec, { command: 'unit' });
    setUnit(rec, a.unit);
  }
  async function refreshValues(rec) {
    if (!rec.unit || !rec.unit.linked) return;
    try {
      const a = await unitRequest(rec, { command: 'list' });
      for (const c of a.controls || []) {
        const lo = num(c.min), hi = num(c.max);
        if (lo !== undefined && hi !== undefined) rec.ranges.set(c.path, { min: lo, max: hi });
        setValue(rec, c.path, c);
      }
    } catch (e) {
      failed(e);
    }
  }
  async function refreshPresets(rec) {
    if (state.system && !(rec.unit && rec.unit.linked)) return;
    try {
      const a = await unitRequest(rec, { command: 'presets' });
      rec.presets.internal = Array.isArray(a.internal) ? a.internal : [];
      rec.presets.card = Array.isArray(a.card) ? a.card : [];
      if (rec === state.shown) mark('presets');
    } catch (e) {
      failed(e);
    }
  }
  function setValue(rec, path, v) {
    if (typeof path !== 'string') return;
    rec.values.set(path, { value: v.value, number: num(v.number), raw: v.raw });
    if (rec === state.shown && strips.has(channelOf(path))) markPath(path);
  }
  function setUnit(rec, u) {
    if (!rec || !u || typeof u !== 'object') return;
    const was = rec.unit;
    rec.unit = u;
    if (rec.sys) rec.sys = Object.assign({}, rec.sys, pick(u, ['linked', 'answering', 'lock']));
    mark('tabs'); mark('link');   // the System view counts the units linked
    if (rec === state.shown) {
      mark('unit');
      if (channelsKey(was || { channels: DEFAULT_CHANNELS }) !== channelsKey(u)) buildStrips(rec, u.channels || []);
      markAllPaths();
    }
    // A unit linked while we are connected: read its values (opened() reads them on connecting).
    if (state.online && u.linked && (was ? !was.linked : rec.unread)) {
      rec.unread = false;
      refreshValues(rec); refreshPresets(rec);
    }
  }
  const channelsKey = (u) => JSON.stringify((u.channels || []).map((c) => [c.path, c.name]));

  function onEvent(m) {
    if (m.event === 'group') { setGroup(m); return; }
    // Everything else is about one unit: on a system, the one it names. The
    // `unit` event's `unit` is the unit's description, which holds its name.
    const rec = recordOf(m.unit && typeof m.unit === 'object' ? m.unit.unit : m.unit);
    if (!rec) return;
    switch (m.event) {
      case 'change': setValue(rec, m.path, m); break;
      case 'unit': setUnit(rec, m.unit); break;
      case 'presets': refreshPresets(rec); break;
      case 'meters':
        rec.meters = { in: m.in || [], out: m.out || [], limit: m.limit || [] };
        if (rec === state.shown) mark('meters');
        break;
      default: break;
    }
  }

  // ---- what the controls take ------------------------------------------------
  // Why the controls of a record take no input now, or null: nothing moves
  // under the finger and nothing is sent while the unit is locked (a set would
  // only be refused), lost or silent (it would be refused at once), or while
  // the server does not answer (it would be carried out who knows when).
  function blocked(rec) {
    if (state.stale) return 'No answer from the server';
    if (isGroups(rec)) return null;
    const link = linkOf(rec);
    if (link === 'lost' || link === 'silent') return inertText(rec);
    const lock = infoOf(rec) && infoOf(rec).lock;
    if (lock && lock !== 'none') return 'Locked';
    return null;
  }
  function isLocked(rec) {
    const lock = !isGroups(rec) && infoOf(rec) && infoOf(rec).lock;
    return !!lock && lock !== 'none';
  }
  // Called once per touch, click or key: says why, once, and tells the
  // caller to leave the control alone. A unit that is lost or silent says so
  // in its notice above the controls, not once more for every touch.
  function refused(rec) {
    const why = blocked(rec);
    if (why && why !== inertText(rec)) toast(why);
    return why !== null;
  }
  // The notice of a unit whose controls take nothing, or null.
  function inertText(rec) {
    if (isGroups(rec) || !infoOf(rec)) return null;
    const link = linkOf(rec);
    if (link !== 'lost' && link !== 'silent') return null;
    const who = state.system ? rec.name : 'The unit';
    if (link === 'lost') return state.system ? `${who} is lost: its controls take nothing until it is linked again` : 'No unit linked: the controls take nothing until a unit is linked';
    return `${who} does not answer: its controls take nothing until it answers again`;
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
    unknown_unit: 'the server has no such unit',
    token_required: 'the server asks for its token',
    wrong_token: 'wrong token',
    internal: 'the server could not carry it out',
  };
  const notDone = (e, range) => `not done: ${NOT_DONE[e.code] || e.message}${e.code === 'out_of_range' && range ? ` (${range})` : ''}`;
  // A range as the refusal names it: "−15 … 15 dB".
  const numText = (n) => String(Math.round(n * 10) / 10).replace('-', '\u2212');
  const rangeText = (r, unit) => (r ? `${numText(r.min)} \u2026 ${numText(r.max)}${unit ? ` ${unit}` : ''}` : '');
  // The range of a control whose set was refused as out of range: a gain's
  // (or a trim's) as the page knows it, else what the server's text says.
  function refusedRange(rec, path, e) {
    if (path.endsWith('/gain')) {
      const r = isGroups(rec) ? { min: TRIM_MIN, max: TRIM_MAX } : rec.ranges.get(path);
      if (r) return rangeText(r, 'dB');
    }
    const m = /\(([^()]*\d[^()]*)\)\s*$/.exec(e.message || '');
    return m ? m[1].replace(/\s*\.\.\s*/, ' \u2026 ') : '';
  }

  // ---- commands whose answer never came ------------------------------------
  // Such a command may have been carried out, or may still be: its control
  // shows "unknown", and the notice at the top says which and why, visibly
  // and until dismissed; after the page reconnects it says that they were
  // not confirmed (what the page then shows is what the unit holds).
  const unconfirmed = [];   // {what, why}
  function unknownOutcome(what, e) {
    const why = e && e.message ? e.message : String(e);
    if (e && e.notSent) return;   // never sent
    const old = unconfirmed.findIndex((u) => u.what === what);
    if (old >= 0) unconfirmed.splice(old, 1);
    unconfirmed.push({ what, why });
    showUnconfirmed(false);
  }
  function showUnconfirmed(reconnected) {
    const n = $('unconfirmedNotice');
    n.hidden = !unconfirmed.length;
    if (!unconfirmed.length) return;
    const list = unconfirmed.map((u) => u.what).join(', ');
    $('unconfirmedText').textContent = reconnected
      ? `Not confirmed: ${list}. The answer was lost with the connection; it may or may not have been done. The page now shows what the unit holds.`
      : `Unknown: ${list} (${[...new Set(unconfirmed.map((u) => u.why.replace(/\.$/, '')))].join('; ')}). It may or may not have been done.`;
  }
  // A control that got its answer is no longer in doubt.
  function confirmed(what) {
    const i = unconfirmed.findIndex((u) => u.what === what);
    if (i < 0) return;
    unconfirmed.splice(i, 1);
    showUnconfirmed(false);
  }
  $('unconfirmedOk').addEventListener('click', () => { unconfirmed.length = 0; showUnconfirmed(false); });

  // ---- sending: one set in flight per control, the latest one next ---------
  // A control is marked pending from its set until the answer; then done,
  // not done (refused, with the reason), or unknown (no answer: it may still
  // happen, so it is never called failed).
  function controlOf(rec, path) {
    if (rec !== state.shown) return null;
    const strip = strips.get(channelOf(path));
    if (!strip) return null;
    return path.endsWith('/mute') ? strip.muteBtn : strip.fader;
  }
  function showOutcome(rec, path, outcome, why) {
    const el = controlOf(rec, path);
    if (!el) return;
    el.classList.toggle('pending', outcome === 'pending');
    el.dataset.outcome = outcome;
    if (why) el.title = why; else el.removeAttribute('title');
  }
  // A group's answer carries what each member did, not the value: the value
  // sent stands until the group's event.
  function answerValue(rec, path, a, sent) {
    if (isGroups(rec)) {
      const g = state.groups.find((x) => path === `group/${x.name}/mute` || path === `group/${x.name}/gain`);
      if (a.number === undefined && typeof sent === 'number') {
        const n = path.endsWith('/mute') ? (sent ? 1 : 0) : sent;
        return { number: n, value: path.endsWith('/mute') ? (n ? 'On' : 'Off') : gainText(n) };
      }
      if (a.number === undefined && g) {
        if (a.mute !== undefined && path.endsWith('/mute')) return { number: a.mute ? 1 : 0, value: a.mute ? 'On' : 'Off' };
        if (a.trim !== undefined && path.endsWith('/gain')) return { number: num(a.trim), value: gainText(num(a.trim)) };
      }
    }
    return a.number === undefined ? null : a;
  }
  function sendSet(rec, path, value) {
    let s = rec.senders.get(path);
    if (!s) { s = { busy: false, next: undefined }; rec.senders.set(path, s); }
    if (s.busy) { s.next = value; return; }
    s.busy = true;
    s.next = undefined;
    showOutcome(rec, path, 'pending');
    unitRequest(rec, { command: 'set', path, value })
      .then((a) => {
        showOutcome(rec, path, 'done');
        confirmed(controlName(rec, path));
        const v = answerValue(rec, path, a, value);
        if (v) setValue(rec, a.path || path, v);
        if (Array.isArray(a.limited) && a.limited.length) toast(`${groupName(path)}: limited: ${a.limited.map(memberText).join(', ')}`);
      })
      .catch((e) => {
        if (e instanceof ServerError && !TOKEN_CODES.has(e.code)) {
          const why = notDone(e, refusedRange(rec, path, e));
          showOutcome(rec, path, 'not-done', why);
          toast(isGroups(rec) ? `${groupName(path)}: ${why}` : why);
          confirmed(controlName(rec, path));
        } else {
          showOutcome(rec, path, 'unknown', e.message);
          if (!TOKEN_CODES.has(e.code)) unknownOutcome(controlName(rec, path), e);
          failed(e);
        }
        s.next = undefined;
        // Show what the unit really has after a refusal.
        unitRequest(rec, { command: 'get', path }).then((a) => {
          const v = answerValue(rec, path, a);
          if (v) setValue(rec, a.path || path, v);
        }).catch(() => {});
      })
      .finally(() => {
        s.busy = false;
        if (s.next !== undefined) {
          const v = s.next;
          s.next = undefined;
          sendSet(rec, path, v);
        } else {
          settle(rec, path);
        }
      });
  }
  // A control as the notice names it: "Out 1 gain", "Mute Left: Out 2".
  function controlName(rec, path) {
    const strip = rec === state.shown ? strips.get(channelOf(path)) : null;
    const ch = channelOf(path);
    const label = strip ? strip.label : (isGroups(rec) ? ch.replace(/^group\//, '') : labelOf(rec, ch));
    return path.endsWith('/mute') ? `Mute ${label}` : `${label} ${isGroups(rec) ? 'trim' : 'gain'}`;
  }
  const sending = (rec, path) => { const s = rec.senders.get(path); return !!(s && s.busy); };
  const groupName = (path) => path.split('/')[1];
  const memberText = (m) => (m && typeof m === 'object' ? [m.unit, m.path].filter(Boolean).join('/') : String(m));

  // ---- channel strips -----------------------------------------------------
  // The strips of the record shown: a unit's channels, or the system's groups.
  const strips = new Map();    // channel path (or group/NAME) -> strip record
  const channelOf = (path) => path.replace(/\/(gain|mute)$/, '');

  function channelTag(path) {
    const [kind, which] = path.split('/');
    if (kind === 'in') return which.toLowerCase() === 'sum' ? 'Σ' : which.toUpperCase();
    return which;
  }
  // What a control is called: its channel, and on a system its unit.
  const labelOf = (rec, name) => (state.system && rec.name && !isGroups(rec) ? `${rec.name}: ${name}` : name);

  // The strips are built once for a list of channels; new names of the same
  // channels are written into them, so nothing is rebuilt and nothing moves.
  function buildStrips(rec, channels) {
    const list = channels.filter((c) => c && typeof c.path === 'string');
    const ins = $('inputs'), outs = $('outputs');
    const same = buildStrips.owner === 'unit' && list.length === strips.size && list.every((c) => strips.has(c.path));
    if (!same) {
      strips.clear();
      ins.textContent = '';
      outs.textContent = '';
      for (const c of list) {
        const strip = makeStrip(c);
        (c.path.startsWith('in/') ? ins : outs).appendChild(strip.el);
        strips.set(c.path, strip);
      }
      buildStrips.owner = 'unit';
    }
    for (const c of list) nameStrip(rec, strips.get(c.path), c.name || c.path);
    markAllPaths();
    mark('meters');
  }
  function nameStrip(rec, strip, name) {
    strip.name = name;
    strip.label = labelOf(rec, name);
    // The unit is named once, above its strips, and in every control's label.
    strip.el.querySelector('.ch-name').textContent = name;
    strip.fader.setAttribute('aria-label', `${strip.label} ${isGroups(rec) ? 'trim' : 'gain'}`);
    strip.muteBtn.setAttribute('aria-label', `Mute ${strip.label}`);
    strip.lim.setAttribute('aria-label', `${strip.label} limiter`);
  }

  function makeStrip(c, group) {
    const isIn = c.path.startsWith('in/');
    const el = document.createElement('section');
    el.className = group ? 'strip group' : 'strip';
    el.dataset.path = c.path;
    el.innerHTML = `
      <div class="strip-head">
        <span class="tag ${group ? 'grp' : isIn ? 'in' : 'out'}"></span>
        <span class="ch-name"></span>
        <button type="button" class="value"></button>
        <button type="button" class="mute" aria-pressed="false">Mute</button>
      </div>
      <div class="fader" role="slider" tabindex="0" aria-orientation="horizontal">
        <div class="fader-track"><div class="fader-fill"></div><div class="fader-zero"></div></div>
        <div class="fader-thumb"></div>
      </div>
      <div class="meter-row"><div class="meter">${'<i></i>'.repeat(METER_SEGMENTS)}</div><span class="lim">LIM</span></div>`;
    el.querySelector('.tag').textContent = group ? 'G' : channelTag(c.path);
    const strip = {
      path: c.path, name: c.name || c.path, label: c.name || c.path, el, group: !!group,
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
      hasMeter: !group && !/^in\/sum$/i.test(c.path),
    };
    if (!strip.hasMeter) strip.meter.classList.add('none');
    if (isIn || group) strip.lim.remove();
    if (group) {
      el.querySelector('.meter-row').remove();
      const foot = document.createElement('div');
      foot.className = 'group-foot';
      foot.innerHTML = '<span class="members"></span><button type="button" class="recall">Recall…</button>';
      foot.querySelector('.members').textContent = group.members.join(', ');
      const recall = foot.querySelector('.recall');
      recall.setAttribute('aria-label', `Recall a preset on ${group.name}`);
      recall.addEventListener('click', () => { if (!refused(state.groupRec)) askRecall(group, recall); });
      el.appendChild(foot);
    }
    wireFader(strip);
    strip.muteBtn.addEventListener('click', () => {
      const rec = state.shown;
      const v = rec.values.get(`${c.path}/mute`);
      if (!v || refused(rec)) return;
      sendSet(rec, `${c.path}/mute`, v.number ? 0 : 1);
    });
    strip.valueBtn.addEventListener('click', () => { if (!refused(state.shown)) askValue(strip); });
    return strip;
  }

  function buildGroupStrips() {
    strips.clear();
    buildStrips.owner = 'groups';
    const box = $('groups');
    box.textContent = '';
    for (const g of state.groups) {
      const path = `group/${g.name}`;
      const strip = makeStrip({ path, name: g.name }, g);
      strip.range = { min: TRIM_MIN, max: TRIM_MAX };
      nameStrip(state.groupRec, strip, g.name);
      box.appendChild(strip.el);
      strips.set(path, strip);
    }
    $('noGroups').hidden = state.groups.length > 0;
    markAllPaths();
  }

  function range(strip) {
    if (strip.range) return strip.range;
    const r = state.shown.ranges.get(`${strip.path}/gain`);
    return r && r.max > r.min ? r : { min: GAIN_MIN, max: GAIN_MAX };
  }
  function shownGain(strip) {
    if (strip.local !== undefined) return strip.local;
    const v = state.shown.values.get(`${strip.path}/gain`);
    return v && v.number !== undefined ? v.number : undefined;
  }
  function moveTo(strip, db) {
    const r = range(strip);
    const v = clamp(roundStep(db), r.min, r.max);
    if (strip.local !== undefined && Math.abs(v - strip.local) < GAIN_STEP / 2) return;
    strip.local = v;
    markPath(`${strip.path}/gain`);
    sendSet(state.shown, `${strip.path}/gain`, Number(v.toFixed(1)));
  }
  // Once neither a drag nor a send holds it, the fader shows the unit's value.
  function settle(rec, path) {
    if (rec !== state.shown) return;
    const strip = strips.get(channelOf(path));
    if (!strip) return;
    if (path.endsWith('/gain') && !strip.dragging && !sending(rec, path)) strip.local = undefined;
    markPath(path);
  }

  // A finger on a fader may only be scrolling the page: the fader takes it
  // once it has gone DRAG_DEAD_PX sideways and clearly more sideways than
  // up or down; a finger that goes up or down first is left to the page's
  // scroll for the rest of its touch.
  const DRAG_DEAD_PX = 10;
  const DRAG_SIDEWAYS = 2;   // sideways at least twice as far as up or down
  function wireFader(strip) {
    const f = strip.fader;
    let drag = null;    // {id, x, start, width}: the fader follows this finger
    let touch = null;   // {id, x, y}: a finger down, not yet taken as a drag
    // A drag moves the fader by how far the finger goes from where the drag
    // began, from wherever it was: a touch alone never makes it jump.
    f.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || drag || touch) return;
      if (shownGain(strip) === undefined) return;
      touch = { id: e.pointerId, x: e.clientX, y: e.clientY };
      // Captured now: taken later, mid-move, the capture is lost at once.
      try { f.setPointerCapture(e.pointerId); } catch { /* pointer gone already */ }
      // A mouse has no page to scroll under it: it drags at once.
      if (e.pointerType === 'mouse') { e.preventDefault(); begin(e); }
    });
    // The finger is a drag from here on, unless the unit takes nothing now.
    function begin(e) {
      const start = shownGain(strip);
      touch = null;
      // A locked or silent fader stays where it is; the finger's later
      // moves find no drag and send nothing.
      if (start === undefined || refused(state.shown)) return;
      drag = { id: e.pointerId, x: e.clientX, start, width: f.querySelector('.fader-track').clientWidth || 1 };
      strip.dragging = true;
      strip.local = start;
      f.classList.add('active');
    }
    f.addEventListener('pointermove', (e) => {
      if (touch && e.pointerId === touch.id) {
        const dx = Math.abs(e.clientX - touch.x), dy = Math.abs(e.clientY - touch.y);
        if (dy >= DRAG_DEAD_PX && dy * DRAG_SIDEWAYS > dx) { touch = null; return; }   // the page's scroll
        if (dx >= DRAG_DEAD_PX && dx >= dy * DRAG_SIDEWAYS) begin(e);
        return;
      }
      if (!drag || e.pointerId !== drag.id) return;
      e.preventDefault();
      // A lock or a silence that begins mid-drag stops the fader where it is.
      if (blocked(state.shown)) return;
      const r = range(strip);
      moveTo(strip, drag.start + ((e.clientX - drag.x) / drag.width) * (r.max - r.min));
    });
    const end = (e) => {
      if (touch && e.pointerId === touch.id) touch = null;
      if (!drag || e.pointerId !== drag.id) return;
      drag = null;
      strip.dragging = false;
      f.classList.remove('active');
      settle(state.shown, `${strip.path}/gain`);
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
      if (e.repeat ? blocked(state.shown) : refused(state.shown)) return;
      moveTo(strip, target);
      settle(state.shown, `${strip.path}/gain`);
    });
  }

  function renderControl(path) {
    const strip = strips.get(channelOf(path));
    if (!strip) return;
    const rec = state.shown;
    const inert = !!inertText(rec);
    // A locked unit's controls look locked; they still take a tap, to say why.
    const locked = isLocked(rec);
    for (const el of [strip.muteBtn, strip.valueBtn]) {
      if (locked) el.setAttribute('aria-disabled', 'true'); else el.removeAttribute('aria-disabled');
    }
    if (path.endsWith('/mute')) {
      const v = rec.values.get(path);
      const on = !!(v && v.number);
      strip.muteBtn.setAttribute('aria-pressed', String(on));
      strip.muteBtn.textContent = on ? 'Muted' : 'Mute';
      // A silent server or unit: the button takes no taps (its last state
      // stays shown). A lock leaves it tappable, to say why it does not change.
      strip.muteBtn.disabled = !v || state.stale || inert;
      strip.el.classList.toggle('muted', on);
      return;
    }
    const r = range(strip);
    const server = rec.values.get(path);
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
    strip.valueBtn.disabled = inert;
    strip.valueBtn.setAttribute('aria-label', `${strip.label} ${strip.group ? 'trim' : 'gain'} ${text}: type a value`);
    strip.fader.classList.toggle('unknown', !known);
    strip.fader.setAttribute('aria-valuemin', String(r.min));
    strip.fader.setAttribute('aria-valuemax', String(r.max));
    if (known) strip.fader.setAttribute('aria-valuenow', String(Math.round(db * 10) / 10));
    else strip.fader.removeAttribute('aria-valuenow');
    strip.fader.setAttribute('aria-valuetext', text);
    if (inert || locked) strip.fader.setAttribute('aria-disabled', 'true'); else strip.fader.removeAttribute('aria-disabled');
  }

  function renderMeters() {
    const rec = state.shown;
    if (isGroups(rec)) return;
    const m = rec.meters;
    const u = infoOf(rec);
    const alive = state.online && !state.stale && u && u.linked && u.answering;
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
    const rec = state.shown;
    if (isGroups(rec)) {
      $('unitName').textContent = 'System';
      $('unitName').removeAttribute('title');
      const n = state.units.size;
      $('unitNumber').textContent = `${n} units · ${state.groups.length} ${state.groups.length === 1 ? 'group' : 'groups'}`;
      $('lockBadge').hidden = true;
      return;
    }
    const u = infoOf(rec);
    if (!u) return;
    if (state.system) fitName($('unitName'), rec.name);
    else $('unitName').textContent = u.name || 'QSR4800';
    $('unitName').title = state.system ? rec.name : $('unitName').textContent;   // cut short when long
    const bits = [];
    if (u.number !== undefined && u.number !== null) bits.push(`Unit ${u.number}`);
    if (typeof u.version === 'number' && u.version > 0) bits.push(`V${Math.floor(u.version / 100)}.${pad2(u.version % 100)}`);
    else if (u.version) bits.push(`V${String(u.version).replace(/^v/i, '')}`);
    $('unitNumber').textContent = bits.join(' · ');
    const lock = $('lockBadge');
    lock.hidden = !u.lock || u.lock === 'none';
    lock.textContent = u.lock === 'global' ? 'Locked' : 'Page lock';
    lock.dataset.lock = u.lock || 'none';
    const p = rec.unit && rec.unit.preset;
    if (p && p.preset) {
      $('presetWhere').textContent = `${bankName(p.bank)} ${pad2(p.preset)}`;
      $('presetName').textContent = p.name || '(no name)';
    } else {
      $('presetWhere').textContent = 'Preset';
      $('presetName').textContent = '—';
    }
    $('presetEdited').hidden = !(p && p.edited);
    const who = state.system ? ` of ${rec.name}` : '';
    $('muteAll').textContent = `Mute all${who}`;
    $('unmuteAll').textContent = `Unmute all${who}`;
    $('outputsTitle').textContent = `Outputs${who}`;
    $('inputsTitle').textContent = `Inputs${who}`;
    mark('presets');
  }

  const LINK_TEXT = { linked: 'Linked', silent: 'Not answering', lost: 'Lost', unknown: '…' };
  function renderLink() {
    const rec = state.shown;
    let s, text;
    if (!state.online) { s = 'offline'; text = 'Offline'; }
    else if (state.stale) { s = 'stale'; text = 'No answer from the server'; }
    else if (isGroups(rec)) {
      const all = [...state.units.values()];
      const up = all.filter((r) => linkOf(r) === 'linked').length;
      s = up === all.length ? 'linked' : 'silent';
      text = up === all.length ? 'All linked' : `${up} of ${all.length} linked`;
    } else {
      // A unit of a system is named as its tab names it.
      const u = infoOf(rec);
      if (!u || !u.linked) { s = 'unlinked'; text = state.system ? 'Lost' : 'No unit linked'; }
      else if (!u.answering) { s = 'silent'; text = state.system ? 'Not answering' : 'No response'; }
      else { s = 'linked'; text = 'Linked'; }
    }
    $('linkState').dataset.state = s;
    $('linkText').textContent = text;
    document.body.dataset.link = s;
    // A unit that is lost or silent says so once, above its controls.
    const notice = $('unitNotice');
    const why = state.online && !state.stale ? inertText(rec) : null;
    notice.hidden = !why;
    if (why && notice.textContent !== why) notice.textContent = why;
    document.body.classList.toggle('unit-inert', !!why);
    const locked = isLocked(rec);
    document.body.classList.toggle('unit-locked', locked);
    for (const id of ['presetOpen', 'muteAll', 'unmuteAll']) {
      if (locked) $(id).setAttribute('aria-disabled', 'true'); else $(id).removeAttribute('aria-disabled');
    }
    markAllPaths();
    mark('meters');
  }

  // ---- unit tabs (a system) -------------------------------------------------
  const tabs = new Map();   // key -> tab button
  function buildTabs() {
    const bar = $('unitTabList');
    bar.textContent = '';
    tabs.clear();
    if (!state.system) return;
    const add = (key, name, rec) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'unit-tab';
      b.setAttribute('role', 'tab');
      b.dataset.unit = key;
      b.innerHTML = '<span class="tab-name"></span><span class="tab-link"><span class="dot"></span><span class="tab-state"></span></span>';
      b.querySelector('.tab-name').textContent = name;
      if (rec !== state.groupRec) b.title = name;
      b.addEventListener('click', () => { if (state.shown !== rec) show(rec); });
      bar.appendChild(b);
      tabs.set(key, b);
    };
    add(SYSTEM_KEY, 'System', state.groupRec);
    for (const rec of state.units.values()) add(rec.key, rec.name, rec);
    keepTabsRoom();
  }
  // The page's end stays clear of the tabs, however many rows they take;
  // each tab's label fits it.
  function keepTabsRoom() {
    const bar = $('unitTabs');
    if (bar.hidden) return;
    fitTabNames();
    document.body.style.setProperty('--tabs-h', `${bar.offsetHeight}px`);
  }
  window.addEventListener('resize', keepTabsRoom);
  // A unit's name too long for its tab is cut where it tells the unit apart:
  // units named alike up to their end ("FOH_MAIN_ARRAY_1", "…_2") show "…"
  // and what follows the part they share, with as much of a word before it
  // as fits; the others show their start. The full name is the tab's title
  // and label.
  const SEPARATORS = /[\s_\-.\/:]/;
  function sharedStart(name, others) {
    let shared = 0;
    for (const o of others) {
      let n = 0;
      while (n < name.length && n < o.length && name[n].toLowerCase() === o[n].toLowerCase()) n++;
      shared = Math.max(shared, n);
    }
    return shared;
  }
  // Writes a unit's name into el, cut as above when it does not fit.
  function fitName(el, name) {
    el.textContent = name;
    if (el.scrollWidth <= el.clientWidth) return;
    const shared = sharedStart(name, [...state.units.values()].map((r) => r.name).filter((n) => n !== name));
    if (shared < 3) return;
    // From a word's start up to 8 characters before the difference, then
    // fewer until it fits.
    let from = Math.max(1, shared - 8);
    for (let i = from; i < shared; i++) if (SEPARATORS.test(name[i - 1])) { from = i; break; }
    for (; from <= shared; from++) {
      el.textContent = `…${name.slice(from)}`;
      if (el.scrollWidth <= el.clientWidth) break;
    }
  }
  function fitTabNames() {
    for (const [key, b] of tabs) {
      const rec = state.units.get(key);
      if (rec) fitName(b.querySelector('.tab-name'), rec.name);
    }
  }
  function renderTabs() {
    for (const [key, b] of tabs) {
      const rec = key === SYSTEM_KEY ? state.groupRec : state.units.get(key);
      if (!rec) continue;
      b.setAttribute('aria-selected', String(rec === state.shown));
      if (isGroups(rec)) {
        b.setAttribute('aria-label', 'System: groups');
        b.querySelector('.tab-state').textContent = `${state.groups.length} ${state.groups.length === 1 ? 'group' : 'groups'}`;
        b.dataset.state = 'system';
        continue;
      }
      const s = state.online ? linkOf(rec) : 'unknown';
      const text = LINK_TEXT[s];
      b.dataset.state = s;
      b.querySelector('.tab-state').textContent = text;
      b.setAttribute('aria-label', `${rec.name}: ${text}`);
    }
  }

  // ---- preset list ----------------------------------------------------------
  let listBank = 'internal';
  let chosen = null;   // {bank, preset, name}
  let listKey = '';
  // The list is built anew only when the bank's presets change, so a finger
  // on an item or the scroll position is never lost to a refresh.
  function renderPresetList() {
    const rec = state.shown;
    const list = $('presetList');
    const cur = rec.unit && rec.unit.preset;
    for (const t of document.querySelectorAll('.tab')) {
      t.setAttribute('aria-selected', String(t.dataset.bank === listBank));
    }
    const items = rec.presets[listBank] || [];
    const key = rec.key + listBank + JSON.stringify(items);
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
    $('presetSheetTitle').textContent = state.system && !isGroups(rec) ? `Recall a preset on ${rec.name}` : 'Recall a preset';
  }
  for (const t of document.querySelectorAll('.tab')) {
    t.addEventListener('click', () => { listBank = t.dataset.bank; mark('presets'); });
  }
  $('presetOpen').addEventListener('click', () => {
    const rec = state.shown;
    // A locked unit recalls nothing: its list is not offered.
    if (refused(rec)) return;
    chosen = null;
    const cur = rec.unit && rec.unit.preset;
    if (cur && (cur.bank === 'internal' || cur.bank === 'card')) listBank = cur.bank;
    renderPresetList();
    openSheet('presetSheet');
    const current = document.querySelector('.preset-item.current');
    if (current) current.scrollIntoView({ block: 'center' });
    refreshPresets(rec);
  });
  $('presetClose').addEventListener('click', () => closeSheet('presetSheet'));
  $('recallButton').addEventListener('click', async () => {
    const rec = state.shown;
    if (!chosen || refused(rec)) return;
    const c = chosen;
    $('recallButton').disabled = true;
    try {
      const a = await unitRequest(rec, { command: 'recall', bank: c.bank, preset: c.preset });
      if (a.preset && typeof a.preset === 'object' && rec.unit) {
        rec.unit = Object.assign({}, rec.unit, { preset: a.preset });
        mark('unit');
      }
      closeSheet('presetSheet');
    } catch (e) {
      if (e instanceof ServerError && !TOKEN_CODES.has(e.code)) toast(notDone(e)); else failed(e);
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

  // A command of one button (Mute all, a group's recall): the button is
  // pending until the answer, then done, not done, or unknown.
  async function commandOf(button, send, what) {
    button.classList.add('pending');
    button.dataset.outcome = 'pending';
    const name = what ? `${what}: ${button.textContent.trim()}` : button.textContent.trim();
    try {
      await send();
      button.dataset.outcome = 'done';
      confirmed(name);
      return true;
    } catch (e) {
      if (e instanceof ServerError && !TOKEN_CODES.has(e.code)) {
        button.dataset.outcome = 'not-done';
        toast(what ? `${what}: ${notDone(e)}` : notDone(e));
      } else {
        button.dataset.outcome = 'unknown';
        if (!TOKEN_CODES.has(e.code)) unknownOutcome(name, e);
        failed(e);
      }
      return false;
    } finally {
      button.classList.remove('pending');
    }
  }
  async function allOutputs(button, command, verb) {
    const rec = state.shown;
    const of = state.system ? ` of ${rec.name}` : '';
    if (refused(rec) || !(await confirmAction(`${verb} all six outputs${of}?`, `${verb} all`)) || refused(rec)) return;
    await commandOf(button, () => unitRequest(rec, { command }));
  }
  $('muteAll').addEventListener('click', () => allOutputs($('muteAll'), 'mute_all', 'Mute'));
  $('unmuteAll').addEventListener('click', () => allOutputs($('unmuteAll'), 'unmute_all', 'Unmute'));

  // The value sheet types a gain (or a group's trim), or the preset a group
  // recalls: `valueDone` takes the text.
  let valueDone = null;
  function openValue(title, text, done) {
    valueDone = done;
    $('valueTitle').textContent = title;
    $('valueInput').value = text;
    openSheet('valueSheet');
    $('valueInput').focus();
    $('valueInput').select();
  }
  function askValue(strip) {
    const rec = state.shown;
    const v = rec.values.get(`${strip.path}/gain`);
    const what = strip.group ? 'trim' : 'gain';
    openValue(`${strip.label}: ${what}`, v && v.value ? String(v.value) : '', (text) => {
      if (refused(rec)) return;
      if (strip.group) {
        // A group's trim is a number of dB: "-3,5 dB" is read as the boxes read it.
        const n = num(text);
        if (n === undefined) { toast(`not done: ${NOT_DONE.bad_value}`); return; }
        sendSet(rec, `${strip.path}/gain`, clamp(roundStep(n), TRIM_MIN, TRIM_MAX));
      } else {
        sendSet(rec, `${strip.path}/gain`, text);
      }
    });
  }
  function askRecall(group, button) {
    openValue(`${group.name}: recall preset (1…60, internal)`, '', async (text) => {
      const n = Number(text);
      if (!Number.isInteger(n) || n < 1 || n > 60) { toast(`not done: ${NOT_DONE.out_of_range} (1 \u2026 60)`); return; }
      const sent = () => request({ command: 'recall', group: group.name, bank: 'internal', preset: n });
      if (await commandOf(button, sent, group.name)) toast(`${group.name}: preset ${pad2(n)} recalled`);
    });
  }
  $('valueForm').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const text = $('valueInput').value.trim();
    closeSheet('valueSheet');
    const done = valueDone;
    valueDone = null;
    if (done && text) done(text);
  });
  $('valueCancel').addEventListener('click', () => { closeSheet('valueSheet'); valueDone = null; });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    if (!$('valueSheet').hidden) { closeSheet('valueSheet'); valueDone = null; }
    else if (!$('confirmSheet').hidden && confirmDone) confirmDone(false);
    else if (!$('presetSheet').hidden) closeSheet('presetSheet');
  });

  // A test or a curious user can look at what the page holds.
  window.qsrRemote = { state, strips };

  // The strips are on the page before its first paint; the connection is
  // opened in a task of its own, so the first paint does not wait for it.
  buildStrips(state.shown, DEFAULT_CHANNELS);
  render();
  setTimeout(() => conn.start(), 0);
})();
