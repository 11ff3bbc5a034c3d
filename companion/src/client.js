// The control server's WebSocket JSON protocol, without the show-control
// program: one connection kept open (reconnected with a growing pause when
// it drops), requests matched to their answers by id, and the unit's state
// (unit, current preset, control values, preset names) kept up to date from
// the snapshot taken at connect and the events sent to subscribers.
//
// The state is taken from events only, never from the answers to our own
// commands: the server sends, once a tick, what differs from the previous
// tick, so an answer's value can be undone within the tick (set 0, then
// "mute all" sets 1 again) without any event; a state fed by that answer
// would stay wrong, one fed by events stays right.
//
// A heartbeat (a cheap `unit` request every second) keeps the server's
// answers coming; when nothing at all has come from it for 2 s the server is
// taken for frozen: the status says so, `linked` is false and commands are
// refused at once rather than queued behind a server that may carry them
// out much later. The first message from it again ends that. A request
// still unanswered after its time ends the connection, which starts afresh.
//
// A token is never sent: the server sends a challenge (a nonce) first, and
// the client answers with the HMAC-SHA256 of the nonce keyed with the token.
//
// Events: 'status' (state, message), 'ready', 'disconnected', 'unit' (unit),
// 'link' (the server froze or answers again), 'values' (the snapshot of
// every control), 'change' (entry), 'presets', 'meters' (meters),
// 'log' (level, text).
// States: 'idle', 'connecting', 'ok', 'warning', 'connection_failure',
// 'bad_config'.

import { createHmac } from 'node:crypto'
import { EventEmitter } from 'node:events'
import WebSocket from 'ws'
import { normalisePath } from './channels.js'

// A refusal by the server: its text for people, its code (stable, see the
// protocol document) for the program to act on.
export class ServerError extends Error {
	constructor(message, request, code = '') {
		super(message)
		this.name = 'ServerError'
		this.request = request
		this.code = code
	}
}

// A request that was sent but whose answer never came (its time ran out, or
// the connection closed first): the server may have carried it out, or may
// still do so. Not a refusal.
export class UnconfirmedError extends Error {
	constructor(message, request) {
		super(message)
		this.name = 'UnconfirmedError'
		this.request = request
		this.unconfirmed = true
	}
}

// The answer to a login challenge: lowercase hex of HMAC-SHA256 keyed with
// the token's UTF-8 bytes over the nonce's text.
export function challengeAnswer(token, nonce) {
	return createHmac('sha256', Buffer.from(String(token), 'utf8')).update(String(nonce), 'latin1').digest('hex')
}

// The codes of a token that is missing or wrong: a settings problem.
const TOKEN_CODES = new Set(['token_required', 'wrong_token'])

// A value typed on a button: plain numbers go as numbers (the control's own
// unit), anything else as the text the editor's box would read.
export function toValue(input) {
	if (typeof input === 'number') return input
	const text = String(input ?? '').trim()
	if (/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(text)) return Number(text)
	return text
}

const DEFAULTS = {
	host: '127.0.0.1',
	port: 9001,
	token: '',
	meters: false,
	requestTimeoutMs: 5000,
	retryMinMs: 500,
	retryMaxMs: 10000,
	keepAliveMs: 1000,
	frozenAfterMs: 2000,
	challengeWaitMs: 2000,
}

export class QsrClient extends EventEmitter {
	constructor(options = {}) {
		super()
		this.options = { ...DEFAULTS, ...options }
		this.state = 'idle'
		this.message = ''
		this.ready = false
		this._ws = null
		this._nextId = 1
		this._pending = new Map()
		this._retryMs = this.options.retryMinMs
		this._retryTimer = null
		this._keepAliveTimer = null
		this._watchdog = null
		this._challenge = null
		this.frozen = false
		this.errorCode = ''
		this._running = false
		this._lastError = ''
		this._resetData()
	}

	_resetData() {
		this.unit = null
		this.values = new Map()
		this.presetNames = { internal: new Map(), card: new Map() }
		this.meters = null
	}

	// Starts connecting; keeps the connection until stop().
	start() {
		if (this._running) return
		this._running = true
		this._retryMs = this.options.retryMinMs
		this._setStatus('connecting', `Connecting to ${this.url}`)
		this._open()
	}

	stop() {
		this._running = false
		clearTimeout(this._retryTimer)
		this._retryTimer = null
		this._stopKeepAlive()
		const ws = this._ws
		this._ws = null
		if (ws) {
			ws.removeAllListeners()
			ws.on('error', () => {})
			ws.terminate()
		}
		this._rejectPending()
		this.frozen = false
		if (this.ready) {
			this.ready = false
			this.emit('disconnected')
		}
		this._setStatus('idle', '')
	}

	// New connection settings: the connection starts afresh with them.
	reconfigure(options) {
		const wasRunning = this._running
		this.stop()
		this._resetData()
		this.options = { ...this.options, ...options }
		if (wasRunning) this.start()
	}

	get url() {
		const host = String(this.options.host).includes(':') ? `[${this.options.host}]` : this.options.host
		return `ws://${host}:${this.options.port}/`
	}

	// Sends one command and resolves with its answer; a refusal rejects with a
	// ServerError carrying the server's text.
	// While the server is taken for frozen nothing is sent: a command that
	// waited there could be carried out long after it was wanted.
	request(command) {
		if (!this.ready) return Promise.reject(new Error('Not connected to the control server'))
		if (this.frozen) return Promise.reject(new Error(`${this._frozenText()}: not sent`))
		return this._request(command)
	}

	// The server is reached, answers, and its unit is linked and answering.
	get linked() {
		return !!(this.ready && !this.frozen && this.unit?.linked && this.unit?.answering)
	}

	_request(command) {
		const ws = this._ws
		if (!ws || ws.readyState !== WebSocket.OPEN) return Promise.reject(new Error('Not connected to the control server'))
		const id = this._nextId++
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				this._pending.delete(id)
				reject(new UnconfirmedError(`No answer from the control server to "${command.command}"`, command))
				// A server that stopped answering is as good as gone: start afresh.
				if (this._ws === ws) ws.terminate()
			}, this.options.requestTimeoutMs)
			timer.unref?.()
			this._pending.set(id, { resolve, reject, timer, command })
			try {
				ws.send(JSON.stringify({ ...command, id }))
			} catch (err) {
				clearTimeout(timer)
				this._pending.delete(id)
				reject(err)
			}
		})
	}

	// --- the commands buttons use ---

	// get, set and step resolve with {path, value, number, raw}.
	get(path) {
		return this.request({ command: 'get', path })
	}
	set(path, value) {
		return this.request({ command: 'set', path, value: toValue(value) })
	}
	step(path, steps = 1) {
		return this.request({ command: 'step', path, steps: Math.trunc(Number(steps)) || 0 })
	}
	// Mute on (true), off (false) or the other way round ('toggle'; from the
	// unit's value now, not from the last event, which may be a tick old).
	async mute(channelPath, how) {
		const path = `${channelPath}/mute`
		let on = how
		if (how === 'toggle') {
			let now
			try {
				now = await this.get(path)
			} catch (err) {
				// Only the reading went out: nothing was changed.
				if (err.unconfirmed) throw new Error(`No answer to reading ${path}: the mute was not sent`)
				throw err
			}
			on = Number(now.number) === 0
		}
		return this.set(path, on ? 1 : 0)
	}
	async recall(bank, preset) {
		const answer = await this.request({ command: 'recall', bank, preset: Number(preset) })
		return answer.preset
	}
	async store(bank, preset, name) {
		const answer = await this.request({ command: 'store', bank, preset: Number(preset), name: String(name ?? '') })
		return answer.preset
	}
	muteAll() {
		return this.request({ command: 'mute_all' })
	}
	unmuteAll() {
		return this.request({ command: 'unmute_all' })
	}

	// --- the state ---

	valueOf(path) {
		return this.values.get(normalisePath(path))
	}
	isMuted(channelPath) {
		const v = this.valueOf(`${channelPath}/mute`)
		return v !== undefined && Number(v.number) !== 0
	}
	get preset() {
		return this.unit?.preset ?? null
	}
	presetName(bank, preset) {
		return this.presetNames[bank]?.get(Number(preset))?.name
	}
	channelName(channelPath) {
		const key = normalisePath(channelPath)
		return this.unit?.channels?.find((c) => normalisePath(c.path) === key)?.name
	}

	// --- the connection ---

	_open() {
		this._lastError = ''
		this.errorCode = ''
		this._challenge = null
		let ws
		try {
			ws = new WebSocket(this.url, { handshakeTimeout: this.options.requestTimeoutMs, maxPayload: 16 * 1024 * 1024 })
		} catch (err) {
			this._lastError = err.message
			this._setStatus('bad_config', err.message)
			this._scheduleRetry()
			return
		}
		this._ws = ws
		ws.on('open', () => this._onOpen(ws))
		ws.on('message', (data) => this._onMessage(ws, data))
		ws.on('error', (err) => {
			this._lastError = err.message || String(err.code || err)
		})
		ws.on('close', () => this._onClose(ws))
	}

	async _onOpen(ws) {
		try {
			if (this.options.token) {
				// The token itself never goes out: without a challenge the server
				// is asked nothing, and refuses what follows if it wants a token.
				const nonce = await this._awaitChallenge(ws)
				if (nonce !== null) {
					try {
						await this._request({ command: 'auth', hmac: challengeAnswer(this.options.token, nonce) })
					} catch (err) {
						if (err instanceof ServerError) err.badConfig = true
						throw err
					}
				} else {
					this._log('warn', 'The control server sent no login challenge: the token is not sent')
				}
			}
			await this._request({ command: 'subscribe', meters: !!this.options.meters })
			const answer = await this._request({ command: 'unit' })
			if (answer.unit) this._setUnit(answer.unit)
			await this._loadValues()
			await this._loadPresetNames()
			if (this._ws !== ws) return
			this.ready = true
			this._retryMs = this.options.retryMinMs
			this._startKeepAlive(ws)
			this.emit('ready')
			this._statusFromUnit()
		} catch (err) {
			if (this._ws !== ws) return
			const tokenRefused = err.badConfig || TOKEN_CODES.has(err.code)
			if (err instanceof ServerError && tokenRefused) {
				this.errorCode = err.code
				this._log('warn', `Login refused: ${err.message}${err.code ? ` (${err.code})` : ''}`)
				this._setStatus('bad_config', err.message)
				// A wrong token stays wrong until the settings change: retry slowly.
				this._retryMs = this.options.retryMaxMs
			} else {
				this._lastError = err.message
			}
			ws.terminate()
		}
	}

	_onClose(ws) {
		if (this._ws !== ws) return
		this._ws = null
		this._stopKeepAlive()
		this._rejectPending()
		this.frozen = false
		const wasReady = this.ready
		this.ready = false
		if (wasReady) this.emit('disconnected')
		if (!this._running) return
		if (this.state !== 'bad_config') {
			const why = this._lastError || 'Connection closed'
			this._setStatus('connection_failure', why)
		}
		this._scheduleRetry()
	}

	_scheduleRetry() {
		if (!this._running) return
		const delay = this._retryMs
		this._retryMs = Math.min(this._retryMs * 2, this.options.retryMaxMs)
		this._log('debug', `Reconnecting in ${delay} ms`)
		clearTimeout(this._retryTimer)
		this._retryTimer = setTimeout(() => {
			this._retryTimer = null
			if (this._running) this._open()
		}, delay)
		this._retryTimer.unref?.()
	}

	// Resolves with the nonce of the server's challenge, or null when none
	// comes in time (a server without a token sends none).
	_awaitChallenge(ws) {
		if (this._challenge?.nonce !== undefined) return Promise.resolve(this._challenge.nonce)
		return new Promise((resolve) => {
			const timer = setTimeout(() => {
				if (this._challenge?.resolve === done) this._challenge = null
				resolve(null)
			}, this.options.challengeWaitMs)
			timer.unref?.()
			const done = (nonce) => {
				clearTimeout(timer)
				resolve(nonce)
			}
			if (this._ws === ws) this._challenge = { resolve: done }
		})
	}

	_startKeepAlive(ws) {
		this._stopKeepAlive()
		this._keepAliveTimer = setInterval(() => {
			if (this._ws !== ws || !this.ready) return
			// Keeps answers coming, so that silence means a frozen server; an
			// answer that never comes ends the connection (see _request). The
			// answer is not state: see above.
			this._request({ command: 'unit' }).catch(() => {})
		}, this.options.keepAliveMs)
		this._keepAliveTimer.unref?.()
		this._watchdog = setTimeout(() => this._freeze(ws), this.options.frozenAfterMs)
		this._watchdog.unref?.()
	}

	_stopKeepAlive() {
		clearInterval(this._keepAliveTimer)
		this._keepAliveTimer = null
		clearTimeout(this._watchdog)
		this._watchdog = null
	}

	_frozenText() {
		return `No answer from the control server for ${this.options.frozenAfterMs / 1000} s`
	}

	_freeze(ws) {
		if (this._ws !== ws || !this.ready || this.frozen) return
		this.frozen = true
		this._setStatus('connection_failure', this._frozenText())
		this.emit('link')
	}

	// Anything the server sends shows it is alive.
	_heard() {
		this._watchdog?.refresh()
		if (!this.frozen) return
		this.frozen = false
		this._log('info', 'The control server answers again')
		this._statusFromUnit()
		this.emit('link')
	}

	// Sent requests whose answer can no longer come: unconfirmed, not failed.
	_rejectPending() {
		for (const [, p] of this._pending) {
			clearTimeout(p.timer)
			p.reject(new UnconfirmedError(`Connection closed before the answer to "${p.command.command}"`, p.command))
		}
		this._pending.clear()
	}

	async _loadValues() {
		try {
			const answer = await this._request({ command: 'list' })
			for (const c of answer.controls ?? []) this._storeValue(c, false)
			this.emit('values')
		} catch (err) {
			// No unit linked yet: the values come once it is.
			if (!(err instanceof ServerError)) throw err
			this._log('debug', `No control values yet: ${err.message}`)
		}
	}

	async _loadPresetNames() {
		try {
			const answer = await this._request({ command: 'presets' })
			for (const bank of ['internal', 'card']) {
				const names = new Map()
				for (const p of answer[bank] ?? []) names.set(Number(p.preset), { name: p.name, locked: !!p.locked })
				this.presetNames[bank] = names
			}
			this.emit('presets')
		} catch (err) {
			if (!(err instanceof ServerError)) throw err
			this._log('debug', `No preset names yet: ${err.message}`)
		}
	}

	_onMessage(ws, data) {
		if (this._ws !== ws) return
		let msg
		try {
			msg = JSON.parse(data.toString())
		} catch {
			this._log('warn', 'The control server sent a message that is not JSON')
			return
		}
		if (!msg || typeof msg !== 'object') return
		this._heard()
		if (typeof msg.event === 'string') {
			this._onEvent(ws, msg)
			return
		}
		const pending = msg.id !== undefined ? this._pending.get(msg.id) : undefined
		if (!pending) {
			if (msg.result === 'error') this._log('warn', `Control server: ${msg.error}`)
			return
		}
		this._pending.delete(msg.id)
		clearTimeout(pending.timer)
		if (msg.result === 'error')
			pending.reject(new ServerError(String(msg.error ?? 'Refused'), pending.command, String(msg.code ?? '')))
		else pending.resolve(msg)
	}

	_onEvent(ws, msg) {
		switch (msg.event) {
			case 'challenge':
				// Only the first message of a connection, and only as text.
				if (this._challenge === null || this._challenge.resolve) {
					const nonce = typeof msg.nonce === 'string' ? msg.nonce : null
					const waiter = this._challenge?.resolve
					this._challenge = { nonce }
					if (nonce === null) this._log('warn', 'The control server sent a challenge without a nonce')
					waiter?.(nonce)
				}
				break
			case 'change':
				this._storeValue(msg, true)
				break
			case 'unit':
				if (msg.unit) this._setUnit(msg.unit)
				break
			case 'presets':
				if (this.ready) this._loadPresetNames().catch((err) => this._log('debug', err.message))
				break
			case 'meters':
				this.meters = { in: msg.in ?? [], out: msg.out ?? [], limit: msg.limit ?? [] }
				this.emit('meters', this.meters)
				break
			default:
				break
		}
	}

	_storeValue(msg, announce) {
		if (msg.path === undefined) return undefined
		const entry = { path: msg.path, value: msg.value, number: msg.number, raw: msg.raw }
		const key = normalisePath(msg.path)
		const old = this.values.get(key)
		this.values.set(key, entry)
		if (announce && (!old || old.value !== entry.value || old.number !== entry.number)) this.emit('change', entry)
		return entry
	}

	_setUnit(unit) {
		const wasLinked = !!(this.unit?.linked && this.unit?.answering)
		const same = JSON.stringify(this.unit) === JSON.stringify(unit)
		this.unit = unit
		if (!same) this.emit('unit', unit)
		const linked = !!(unit.linked && unit.answering)
		// A unit that was just linked: fetch what it holds.
		if (this.ready && linked && !wasLinked) {
			this._loadValues().catch((err) => this._log('debug', err.message))
			this._loadPresetNames().catch((err) => this._log('debug', err.message))
		}
		if (this.ready) this._statusFromUnit()
	}

	_statusFromUnit() {
		if (this.frozen) this._setStatus('connection_failure', this._frozenText())
		else if (!this.unit || !this.unit.linked) this._setStatus('warning', 'No unit linked')
		else if (!this.unit.answering) this._setStatus('warning', 'Unit not answering')
		else this._setStatus('ok', '')
	}

	_setStatus(state, message) {
		if (this.state === state && this.message === message) return
		this.state = state
		this.message = message
		this.emit('status', state, message)
	}

	_log(level, text) {
		this.emit('log', level, text)
	}
}
