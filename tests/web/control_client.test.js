// The connection shared by the web remote page and the show-control module
// (web/control-client.js), in Node against small servers of the test's own
// on loopback: the login by challenge with both hosts' HMACs, the clock and
// the stamps of changes, the heartbeat and silence, answers matched by id,
// requests whose answer is lost, refusals, and the pauses between tries.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const WebSocket = require('ws');

const WEB = path.join(__dirname, '..', '..', 'web');
const { ControlConnection, ServerError, UnconfirmedError, NotSentError } = require(path.join(WEB, 'control-client.js'));
const vendorSha256 = require(path.join(WEB, 'vendor', 'sha256.min.js'));

const until = async (what, cond, ms = 5000) => {
  const end = Date.now() + ms;
  while (!(await cond())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
};

// A server that answers every request "ok" (the clock with its time) unless
// `answer(m, reply, conn)` answers it (return true) or holds it. Every
// request is kept with its connection's number and its arrival time.
async function fakeServer({ nonce, answer = () => false, onConnection = () => {} } = {}) {
  const wss = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
  await new Promise((resolve) => wss.once('listening', resolve));
  const received = [];
  let conns = 0;
  wss.on('connection', (ws) => {
    const conn = ++conns;
    if (nonce) ws.send(JSON.stringify({ event: 'challenge', nonce }));
    onConnection(ws, conn);
    ws.on('message', (d) => {
      const m = JSON.parse(String(d));
      received.push({ m, conn, at: Date.now() });
      const reply = (fields) => { if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ id: m.id, ...fields })); };
      if (answer(m, reply, conn)) return;
      reply(m.command === 'clock' ? { result: 'ok', time: Date.now() } : { result: 'ok' });
    });
  });
  return {
    url: `ws://127.0.0.1:${wss.address().port}/`,
    received,
    commands: (conn) => received.filter((r) => conn === undefined || r.conn === conn).map((r) => r.m.command),
    get connections() { return conns; },
    close() { for (const ws of wss.clients) ws.terminate(); wss.close(); },
  };
}

// A connection to `server` with short times; `calls` records the hooks.
function connect(server, { options = {}, token = '', hmac, setup, heartbeat, loginRefused } = {}) {
  const calls = [];
  const conn = new ControlConnection({
    options: Object.assign({ requestTimeoutMs: 1000, challengeWaitMs: 300, heartbeatMs: 100, staleMs: 400, retryMinMs: 50, retryMaxMs: 200 }, options),
    url: () => server.url,
    openSocket: (url) => new WebSocket(url),
    hmac: hmac || ((key, text) => crypto.createHmac('sha256', Buffer.from(key, 'utf8')).update(text, 'latin1').digest('hex')),
    token: () => token,
    setup,
    heartbeat,
    on: {
      ready: () => calls.push(['ready']),
      closed: (info) => calls.push(['closed', info]),
      stale: (on) => calls.push(['stale', on]),
      event: (m) => calls.push(['event', m.event]),
      unanswered: (e) => calls.push(['unanswered', e.code]),
      setupFailed: (e) => calls.push(['setupFailed', e.code]),
      loginRefused: (e) => { calls.push(['loginRefused', e.code]); return loginRefused; },
      log: (level, text) => calls.push(['log', level, text]),
    },
  });
  conn.calls = calls;
  return conn;
}

test('login by challenge with either host\'s HMAC, the clock before anything else', async (t) => {
  const nonce = '1a436716704ec3813b12a242dc311295';
  const right = '1fb69217b72395966885f1b527b5158a1953f027325757e64b3d892ff9190e35';   // HMAC-SHA256("sesame", nonce)
  const cases = [
    { what: 'Node crypto, challenged', nonce, token: 'sesame', auth: [right] },
    { what: 'the page\'s sha256.min.js, challenged', nonce, token: 'sesame', hmac: (k, n) => vendorSha256.hmac(k, n), auth: [right] },
    { what: 'a token, no challenge', token: 'sesame', auth: [], warns: true },
    { what: 'no token', nonce, auth: [] },
  ];
  for (const c of cases) {
    const server = await fakeServer({ nonce: c.nonce });
    const conn = connect(server, { token: c.token, hmac: c.hmac, setup: async (cn) => { await cn.request({ command: 'subscribe' }); } });
    t.after(() => { conn.stop(); server.close(); });
    conn.start();
    await until(`${c.what}: ready`, () => conn.ready);
    const auth = server.received.filter((r) => r.m.command === 'auth').map((r) => r.m.hmac);
    assert.deepEqual(auth, c.auth, c.what);
    assert.deepEqual(server.commands().filter((x) => x !== 'auth').slice(0, 2), ['clock', 'subscribe'], c.what);
    assert.ok(!JSON.stringify(server.received).includes('sesame'), `${c.what}: the token in clear`);
    assert.equal(conn.calls.some((x) => x[0] === 'log' && x[1] === 'warn' && /no login challenge/.test(x[2])), !!c.warns, c.what);
    conn.stop();
    server.close();
  }
});

test('changes carry the time they were sent only for a server that takes the clock; reads never; the heartbeat', async (t) => {
  const cases = [
    { what: 'a server with the clock', clock: true, deadlineMs: 3000, heartbeat: 'clock' },
    { what: 'a server without it', clock: false, heartbeat: 'unit' },
  ];
  for (const c of cases) {
    const server = await fakeServer({
      answer: (m, reply) => !c.clock && m.command === 'clock' && reply({ result: 'error', error: 'Unknown command clock', code: 'unknown_command' }),
    });
    const conn = connect(server, { options: { deadlineMs: c.deadlineMs } });
    t.after(() => { conn.stop(); server.close(); });
    conn.start();
    await until('ready', () => conn.ready);
    assert.equal(conn.deadlines, c.clock, c.what);
    const before = Date.now();
    for (const m of [{ command: 'set', path: 'out/1/mute', value: 1 }, { command: 'mute_all' }, { command: 'recall', bank: 'internal', preset: 2 },
      { command: 'get', path: 'out/1/mute' }, { command: 'list' }]) {
      await conn.request(m);
    }
    for (const { m } of server.received) {
      const change = ['set', 'mute_all', 'recall'].includes(m.command);
      if (change && c.clock) {
        assert.ok(m.sent >= before && m.sent <= Date.now(), `${c.what}: ${JSON.stringify(m)} stamped when sent`);
        assert.equal(m.deadline, c.deadlineMs, `${c.what}: ${m.command} with its deadline`);
      } else {
        assert.equal(m.sent, undefined, `${c.what}: ${JSON.stringify(m)} unstamped`);
        assert.equal(m.deadline, undefined, `${c.what}: ${JSON.stringify(m)} without a deadline`);
      }
    }
    const n = server.commands().filter((x) => x === c.heartbeat).length;
    await until(`${c.what}: three ${c.heartbeat} heartbeats`, () => server.commands().filter((x) => x === c.heartbeat).length >= n + 3);
    conn.stop();
    server.close();
  }
});

test('a silent server is stale, then gone: what was sent is unconfirmed, the connection starts afresh', async (t) => {
  let silent = false;
  const held = [];
  const server = await fakeServer({ answer: (m, reply) => silent && held.push(reply) });
  const conn = connect(server, { options: { heartbeatMs: 100, staleMs: 300, requestTimeoutMs: 2000 } });
  t.after(() => { conn.stop(); server.close(); });
  conn.start();
  await until('ready', () => conn.ready);
  silent = true;
  const clocks = () => server.commands(1).filter((x) => x === 'clock').length;
  const answered = clocks();
  // The heartbeat waits for its answer: one question at a time.
  await until('stale', () => conn.stale);
  assert.equal(clocks(), answered + 1, 'one heartbeat unanswered, none more');
  const set = conn.request({ command: 'set', path: 'out/1/gain', value: 0 });
  await until('the set at the server', () => server.commands(1).includes('set'));
  // A message ends the silence.
  held.shift()({ result: 'ok', time: Date.now() });
  await until('not stale', () => !conn.stale);
  assert.deepEqual(conn.calls.filter((x) => x[0] === 'stale').map((x) => x[1]), [true, false]);
  // The set is never answered: its time runs out, the connection is given up.
  await assert.rejects(set, (e) => e instanceof UnconfirmedError && !e.lost && e.message === 'No answer from the server');
  const closed = conn.calls.find((x) => x[0] === 'closed');
  assert.ok(closed && closed[1].wasReady && closed[1].retryInMs === 50, JSON.stringify(closed));
  silent = false;
  await until('ready again', () => conn.ready && server.connections === 2);
  // Sent on a connection that closes before the answer: lost, not refused.
  silent = true;
  const lost = conn.request({ command: 'mute_all' });
  await until('mute_all at the server', () => server.commands(2).includes('mute_all'));
  server.close();
  await assert.rejects(lost, (e) => e instanceof UnconfirmedError && e.lost);
  await assert.rejects(conn.request({ command: 'mute_all' }), (e) => e instanceof NotSentError && /^Not connected/.test(e.message));
});

test('answers by id; refusals by code: of a request, of nothing, of the setup, of the login', async (t) => {
  const server = await fakeServer({
    answer: (m, reply) => {
      if (m.command !== 'get') return false;
      // Answered out of order, with a refusal of nothing between them.
      if (m.path === 'a') { setTimeout(() => reply({ result: 'ok', path: 'a' }), 100); return true; }
      reply({ result: 'error', error: 'Nein', code: 'locked' });
      reply({ id: 'nobody', result: 'error', error: 'Stray', code: 'internal' });
      return true;
    },
  });
  const conn = connect(server);
  t.after(() => { conn.stop(); server.close(); });
  conn.start();
  await until('ready', () => conn.ready);
  const a = conn.request({ command: 'get', path: 'a' });
  const b = conn.request({ command: 'get', path: 'b' });
  await assert.rejects(b, (e) => e instanceof ServerError && e.code === 'locked' && e.message === 'Nein');
  assert.equal((await a).path, 'a');
  await until('the stray refusal', () => conn.calls.some((x) => x[0] === 'unanswered' && x[1] === 'internal'));
  conn.stop();

  // A refusal in the setup: said, and tried again; one for want of the token
  // is the login's: tried again only when asked (the page asks for the
  // token), or after the longest pause (a setting to change).
  const cases = [
    { what: 'a refusal', code: 'unknown_path', hook: 'setupFailed', retry: [50, 100] },
    { what: 'no token, waiting', code: 'token_required', hook: 'loginRefused', then: 'wait', retry: [null] },
    { what: 'a wrong token', code: 'wrong_token', hook: 'loginRefused', retry: [200, 200] },
  ];
  for (const c of cases) {
    const refusing = await fakeServer({ answer: (m, reply) => m.command === 'subscribe' && reply({ result: 'error', error: 'No', code: c.code }) });
    const cn = connect(refusing, { setup: (x) => x.request({ command: 'subscribe' }), loginRefused: c.then });
    t.after(() => { cn.stop(); refusing.close(); });
    cn.start();
    const closes = () => cn.calls.filter((x) => x[0] === 'closed');
    await until(`${c.what}: closed ${c.retry.length} times`, () => closes().length >= c.retry.length);
    if (c.then === 'wait') {
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(refusing.connections, 1, `${c.what}: no new try by itself`);
      cn.reconnectNow();
      await until(`${c.what}: a try when asked`, () => refusing.connections === 2);
    }
    assert.deepEqual(closes().slice(0, c.retry.length).map((x) => x[1].retryInMs), c.retry, c.what);
    assert.ok(cn.calls.some((x) => x[0] === c.hook && x[1] === c.code), `${c.what}: ${c.hook}`);
    assert.equal(cn.ready, false, c.what);
    cn.stop();
    refusing.close();
  }
});

test('the pause between tries doubles up to its longest, and starts small again after a connection was ready', async (t) => {
  let refuse = true;
  const server = await fakeServer({ onConnection: (ws) => { if (refuse) ws.terminate(); } });
  const conn = connect(server);
  t.after(() => { conn.stop(); server.close(); });
  conn.start();
  const pauses = () => conn.calls.filter((x) => x[0] === 'closed').map((x) => x[1].retryInMs);
  await until('four tries', () => pauses().length >= 4);
  assert.deepEqual(pauses().slice(0, 4), [50, 100, 200, 200]);
  refuse = false;
  await until('ready', () => conn.ready);
  const n = pauses().length;
  server.close();
  await until('closed after being ready', () => pauses().length > n);
  assert.equal(pauses()[n], 50);
  conn.stop();
  assert.equal(conn.active, false);
});
