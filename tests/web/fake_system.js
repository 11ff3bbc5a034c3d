// A small server of several units that speaks the documented WebSocket
// messages of a system (units and groups, answers and events naming their
// unit, `clock` and `sent`), and serves the page's files on the same port.
// It keeps gains and mutes only: enough for the page's system view. Loopback
// only.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const WebSocket = require('ws');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.txt': 'text/plain' };
const CHANNELS = [
  ...['A', 'B', 'C', 'Sum'].map((n) => ({ path: `in/${n}`, name: `INPUT ${n.toUpperCase()}` })),
  ...[1, 2, 3, 4, 5, 6].map((n) => ({ path: `out/${n}`, name: `Out ${n}` })),
];
const GAIN = { min: -15, max: 15 };
const gainText = (db) => `${Number(db.toFixed(1))} dB`.replace(/^-0 dB$/, '0 dB');

class FakeSystem {
  // units: [{name, linked?, answering?}]; groups: [{name, members}]
  constructor(webDir, { units, groups = [], clock = true }) {
    this.webDir = webDir;
    this.clock = clock;   // false: a server that does not know `clock`
    this.units = units.map((u, i) => ({
      name: u.name, number: i + 1, linked: u.linked !== false, answering: u.answering !== false, lock: 'none',
      gain: new Map(CHANNELS.map((c) => [c.path, 0])),
      mute: new Map(CHANNELS.map((c) => [c.path, 0])),
    }));
    this.groups = groups.map((g) => ({ name: g.name, members: g.members, trim: 0 }));
    this.received = [];     // every request, with the time it arrived: {m, at}
    this.answers = new Map();   // command -> function(m, reply) giving an answer instead of the usual one
  }

  async start() {
    this.http = http.createServer((req, res) => {
      const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
      const file = path.join(this.webDir, rel);
      if (!file.startsWith(this.webDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        res.writeHead(404); res.end(); return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(fs.readFileSync(file));
    });
    this.wss = new WebSocket.Server({ server: this.http });
    this.wss.on('connection', (ws) => ws.on('message', (d) => this.handle(ws, JSON.parse(String(d)))));
    await new Promise((resolve) => this.http.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${this.http.address().port}/`;
  }
  async close() {
    for (const ws of this.wss.clients) ws.terminate();
    this.wss.close();
    await new Promise((resolve) => this.http.close(resolve));
  }

  unit(name) { return this.units.find((u) => u.name.toLowerCase() === String(name).toLowerCase()); }
  group(name) { return this.groups.find((g) => g.name.toLowerCase() === String(name).toLowerCase()); }
  unitJson(u) {
    return {
      unit: u.name, name: 'QSR4800', number: u.number, version: 105, lock: u.lock, linked: u.linked, answering: u.answering,
      preset: { bank: 'internal', preset: 1, name: `${u.name} show`, edited: false }, channels: CHANNELS,
    };
  }
  control(u, p) {
    const [kind, which, what] = p.split('/');
    const ch = `${kind}/${which}`;
    if (what === 'mute') { const n = u.mute.get(ch); return { path: p, value: n ? 'On' : 'Off', number: n, raw: n }; }
    const db = u.gain.get(ch);
    return { path: p, value: gainText(db), number: db, raw: Math.round(db * 10) + 150 };
  }
  // The channels a member of a group stands for: a unit's six outputs, or one channel.
  channelsOf(member) {
    const [name, ...rest] = member.split('/');
    const u = this.unit(name);
    const chs = rest.length ? [rest.join('/')] : CHANNELS.filter((c) => c.path.startsWith('out/')).map((c) => c.path);
    return chs.map((ch) => ({ u, ch }));
  }
  groupState(g) {
    const all = g.members.flatMap((m) => this.channelsOf(m));
    return { mute: all.every(({ u, ch }) => u.mute.get(ch) === 1), trim: g.trim };
  }

  send(ws, m) { if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(m)); }
  broadcast(m) { for (const ws of this.wss.clients) this.send(ws, m); }
  changed(u, p) { this.broadcast({ event: 'change', unit: u.name, ...this.control(u, p) }); }
  groupEvent(g) { this.broadcast({ event: 'group', group: g.name, ...this.groupState(g) }); }

  // A unit's link changes: its `unit` event names it within its description.
  setLink(name, linked, answering) {
    const u = this.unit(name);
    Object.assign(u, { linked, answering });
    this.broadcast({ event: 'unit', unit: this.unitJson(u) });
  }
  // A change made elsewhere (the unit's front panel, another client).
  setElsewhere(name, p, number) {
    const u = this.unit(name);
    const [kind, which, what] = p.split('/');
    (what === 'mute' ? u.mute : u.gain).set(`${kind}/${which}`, number);
    this.changed(u, p);
  }
  requests(command) { return this.received.filter((r) => r.m.command === command).map((r) => r.m); }

  handle(ws, m) {
    this.received.push({ m, at: Date.now() });
    const ok = (a = {}) => this.send(ws, { id: m.id, result: 'ok', ...a });
    const err = (code, error) => this.send(ws, { id: m.id, result: 'error', code, error });
    if (this.answers.has(m.command)) {
      // The answer given, or none yet: the function answers later through `reply`.
      const a = this.answers.get(m.command)(m, (later) => this.send(ws, { id: m.id, ...later }));
      if (a) this.send(ws, { id: m.id, ...a });
      return;
    }
    if (m.command === 'clock') { if (this.clock) ok({ time: Date.now() }); else err('unknown_command', 'Unknown command clock'); return; }
    if (m.command === 'subscribe' || m.command === 'unsubscribe') { ok(); return; }
    if (m.command === 'system') {
      ok({
        units: this.units.map((u) => ({ name: u.name, number: u.number, port: `/dev/fake${u.number}`, linked: u.linked, answering: u.answering, lock: u.lock })),
        groups: this.groups.map((g) => ({ name: g.name, members: g.members, ...this.groupState(g) })),
      });
      return;
    }
    const gpath = typeof m.path === 'string' && /^group\/([^/]+)\/(mute|gain)$/.exec(m.path);
    if (gpath || m.group !== undefined) {
      const g = this.group(gpath ? gpath[1] : m.group);
      if (!g) { err('unknown_unit', `Unknown group ${gpath ? gpath[1] : m.group}`); return; }
      if (m.command === 'get') { ok(this.groupState(g)); return; }
      const members = g.members.map((mb) => ({ unit: mb.split('/')[0], path: mb.split('/').slice(1).join('/'), result: 'ok' }));
      if (m.command === 'recall') { ok({ members }); return; }
      if (m.command !== 'set') { err('bad_value', `${m.command} of a group`); return; }
      const limited = [];
      for (const { u, ch } of g.members.flatMap((mb) => this.channelsOf(mb))) {
        if (gpath[2] === 'mute') u.mute.set(ch, m.value ? 1 : 0);
        else {
          const want = u.gain.get(ch) + (m.value - g.trim);
          const got = Math.min(GAIN.max, Math.max(GAIN.min, want));
          if (got !== want) limited.push(`${u.name}/${ch}`);
          u.gain.set(ch, Math.round(got * 10) / 10);
        }
        this.changed(u, `${ch}/${gpath[2]}`);
      }
      if (gpath[2] === 'gain') g.trim = m.value;
      ok({ members, ...(gpath[2] === 'gain' ? { limited } : {}) });
      this.groupEvent(g);
      return;
    }
    if (m.unit === undefined) { err('unit_required', 'Which unit?'); return; }
    const u = this.unit(m.unit);
    if (!u) { err('unknown_unit', `Unknown unit ${m.unit}`); return; }
    const mine = (a) => ok({ unit: u.name, ...a });
    switch (m.command) {
      case 'unit': ok({ unit: this.unitJson(u) }); return;
      case 'presets': mine({ internal: [{ preset: 1, name: `${u.name} show`, locked: false }, { preset: 2, name: 'Spare', locked: false }], card: [] }); return;
      case 'list':
        mine({ controls: CHANNELS.flatMap((c) => [
          { ...this.control(u, `${c.path}/gain`), name: 'Gain', min: GAIN.min, max: GAIN.max },
          { ...this.control(u, `${c.path}/mute`), name: 'Mute', min: 0, max: 1 },
        ]) });
        return;
      case 'get': mine(this.control(u, m.path)); return;
      default: break;
    }
    if (!u.linked) { err('no_unit', 'No unit linked'); return; }
    if (!u.answering) { err('not_answering', 'The unit does not answer'); return; }
    if (m.command === 'set') {
      const [kind, which, what] = m.path.split('/');
      const ch = `${kind}/${which}`;
      if (what === 'mute') u.mute.set(ch, m.value ? 1 : 0);
      else u.gain.set(ch, Math.min(GAIN.max, Math.max(GAIN.min, Number(String(m.value).replace(',', '.').replace(/ ?dB$/, '')))));
      mine(this.control(u, m.path));
      this.changed(u, m.path);
      return;
    }
    mine();
  }
}

module.exports = { FakeSystem, CHANNELS };
