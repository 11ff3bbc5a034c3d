// The control server's WebSocket connection, shared by the web remote page
// (a plain script: `window.QsrControlClient`) and the show-control module
// (Node: `require`, or the default `import`; web/package.json tells Node the
// file is CommonJS, whatever folder holds the tree; the module's package
// bundles it). What the protocol asks of every client is
// here once (see doc/remote-control.md); what a client does with the units,
// values and events stays with it.
//
// - One connection, opened again after it drops, with a pause that doubles
//   from retryMinMs up to retryMaxMs and starts small again once a
//   connection is ready.
// - The login: a client that knows a token waits up to challengeWaitMs for
//   the server's challenge and answers it with the HMAC-SHA256 of the nonce
//   keyed with the token, in hex. The token itself is never sent. The HMAC
//   is the host's (the page has no WebCrypto when served over plain http to
//   a LAN address; Node has its crypto module).
// - The clock: sent first (`clock`); a server that takes it gets the time
//   each change was sent (`sent`, and `deadline` when one is set), so that
//   a change reaching it late is refused (`too_late`) instead of carried out
//   long after it was wanted. Reads are never stamped: a late answer to a
//   question does no harm.
// - The heartbeat: every heartbeatMs one question (the clock, or the host's
//   own for a server without it), never two at once. Nothing at all heard
//   for staleMs: the connection is stale (what the client shows may be old)
//   until the next message.
// - Requests: each has an id, its answer is matched by it. A refusal
//   rejects with a ServerError (its code decides, never its text). A
//   request whose answer does not come within requestTimeoutMs, or whose
//   connection closes first, rejects with an UnconfirmedError: it may have
//   been carried out, or may still be. A server that leaves a request
//   unanswered that long is taken for gone: the connection starts afresh.
//   A request that could not be sent rejects with a NotSentError.
//
// The host gives:
//   url()               the server's address, asked at every connect
//   openSocket(url)     a WebSocket with the browser's interface (onopen,
//                       onmessage, onclose, onerror, send, close, readyState)
//   hmac(key, text)     HMAC-SHA256 in hex (a value or a promise of one)
//   token()             the token ('' none)
//   setup(connection)   after the login and the clock: subscribe, read what
//                       the client shows (a promise); then the connection is
//                       ready
//   heartbeat(conn.)    the heartbeat's question for a server without the
//                       clock (default: `unit`)
//   on: {connecting(), ready(), closed(info), stale(on), event(message),
//        unanswered(serverError), setupFailed(error), loginRefused(error),
//        log(level, text)}
//     unanswered: a refusal that answers no request of ours
//     setupFailed: a refusal, or the host's own error, that stopped the
//              login or the setup (the connection is closed and tried again)
//     closed: {wasReady, error (the socket's last error text or ''),
//              retryInMs (null: waiting for reconnectNow), openFailed}
//     loginRefused: the token is missing or wrong (or the login answer was
//              refused); returns 'wait' to retry only on reconnectNow(),
//              anything else to retry after retryMaxMs.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.QsrControlClient = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  const OPEN = 1;   // WebSocket.OPEN, the same in browsers and in Node's `ws`
  // Commands that change the unit: they carry the time they were sent.
  const CHANGES = new Set(['set', 'step', 'recall', 'store', 'mute_all', 'unmute_all', 'fade']);
  // The codes of a token that is missing or wrong: a settings problem.
  const TOKEN_CODES = new Set(['token_required', 'wrong_token']);

  const DEFAULTS = {
    server: 'the server',     // as messages name it
    requestTimeoutMs: 5000,
    openTimeoutMs: 5000,
    challengeWaitMs: 1500,
    heartbeatMs: 1000,
    staleMs: 2000,
    retryMinMs: 1000,
    retryMaxMs: 5000,
    deadlineMs: undefined,    // how long after `sent` a change may be carried out (the server's default when unset)
  };

  // A refusal by the server: its text for people, its code (stable, listed
  // in the protocol document) for the program to act on.
  class ServerError extends Error {
    constructor(message, code, request) {
      super(message);
      this.name = 'ServerError';
      this.code = code || '';
      this.request = request;
    }
  }
  // A request that was sent but whose answer never came: the server may
  // have carried it out, or may still do so. Not a refusal. `lost`: the
  // connection closed before the answer (else its time ran out).
  class UnconfirmedError extends Error {
    constructor(message, request, lost) {
      super(message);
      this.name = 'UnconfirmedError';
      this.request = request;
      this.unconfirmed = true;
      this.lost = !!lost;
    }
  }
  // A request that never left: nothing of it was carried out.
  class NotSentError extends Error {
    constructor(message, request) {
      super(message);
      this.name = 'NotSentError';
      this.request = request;
      this.notSent = true;
    }
  }

  const isTokenRefusal = (e) => e instanceof ServerError && TOKEN_CODES.has(e.code);
  // Node's timers would keep a process alive for a connection nobody waits for.
  const unref = (t) => { if (t && typeof t.unref === 'function') t.unref(); return t; };
  const noop = () => {};

  class ControlConnection {
    constructor(host) {
      this.host = host;
      this.options = Object.assign({}, DEFAULTS, host.options || {});
      this.on = host.on || {};
      this.ready = false;      // logged in, clock sent, the host's setup done
      this.stale = false;      // ready, but nothing heard for staleMs
      this.deadlines = false;  // the server takes the clock: changes are stamped
      this.running = false;
      this.waiting = false;    // a refused login waits for reconnectNow()
      this._sock = null;
      this._nextId = 1;
      this._pending = new Map();   // id -> {resolve, reject, timer, request}
      this._retryMs = this.options.retryMinMs;
      this._retryTimer = null;
      this._challenge = null;      // {nonce} once it came, {resolve} while awaited
      this._lastError = '';
      this._lastHeard = 0;
      this._staleTimer = null;
      this._beatTimer = null;
      this._beating = false;
    }

    // A connection open or being opened.
    get active() { return this._sock !== null; }

    // Starts connecting; keeps a connection until stop().
    start() {
      if (this.running) return;
      this.running = true;
      this.waiting = false;
      this._retryMs = this.options.retryMinMs;
      this._open();
    }

    stop() {
      this.running = false;
      clearTimeout(this._retryTimer);
      this._retryTimer = null;
      const sock = this._sock;
      if (sock) this._closed(sock, false);
    }

    // Connects now (a new token, a user's "retry now"), the pause small again.
    reconnectNow() {
      this.running = true;
      this.waiting = false;
      this._retryMs = this.options.retryMinMs;
      this._open();
    }

    // Sends one request and resolves with its answer (see above).
    request(msg) {
      const sock = this._sock;
      const server = this.options.server;
      if (!sock || sock.readyState !== OPEN) return Promise.reject(new NotSentError(`Not connected to ${server}`, msg));
      const id = this._nextId++;
      const out = Object.assign({}, msg, { id });
      if (this.deadlines && CHANGES.has(msg.command)) {
        out.sent = Date.now();
        if (this.options.deadlineMs !== undefined) out.deadline = this.options.deadlineMs;
      }
      return new Promise((resolve, reject) => {
        const timer = unref(setTimeout(() => {
          this._pending.delete(id);
          reject(new UnconfirmedError(`No answer from ${server}`, msg, false));
          // A server that stopped answering is as good as gone: start afresh.
          if (this._sock === sock) this._closed(sock, true);
        }, this.options.requestTimeoutMs));
        this._pending.set(id, { resolve, reject, timer, request: msg });
        try {
          sock.send(JSON.stringify(out));
        } catch (e) {
          clearTimeout(timer);
          this._pending.delete(id);
          reject(new NotSentError(e && e.message ? e.message : String(e), msg));
        }
      });
    }

    // --- the connection ---

    _log(level, text) { if (this.on.log) this.on.log(level, text); }

    _open() {
      clearTimeout(this._retryTimer);
      this._retryTimer = null;
      if (this._sock) this._closed(this._sock, false);
      this._lastError = '';
      this._challenge = null;
      this.deadlines = false;
      if (this.on.connecting) this.on.connecting();
      let sock;
      try {
        sock = this.host.openSocket(this.host.url());
      } catch (e) {
        this._lastError = e && e.message ? e.message : String(e);
        this._afterClose(false, true);
        return;
      }
      this._sock = sock;
      const openTimer = unref(setTimeout(() => {
        if (this._sock === sock && sock.readyState !== OPEN) {
          this._lastError = `No connection to ${this.options.server} within ${this.options.openTimeoutMs / 1000} s`;
          this._closed(sock, true);
        }
      }, this.options.openTimeoutMs));
      sock.onopen = () => { clearTimeout(openTimer); if (this._sock === sock) this._opened(sock); };
      sock.onmessage = (ev) => { if (this._sock === sock) this._received(sock, ev.data); };
      sock.onerror = (ev) => {
        const why = ev && (ev.message || (ev.error && ev.error.message));
        if (why) this._lastError = String(why);
      };
      sock.onclose = () => { clearTimeout(openTimer); if (this._sock === sock) this._closed(sock, true); };
    }

    // The connection is over (closed by the server or the network, given
    // up here, or stopped): what was sent is unconfirmed, and unless stopped
    // or waiting for a login, the next one is tried after a pause.
    _closed(sock, retry) {
      if (this._sock !== sock) return;
      this._sock = null;
      sock.onopen = noop;
      sock.onmessage = noop;
      sock.onclose = noop;
      sock.onerror = noop;   // Node's `ws` throws an error event nobody listens to
      try {
        if (typeof sock.terminate === 'function') sock.terminate(); else sock.close();
      } catch (e) { /* already gone */ }
      this._stopBeat();
      if (this._challenge && this._challenge.resolve) this._challenge.resolve(null);
      this._challenge = null;
      const pending = [...this._pending.values()];
      this._pending.clear();
      for (const p of pending) {
        clearTimeout(p.timer);
        p.reject(new UnconfirmedError('Connection lost', p.request, true));
      }
      const wasReady = this.ready;
      this.ready = false;
      this.stale = false;
      this._afterClose(wasReady, false, retry);
    }

    _afterClose(wasReady, openFailed, retry = true) {
      let retryInMs = null;
      if (this.running && retry && !this.waiting) {
        retryInMs = this._retryMs;
        this._retryMs = Math.min(this._retryMs * 2, this.options.retryMaxMs);
        this._log('debug', `Reconnecting in ${retryInMs} ms`);
        this._retryTimer = unref(setTimeout(() => {
          this._retryTimer = null;
          if (this.running) this._open();
        }, retryInMs));
      }
      if (this.on.closed) this.on.closed({ wasReady, error: this._lastError, retryInMs, openFailed: !!openFailed });
    }

    async _opened(sock) {
      try {
        const token = this.host.token ? this.host.token() : '';
        if (token) {
          // The token itself never goes out: without a challenge the server
          // is asked nothing, and refuses what follows if it wants a token.
          const nonce = await this._awaitChallenge(sock);
          if (this._sock !== sock) return;
          if (nonce !== null) {
            try {
              await this.request({ command: 'auth', hmac: await this.host.hmac(token, nonce) });
            } catch (e) {
              if (e instanceof ServerError) e.loginRefused = true;
              throw e;
            }
          } else {
            this._log('warn', `${this.options.server} sent no login challenge: the token is not sent`);
          }
        }
        this.deadlines = await this._sendClock();
        if (this._sock !== sock) return;
        if (this.host.setup) await this.host.setup(this);
        if (this._sock !== sock) return;
        this.ready = true;
        this._retryMs = this.options.retryMinMs;
        this._startBeat(sock);
        if (this.on.ready) this.on.ready();
      } catch (e) {
        if (this._sock !== sock) return;
        if (e.loginRefused || isTokenRefusal(e)) {
          this._log('warn', `Login refused: ${e.message}${e.code ? ` (${e.code})` : ''}`);
          const then = this.on.loginRefused ? this.on.loginRefused(e) : undefined;
          if (then === 'wait') this.waiting = true;
          // A wrong token stays wrong until it is changed: retry slowly.
          else this._retryMs = this.options.retryMaxMs;
        } else if (!(e instanceof UnconfirmedError) && !(e instanceof NotSentError)) {
          this._lastError = e && e.message ? e.message : String(e);
          if (this.on.setupFailed) this.on.setupFailed(e);
        }
        this._closed(sock, true);
      }
    }

    // Resolves with the nonce of the server's challenge, or null when none
    // comes in time (a server without a token sends none).
    _awaitChallenge(sock) {
      if (this._challenge && this._challenge.nonce !== undefined) return Promise.resolve(this._challenge.nonce);
      return new Promise((resolve) => {
        const timer = unref(setTimeout(() => {
          if (this._challenge && this._challenge.resolve === done) this._challenge = null;
          resolve(null);
        }, this.options.challengeWaitMs));
        const done = (nonce) => { clearTimeout(timer); resolve(nonce); };
        if (this._sock === sock) this._challenge = { resolve: done };
      });
    }

    // The client's clock to the server: whether the server takes it. A
    // refusal of it means "no" (an older server), unless it asks for the token.
    async _sendClock() {
      try {
        await this.request({ command: 'clock', time: Date.now() });
        return true;
      } catch (e) {
        if (!(e instanceof ServerError) || isTokenRefusal(e)) throw e;
        this._log('debug', `No clock: ${e.message}`);
        return false;
      }
    }

    _received(sock, data) {
      let msg;
      try {
        msg = JSON.parse(typeof data === 'string' ? data : String(data));
      } catch (e) {
        this._log('warn', `${this.options.server} sent a message that is not JSON`);
        return;
      }
      if (!msg || typeof msg !== 'object') return;
      this._heard();
      if (typeof msg.event === 'string') {
        if (msg.event === 'challenge') this._onChallenge(msg);
        else if (this.on.event) this.on.event(msg);
        return;
      }
      const p = msg.id !== undefined ? this._pending.get(msg.id) : undefined;
      if (!p) {
        if (msg.result === 'error' && this.on.unanswered) this.on.unanswered(new ServerError(String(msg.error || 'Refused'), msg.code));
        return;
      }
      this._pending.delete(msg.id);
      clearTimeout(p.timer);
      if (msg.result === 'error') p.reject(new ServerError(String(msg.error || 'Refused'), msg.code, p.request));
      else p.resolve(msg);
    }

    // Only the first challenge of a connection counts, and only a text nonce.
    _onChallenge(msg) {
      if (this._challenge && this._challenge.nonce !== undefined) return;
      const nonce = typeof msg.nonce === 'string' && msg.nonce ? msg.nonce : null;
      if (nonce === null) this._log('warn', `${this.options.server} sent a challenge without a nonce`);
      const waiter = this._challenge && this._challenge.resolve;
      this._challenge = { nonce };
      if (waiter) waiter(nonce);
    }

    // --- heartbeat and silence ---

    _startBeat(sock) {
      this._stopBeat();
      this._lastHeard = Date.now();
      this._beatTimer = unref(setInterval(() => this._beat(sock), this.options.heartbeatMs));
      this._armStale(this.options.staleMs);
    }

    _stopBeat() {
      clearInterval(this._beatTimer);
      this._beatTimer = null;
      clearTimeout(this._staleTimer);
      this._staleTimer = null;
      this._beating = false;
    }

    // One question at a time: nothing piles up behind a server that is slow.
    // Its answer is not needed here: any message shows the server alive, and
    // one that never comes ends the connection (see request).
    _beat(sock) {
      if (this._sock !== sock || !this.ready || this._beating) return;
      this._beating = true;
      const asked = this.deadlines
        ? this.request({ command: 'clock', time: Date.now() })
        : (this.host.heartbeat ? this.host.heartbeat(this) : this.request({ command: 'unit' }));
      Promise.resolve(asked).catch(noop).then(() => { if (this._sock === sock) this._beating = false; });
    }

    _armStale(ms) {
      this._staleTimer = unref(setTimeout(() => {
        this._staleTimer = null;
        if (!this.ready) return;
        const quiet = Date.now() - this._lastHeard;
        if (quiet < this.options.staleMs) { this._armStale(this.options.staleMs - quiet); return; }
        this.stale = true;
        if (this.on.stale) this.on.stale(true);
      }, ms));
    }

    // Anything the server sends shows it is alive.
    _heard() {
      this._lastHeard = Date.now();
      if (!this.ready) return;
      if (!this._staleTimer) this._armStale(this.options.staleMs);
      if (!this.stale) return;
      this.stale = false;
      if (this.on.stale) this.on.stale(false);
    }
  }

  return { ControlConnection, ServerError, UnconfirmedError, NotSentError, CHANGES, TOKEN_CODES, isTokenRefusal };
});
