// The control server's WebSocket JSON protocol, without the show-control
// program: one connection kept open (reconnected with a growing pause when
// it drops), requests matched to their answers by id, and the state of each
// unit (unit, current preset, control values, preset names, meters) and
// group kept up to date from the snapshot taken at connect and the events
// sent to subscribers.
//
// A server of one unit is spoken to as it always was: no request names a
// unit, and its one record is named '' ("the only unit"). A server of
// several units (its `system` lists more than one) gets the unit's name on
// every request for a unit; groups are addressed by their own paths.
//
// The state is taken from events only, never from the answers to our own
// commands: the server sends, once a tick, what differs from the previous
// tick, so an answer's value can be undone within the tick (set 0, then
// "mute all" sets 1 again) without any event; a state fed by that answer
// would stay wrong, one fed by events stays right.
//
// The connection itself (reconnecting, the login by challenge, the clock and
// the time each change was sent, the heartbeat, requests and their answers)
// is the one the web remote page uses too: web/control-client.js. When
// nothing at all has come from the server for 2 s it is taken for frozen:
// the status says so, `linked` is false and commands are refused at once
// rather than queued behind a server that may carry them out much later.
// The first message from it again ends that.
//
// Fades: the server says nothing of a fade but the values it moves, so the
// fades this connection started are followed here: one runs from its answer
// until its gain (or group trim) reaches the target, until its time is over
// (and a second for the last events), until the value moves away from the
// target (someone else moved it), or until this connection sets, steps or
// fades that control again, recalls on its unit, or the unit is lost.
//
// Events: 'status' (state, message), 'ready', 'disconnected', 'unit' (unit,
// name), 'link' (the server froze or answers again), 'values' (name: the
// snapshot of every control of that unit), 'change' (entry, name),
// 'presets' (name), 'meters' (meters, name), 'group' (group), 'fade' (a
// fade started or ended), 'log' (level, text). `name` is the unit's record name ('' for the only unit).
// States: 'idle', 'connecting', 'ok', 'warning', 'connection_failure',
// 'bad_config'.

import { createHmac } from 'node:crypto'
import { EventEmitter } from 'node:events'
import WebSocket from 'ws'
import shared from '../../web/control-client.js'
import { normalisePath } from './channels.js'
import { UnitRecord } from './unit-record.js'

const { ControlConnection, ServerError, UnconfirmedError } = shared
// A refusal by the server (ServerError: its text for people, its code for
// the program to act on), and a request sent whose answer never came
// (UnconfirmedError: it may have been carried out, or may still be).
export { ServerError, UnconfirmedError }

// The answer to a login challenge: lowercase hex of HMAC-SHA256 keyed with
// the token's UTF-8 bytes over the nonce's text.
export function challengeAnswer(token, nonce) {
	return createHmac('sha256', Buffer.from(String(token), 'utf8')).update(String(nonce), 'latin1').digest('hex')
}

// Unit names compare without regard to case.
export function unitKey(name) {
	return String(name ?? '').trim().toLowerCase()
}

// A value typed on a button: plain numbers go as numbers (the control's own
// unit), anything else as the text the editor's box would read.
export function toValue(input) {
	if (typeof input === 'number') return input
	const text = String(input ?? '').trim()
	if (/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(text)) return Number(text)
	return text
}

// A target typed on a button as a number of dB: "-3.5", "-3,5 dB", "+6dB";
// NaN when it is none.
export function toDecibels(input) {
	if (typeof input === 'number') return input
	const text = String(input ?? '')
		.trim()
		.replace(/\s*db$/i, '')
		.replace(',', '.')
	return /^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(text) ? Number(text) : NaN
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
	// How long after its time a fade is still taken as running while its
	// last values are on their way.
	fadeGraceMs: 1000,
	// How long after it was sent a request may still be carried out (ms,
	// 50..60000); unset: the server's default.
	deadlineMs: undefined,
}

export class QsrClient extends EventEmitter {
	constructor(options = {}) {
		super()
		this.options = { ...DEFAULTS, ...options }
		this.state = 'idle'
		this.message = ''
		this.ready = false
		this._conn = null
		this.frozen = false
		this.errorCode = ''
		this._running = false
		this._fades = new Map()
		this._resetData()
	}

	_resetData() {
		// Records by unitKey(name); one named '' on a server of one unit.
		this.units = new Map([['', new UnitRecord('')]])
		this.multi = false
		this.groups = new Map()
		// The name a system of one unit gives its unit ('' when not told).
		this._onlyName = ''
	}

	// The record of a unit as an option names it: '' is the only unit of a
	// server of one unit (so is its own name there); on a system, a unit of
	// it. Undefined when there is none such.
	record(name = '') {
		const key = unitKey(name)
		if (!this.multi) {
			const only = this.units.get('')
			if (key === '' || key === unitKey(only.unit?.name) || key === unitKey(this._onlyName)) return only
			return undefined
		}
		return key === '' ? undefined : this.units.get(key)
	}

	// The units' names as the server gives them (one unit: its name).
	get unitNames() {
		if (!this.multi) return this.units.get('').unit?.name ? [this.units.get('').unit.name] : []
		return [...this.units.values()].map((r) => r.name)
	}

	// The only unit's state (a server of one unit), as before there were
	// systems.
	get unit() {
		return this.multi ? null : this.units.get('').unit
	}
	get values() {
		return this.record('')?.values ?? new Map()
	}
	get presetNames() {
		return this.record('')?.presetNames ?? { internal: new Map(), card: new Map() }
	}
	get meters() {
		return this.record('')?.meters ?? null
	}

	// Starts connecting; keeps the connection until stop().
	start() {
		if (this._running) return
		this._running = true
		this._setStatus('connecting', `Connecting to ${this.url}`)
		this._conn = this._connection()
		this._conn.start()
	}

	stop() {
		this._running = false
		const conn = this._conn
		this._conn = null
		conn?.stop()
		this._endFades(() => true)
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

	// A command for a unit: on a system it names the unit; on a server of one
	// unit it names none (as it always did), and a unit other than the only
	// one is refused here, before anything is sent.
	requestFor(unit, command) {
		const addressed = this._address(unit, command)
		if (addressed instanceof Error) return Promise.reject(addressed)
		return this.request(addressed)
	}

	_address(unit, command) {
		const name = String(unit ?? '').trim()
		if (!this.ready) return command
		// A group's control (set any control by path) belongs to no unit.
		if (!name && /^group\//i.test(String(command.path ?? '').trim())) return command
		if (!this.multi) {
			if (name && !this.record(name)) return new ServerError(`Unknown unit ${name}: the server has one unit`, 'unknown_unit', command)
			return command
		}
		if (!name) return new ServerError('Choose a unit: the server has several', 'unit_required', command)
		const record = this.record(name)
		if (!record) return new ServerError(`Unknown unit ${name}`, 'unknown_unit', command)
		return { ...command, unit: record.name }
	}

	// The server is reached, answers, and its unit is linked and answering (on
	// a system: every unit, or the one named).
	get linked() {
		if (!this.ready || this.frozen) return false
		if (!this.multi) return this.units.get('').linked
		return [...this.units.values()].every((r) => r.linked)
	}

	unitLinked(unit = '') {
		return !!(this.ready && !this.frozen && this.record(unit)?.linked)
	}

	_request(command) {
		if (!this._conn) return Promise.reject(new Error('Not connected to the control server'))
		return this._conn.request(command)
	}

	// --- the commands buttons use ---

	// get, set and step resolve with {path, value, number, raw}. `unit` names
	// the unit ('' or absent: the only unit).
	get(path, unit) {
		return this.requestFor(unit, { command: 'get', path })
	}
	set(path, value, unit) {
		this._endFade(this._fadeKey(path, unit))
		return this.requestFor(unit, { command: 'set', path, value: toValue(value) })
	}
	step(path, steps = 1, unit) {
		this._endFade(this._fadeKey(path, unit))
		return this.requestFor(unit, { command: 'step', path, steps: Math.trunc(Number(steps)) || 0 })
	}
	// Mute on (true), off (false) or the other way round ('toggle'; from the
	// unit's value now, not from the last event, which may be a tick old).
	async mute(channelPath, how, unit) {
		const path = `${channelPath}/mute`
		return this.set(path, (await this._muteTarget(how, () => this.get(path, unit), path)) ? 1 : 0, unit)
	}
	async _muteTarget(how, read, path) {
		if (how !== 'toggle') return !!how
		let now
		try {
			now = await read()
		} catch (err) {
			// Only the reading went out: nothing was changed.
			if (err.unconfirmed) throw new Error(`No answer to reading ${path}: the mute was not sent`)
			throw err
		}
		return Number(now.number) === 0
	}
	async recall(bank, preset, unit) {
		const record = this.record(unit)
		if (record) this._endFades((key) => key.startsWith(`${unitKey(record.name)}|`))
		const answer = await this.requestFor(unit, { command: 'recall', bank, preset: Number(preset) })
		return answer.preset
	}
	async store(bank, preset, name, unit) {
		const answer = await this.requestFor(unit, { command: 'store', bank, preset: Number(preset), name: String(name ?? '') })
		return answer.preset
	}
	muteAll(unit) {
		return this.requestFor(unit, { command: 'mute_all' })
	}
	unmuteAll(unit) {
		return this.requestFor(unit, { command: 'unmute_all' })
	}
	// Moves a gain to `target` (dB) over `seconds`; the server runs it and
	// answers at its start. The target goes as a number.
	fade(path, target, seconds, unit) {
		const command = { command: 'fade', path, value: toDecibels(target), seconds: Number(seconds) }
		if (!Number.isFinite(command.value)) return Promise.reject(this._notDecibels(target, command))
		return this._fadeRequest(this._fadeKey(path, unit), command, () => this.requestFor(unit, command))
	}
	// A fade's request, followed from its answer (see Fades above).
	async _fadeRequest(key, command, send) {
		this._endFade(key)
		const answer = await send()
		if (key !== undefined && command.seconds > 0) {
			const from = Number(answer?.number)
			if (!(Number.isFinite(from) && Math.abs(from - command.value) < 0.05)) {
				const timer = setTimeout(() => this._endFade(key), command.seconds * 1000 + this.options.fadeGraceMs)
				timer.unref?.()
				this._fades.set(key, { target: command.value, last: Number.isFinite(from) ? from : undefined, timer })
				this.emit('fade', key)
			}
		}
		return answer
	}
	// Whether a fade this connection started on the control is running.
	fading(path, unit) {
		const key = this._fadeKey(path, unit)
		return key !== undefined && this._fades.has(key)
	}
	_fadeKey(path, unit) {
		const p = normalisePath(path)
		if (p.startsWith('group/')) return `|${p}`
		const record = this.record(unit)
		return record ? `${unitKey(record.name)}|${p}` : undefined
	}
	_endFade(key) {
		const f = key !== undefined ? this._fades.get(key) : undefined
		if (!f) return
		clearTimeout(f.timer)
		this._fades.delete(key)
		this.emit('fade', key)
	}
	_endFades(which) {
		for (const key of [...this._fades.keys()]) if (which(key)) this._endFade(key)
	}
	// A new value of a control that may be fading: at the target it ends;
	// moved away from it, someone else moved it and the server ended it.
	_fadeMoved(key, number) {
		const f = this._fades.get(key)
		const n = Number(number)
		if (!f || !Number.isFinite(n)) return
		const off = Math.abs(n - f.target)
		if (off < 0.05 || (f.last !== undefined && off > Math.abs(f.last - f.target) + 0.05)) this._endFade(key)
		else f.last = n
	}
	_notDecibels(target, command) {
		return new ServerError(`Not a number of dB: "${String(target ?? '').slice(0, 40)}"`, 'bad_value', command)
	}

	// Groups (of a system): every member at once. Answers list what each
	// member did; a refusal of any member rejects with its code.
	async groupMute(group, how) {
		const path = `group/${group}/mute`
		return this.request({ command: 'set', path, value: (await this._muteTarget(how, () => this.request({ command: 'get', path }), path)) ? 1 : 0 })
	}
	groupTrim(group, db) {
		this._endFade(this._fadeKey(`group/${group}/gain`))
		return this.request({ command: 'set', path: `group/${group}/gain`, value: toValue(db) })
	}
	groupFade(group, target, seconds) {
		const command = { command: 'fade', path: `group/${group}/gain`, value: toDecibels(target), seconds: Number(seconds) }
		if (!Number.isFinite(command.value)) return Promise.reject(this._notDecibels(target, command))
		return this._fadeRequest(this._fadeKey(command.path), command, () => this.request(command))
	}
	async groupRecall(group, bank, preset) {
		return this.request({ command: 'recall', group: String(group), bank, preset: Number(preset) })
	}

	// --- the state ---

	valueOf(path, unit) {
		return this.record(unit)?.valueOf(path)
	}
	isMuted(channelPath, unit) {
		const v = this.valueOf(`${channelPath}/mute`, unit)
		return v !== undefined && Number(v.number) !== 0
	}
	get preset() {
		return this.presetOf('')
	}
	presetOf(unit) {
		return this.record(unit)?.unit?.preset ?? null
	}
	presetName(bank, preset, unit) {
		return this.record(unit)?.presetName(bank, preset)
	}
	channelName(channelPath, unit) {
		return this.record(unit)?.channelName(channelPath)
	}
	group(name) {
		return this.groups.get(unitKey(name))
	}
	// Whether output N's limiter is active (from the meters); never while the
	// unit or the server does not answer, when the meters are not live.
	limiting(output, unit) {
		return this.unitLinked(unit) && !!this.record(unit)?.meters?.limit?.[Number(output) - 1]
	}

	// --- the connection ---

	_connection() {
		const o = this.options
		return new ControlConnection({
			options: {
				server: 'the control server',
				requestTimeoutMs: o.requestTimeoutMs,
				openTimeoutMs: o.requestTimeoutMs,
				challengeWaitMs: o.challengeWaitMs,
				heartbeatMs: o.keepAliveMs,
				staleMs: o.frozenAfterMs,
				retryMinMs: o.retryMinMs,
				retryMaxMs: o.retryMaxMs,
				deadlineMs: o.deadlineMs,
			},
			url: () => this.url,
			openSocket: (url) => new WebSocket(url, { maxPayload: 16 * 1024 * 1024 }),
			hmac: challengeAnswer,
			token: () => String(o.token ?? ''),
			setup: () => this._load(),
			// A server without the clock: the unit, whose answer is not state
			// (see above).
			heartbeat: (conn) => conn.request({ command: 'unit' }),
			on: {
				connecting: () => {
					this.errorCode = ''
				},
				ready: () => {
					this.ready = true
					this.emit('ready')
					this._statusFromUnit()
				},
				closed: (info) => this._closed(info),
				stale: (on) => this._stale(on),
				event: (msg) => this._onEvent(msg),
				unanswered: (err) => this._log('warn', `Control server: ${err.message}`),
				loginRefused: (err) => {
					this.errorCode = err.code
					this._setStatus('bad_config', err.message)
				},
				log: (level, text) => this._log(level, text),
			},
		})
	}

	// What the module shows, read once logged in: then the connection is ready.
	async _load() {
		await this._request({ command: 'subscribe', meters: !!this.options.meters })
		await this._loadSystem()
		for (const record of [...this.units.values()]) {
			const answer = await this._request(this._unitCommand(record, { command: 'unit' }))
			if (answer.unit) this._setUnit(record, answer.unit)
			await this._loadValues(record)
			await this._loadPresetNames(record)
		}
	}

	_closed({ wasReady, error, openFailed }) {
		this._endFades(() => true)
		this.frozen = false
		this.ready = false
		if (wasReady) this.emit('disconnected')
		if (!this._running) return
		if (openFailed) this._setStatus('bad_config', error)
		else if (this.state !== 'bad_config') this._setStatus('connection_failure', error || 'Connection closed')
	}

	// The units and groups of the server. One that does not know `system`
	// has one unit; so has a system of one unit, spoken to as such.
	async _loadSystem() {
		this.units = new Map([['', new UnitRecord('')]])
		this.multi = false
		this.groups = new Map()
		this._onlyName = ''
		let answer
		try {
			answer = await this._request({ command: 'system' })
		} catch (err) {
			if (!(err instanceof ServerError)) throw err
			this._log('debug', `No system: ${err.message}`)
			return
		}
		const names = (Array.isArray(answer.units) ? answer.units : [])
			.map((u) => (typeof u?.name === 'string' ? u.name : ''))
			.filter((n) => n)
		if (names.length > 1) {
			this.multi = true
			this.units = new Map(names.map((n) => [unitKey(n), new UnitRecord(n)]))
		} else if (names.length === 1) {
			this._onlyName = names[0]
		}
		for (const g of Array.isArray(answer.groups) ? answer.groups : []) {
			if (typeof g?.name !== 'string' || !g.name) continue
			this.groups.set(unitKey(g.name), {
				name: g.name,
				members: Array.isArray(g.members) ? g.members.map(String) : [],
				mute: !!g.mute,
				trim: Number.isFinite(Number(g.trim)) ? Number(g.trim) : 0,
			})
		}
	}

	// A request about one unit: on a system it names the unit.
	_unitCommand(record, command) {
		return this.multi ? { ...command, unit: record.name } : command
	}

	_frozenText() {
		return `No answer from the control server for ${this.options.frozenAfterMs / 1000} s`
	}

	// Nothing heard from the server for a while (on), or heard again.
	_stale(on) {
		if (this.frozen === on) return
		this.frozen = on
		if (on) this._setStatus('connection_failure', this._frozenText())
		else {
			this._log('info', 'The control server answers again')
			this._statusFromUnit()
		}
		this.emit('link')
	}

	async _loadValues(record) {
		try {
			const answer = await this._request(this._unitCommand(record, { command: 'list' }))
			for (const c of answer.controls ?? []) this._storeValue(record, c, false)
			this.emit('values', record.name)
		} catch (err) {
			// No unit linked yet: the values come once it is.
			if (!(err instanceof ServerError)) throw err
			this._log('debug', `No control values yet${record.name ? ` of ${record.name}` : ''}: ${err.message}`)
		}
	}

	async _loadPresetNames(record) {
		try {
			const answer = await this._request(this._unitCommand(record, { command: 'presets' }))
			for (const bank of ['internal', 'card']) {
				const names = new Map()
				for (const p of answer[bank] ?? []) names.set(Number(p.preset), { name: p.name, locked: !!p.locked })
				record.presetNames[bank] = names
			}
			this.emit('presets', record.name)
		} catch (err) {
			if (!(err instanceof ServerError)) throw err
			this._log('debug', `No preset names yet${record.name ? ` of ${record.name}` : ''}: ${err.message}`)
		}
	}

	// The record an event is about: on a system the unit it names (a unit
	// event names it inside the unit), on a server of one unit the only one.
	_eventRecord(msg) {
		if (!this.multi) return this.units.get('')
		const name = typeof msg.unit === 'string' ? msg.unit : msg.unit?.unit
		return typeof name === 'string' ? this.units.get(unitKey(name)) : undefined
	}

	_onEvent(msg) {
		switch (msg.event) {
			case 'change': {
				const record = this._eventRecord(msg)
				if (record) this._storeValue(record, msg, true)
				break
			}
			case 'unit': {
				const record = this._eventRecord(msg)
				if (record && msg.unit && typeof msg.unit === 'object') this._setUnit(record, msg.unit)
				break
			}
			case 'presets': {
				const record = this._eventRecord(msg)
				if (record && this.ready) this._loadPresetNames(record).catch((err) => this._log('debug', err.message))
				break
			}
			case 'meters': {
				const record = this._eventRecord(msg)
				if (!record) break
				const list = (v) => (Array.isArray(v) ? v : [])
				record.meters = { in: list(msg.in), out: list(msg.out), limit: list(msg.limit) }
				this.emit('meters', record.meters, record.name)
				break
			}
			case 'group': {
				const group = this.groups.get(unitKey(msg.group))
				if (!group) break
				const mute = !!msg.mute
				const trim = Number.isFinite(Number(msg.trim)) ? Number(msg.trim) : group.trim
				this._fadeMoved(`|group/${unitKey(group.name)}/gain`, trim)
				if (group.mute === mute && group.trim === trim) break
				group.mute = mute
				group.trim = trim
				this.emit('group', group)
				break
			}
			default:
				break
		}
	}

	_storeValue(record, msg, announce) {
		if (msg.path === undefined) return undefined
		const entry = { path: msg.path, value: msg.value, number: msg.number, raw: msg.raw }
		const key = normalisePath(msg.path)
		const old = record.values.get(key)
		record.values.set(key, entry)
		if (announce) this._fadeMoved(`${unitKey(record.name)}|${key}`, entry.number)
		if (announce && (!old || old.value !== entry.value || old.number !== entry.number)) this.emit('change', entry, record.name)
		return entry
	}

	_setUnit(record, unit) {
		const wasLinked = record.linked
		const same = JSON.stringify(record.unit) === JSON.stringify(unit)
		record.unit = unit
		// A unit lost or no longer answering ends its fades.
		if (!record.linked) this._endFades((key) => key.startsWith(`${unitKey(record.name)}|`))
		if (!same) this.emit('unit', unit, record.name)
		// A unit that was just linked: fetch what it holds.
		if (this.ready && record.linked && !wasLinked) {
			this._loadValues(record).catch((err) => this._log('debug', err.message))
			this._loadPresetNames(record).catch((err) => this._log('debug', err.message))
		}
		if (this.ready) this._statusFromUnit()
	}

	_statusFromUnit() {
		if (this.frozen) {
			this._setStatus('connection_failure', this._frozenText())
			return
		}
		if (!this.multi) {
			const unit = this.units.get('').unit
			if (!unit || !unit.linked) this._setStatus('warning', 'No unit linked')
			else if (!unit.answering) this._setStatus('warning', 'Unit not answering')
			else this._setStatus('ok', '')
			return
		}
		// A system: which units are not there, by name.
		const lost = (state) => [...this.units.values()].filter((r) => r.linkState === state).map((r) => r.name)
		const parts = []
		const unlinked = lost('not linked')
		const silent = lost('not answering')
		if (unlinked.length) parts.push(`Not linked: ${unlinked.join(', ')}`)
		if (silent.length) parts.push(`Not answering: ${silent.join(', ')}`)
		if (parts.length) this._setStatus('warning', parts.join('; '))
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
