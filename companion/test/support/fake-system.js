// A control server of several units and their groups, faked on loopback as
// the protocol document describes one: `system`, requests naming their unit,
// group paths, fades, `clock` and the deadline of each request (`sent`), and
// the events of each unit and group to subscribers. Its state is plain data
// a test can read and change; `received` holds every request.

import { once } from 'node:events'
import WebSocket, { WebSocketServer } from 'ws'
import { CHANNELS, OUTPUTS } from '../../src/channels.js'

const GAIN_MIN = -60
const GAIN_MAX = 15
const DEFAULT_DEADLINE = 1000

function makeUnit(name, number) {
	const values = new Map()
	for (const c of CHANNELS) {
		values.set(`${c.path}/gain`.toLowerCase(), { path: `${c.path}/gain`, number: 0 })
		values.set(`${c.path}/mute`.toLowerCase(), { path: `${c.path}/mute`, number: 0 })
	}
	return {
		name,
		number,
		linked: true,
		answering: true,
		lock: 'none',
		preset: { bank: 'internal', preset: 1, name: `${name.toUpperCase()} ONE`, edited: false },
		presets: {
			internal: [1, 2, 3].map((n) => ({ preset: n, name: `${name.toUpperCase()} ${n}`, locked: false })),
			card: [],
		},
		values,
	}
}

function shown(v) {
	const isMute = v.path.endsWith('/mute')
	return {
		path: v.path,
		value: isMute ? (v.number ? 'On' : 'Off') : `${v.number.toFixed(1)} dB`,
		number: v.number,
		raw: isMute ? v.number : Math.round((v.number - GAIN_MIN) * 10),
	}
}

// gradualFades: a fade moves its gain (or trim) a step every 50 ms over its
// seconds, answered at its start, and ends when anything else changes that
// control, as the server does; otherwise it reaches its target at once.
export async function startFakeSystem({ units = ['left', 'right', 'subs'], groups = [], gradualFades = false } = {}) {
	const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 })
	await once(wss, 'listening')
	const state = {
		units: new Map(units.map((n, i) => [n.toLowerCase(), makeUnit(n, i + 1)])),
		groups: new Map(groups.map((g) => [g.name.toLowerCase(), { ...g, trim: 0 }])),
	}
	const received = []
	const subscribers = new Set()
	const fades = new Map()   // unit|path or group path -> its interval
	const stopFade = (key) => {
		clearInterval(fades.get(key))
		fades.delete(key)
	}
	const startFade = (key, from, to, seconds, apply) => {
		stopFade(key)
		const start = Date.now()
		fades.set(
			key,
			setInterval(() => {
				const f = Math.min(1, (Date.now() - start) / (seconds * 1000))
				apply(Math.round((from + (to - from) * f) * 10) / 10)
				if (f >= 1) stopFade(key)
			}, 50),
		)
	}
	const fadeKey = (u, path) => `${u.name}|${path}`.toLowerCase()
	let pausedUntil = 0

	const broadcast = (msg) => {
		const text = JSON.stringify(msg)
		for (const ws of subscribers) if (ws.readyState === WebSocket.OPEN) ws.send(text)
	}
	const unitJson = (u) => ({
		unit: u.name,
		name: `QSR ${u.name}`,
		number: u.number,
		version: '1.0',
		lock: u.lock,
		linked: u.linked,
		answering: u.answering,
		preset: { ...u.preset },
		channels: CHANNELS.map((c) => ({ path: c.path, name: `${u.name} ${c.label}` })),
	})
	// The channel paths a group member stands for.
	const memberPaths = (member) => {
		const [unit, ...rest] = member.split('/')
		const paths = rest.length ? [rest.join('/')] : OUTPUTS.map((o) => o.path)
		return paths.map((p) => ({ unit: state.units.get(unit.toLowerCase()), path: p }))
	}
	const groupMuted = (g) =>
		g.members.flatMap(memberPaths).every(({ unit, path }) => unit.values.get(`${path}/mute`.toLowerCase()).number !== 0)
	const groupEvent = (g) => broadcast({ event: 'group', group: g.name, mute: groupMuted(g), trim: g.trim })
	const change = (u, v, number) => {
		v.number = number
		broadcast({ event: 'change', unit: u.name, ...shown(v) })
		for (const g of state.groups.values()) groupEvent(g)
	}
	const setValue = (u, path, number) => {
		const v = u.values.get(path.toLowerCase())
		change(u, v, Math.min(GAIN_MAX, Math.max(GAIN_MIN, number)))
		return shown(v)
	}

	const fail = (error, code) => ({ result: 'error', error, code })
	// The unit a request names: refusals as the server gives them.
	const unitOf = (request) => {
		if (request.unit === undefined) return state.units.size > 1 ? fail('Unit required', 'unit_required') : [...state.units.values()][0]
		return state.units.get(String(request.unit).toLowerCase()) ?? fail(`Unknown unit ${request.unit}`, 'unknown_unit')
	}
	const changeable = (u) => (!u.linked ? fail('No unit linked', 'no_unit') : !u.answering ? fail('Unit not answering', 'not_answering') : null)

	const groupCommand = (request, name, what) => {
		const g = state.groups.get(String(name).toLowerCase())
		if (!g) return fail(`Unknown unit ${name}`, 'unknown_unit')
		const members = []
		const limited = []
		for (const member of g.members) {
			for (const { unit, path } of memberPaths(member)) {
				const refused = changeable(unit)
				if (refused) {
					members.push({ unit: unit.name, path, result: 'error', code: refused.code, error: refused.error })
					continue
				}
				what(unit, path, limited)
				members.push({ unit: unit.name, path, result: 'ok' })
			}
		}
		groupEvent(g)
		const failed = members.find((m) => m.result === 'error')
		return failed ? { ...fail(failed.error, failed.code), members } : { result: 'ok', members, limited }
	}

	const handle = (ws, request, arrived) => {
		const offset = ws.clockOffset
		if (request.command !== 'clock' && request.command !== 'auth' && request.sent !== undefined && offset !== undefined) {
			const deadline = request.deadline ?? DEFAULT_DEADLINE
			if (arrived > request.sent + offset + deadline) return fail('Too late: not carried out', 'too_late')
		}
		switch (request.command) {
			case 'clock': {
				const now = Date.now()
				const seen = arrived - request.time
				ws.clockOffset = ws.clockOffset === undefined ? seen : Math.min(ws.clockOffset, seen)
				return { result: 'ok', time: now }
			}
			case 'subscribe':
				subscribers.add(ws)
				return { result: 'ok' }
			case 'system':
				return {
					result: 'ok',
					units: [...state.units.values()].map((u) => ({ name: u.name, number: u.number, port: `/dev/fake${u.number}`, linked: u.linked, answering: u.answering, lock: u.lock })),
					groups: [...state.groups.values()].map((g) => ({ name: g.name, members: g.members, mute: groupMuted(g), trim: g.trim })),
				}
			case 'recall':
				if (request.group !== undefined) {
					return groupCommand(request, request.group, (unit) => {
						unit.preset = { bank: request.bank, preset: request.preset, name: `P${request.preset}`, edited: false }
						broadcast({ event: 'unit', unit: unitJson(unit) })
					})
				}
				break
			default:
				break
		}
		const path = String(request.path ?? '')
		const group = /^group\/([^/]+)\/(mute|gain)$/i.exec(path)
		if (group) {
			const g = state.groups.get(group[1].toLowerCase())
			if (!g) return fail(`Unknown unit ${group[1]}`, 'unknown_unit')
			const isMute = group[2].toLowerCase() === 'mute'
			if (request.command === 'get') return { result: 'ok', path, value: isMute ? (groupMuted(g) ? 'On' : 'Off') : `${g.trim} dB`, number: isMute ? Number(groupMuted(g)) : g.trim }
			const value = Number(request.value)
			if (isMute) return groupCommand(request, g.name, (unit, p) => setValue(unit, `${p}/mute`, value ? 1 : 0))
			const trimTo = (to) => {
				const delta = to - g.trim
				g.trim = to
				return groupCommand(request, g.name, (unit, p, limited) => {
					const v = unit.values.get(`${p}/gain`.toLowerCase())
					const wanted = v.number + delta
					if (wanted < GAIN_MIN || wanted > GAIN_MAX) limited.push(`${unit.name}/${p}`)
					setValue(unit, `${p}/gain`, wanted)
				})
			}
			stopFade(path.toLowerCase())
			if (gradualFades && request.command === 'fade' && request.seconds > 0) {
				startFade(path.toLowerCase(), g.trim, value, request.seconds, trimTo)
				return { result: 'ok', path, value: `${g.trim} dB`, number: g.trim }
			}
			return trimTo(value)
		}
		const u = unitOf(request)
		if (u.result === 'error') return u
		const v = u.values.get(path.toLowerCase())
		if (v && ['set', 'step', 'fade'].includes(request.command)) stopFade(fadeKey(u, path))
		if (request.command === 'recall') for (const key of [...fades.keys()]) if (key.startsWith(`${u.name}|`.toLowerCase())) stopFade(key)
		switch (request.command) {
			case 'unit':
				return { result: 'ok', unit: unitJson(u) }
			case 'list':
				if (!u.linked) return fail('No unit linked', 'no_unit')
				return { result: 'ok', controls: [...u.values.values()].map((x) => ({ ...shown(x), name: x.path, min: 0, max: 1 })) }
			case 'presets':
				if (!u.linked) return fail('No unit linked', 'no_unit')
				return { result: 'ok', ...u.presets }
			case 'get':
				return v ? { result: 'ok', ...shown(v) } : fail(`Unknown path ${path}`, 'unknown_path')
			default:
				break
		}
		const refused = changeable(u)
		if (refused) return refused
		switch (request.command) {
			case 'set':
				if (!v) return fail(`Unknown path ${path}`, 'unknown_path')
				return { result: 'ok', ...setValue(u, path, Number(request.value)) }
			case 'step':
				if (!v) return fail(`Unknown path ${path}`, 'unknown_path')
				return { result: 'ok', ...setValue(u, path, v.number + 0.5 * request.steps) }
			case 'fade':
				// Answered at its start; here it reaches its target at once.
				if (!v) return fail(`Unknown path ${path}`, 'unknown_path')
				if (gradualFades && request.seconds > 0) startFade(fadeKey(u, path), v.number, Number(request.value), request.seconds, (n) => setValue(u, path, n))
				else setTimeout(() => setValue(u, path, Number(request.value)), 10)
				return { result: 'ok', ...shown(v) }
			case 'recall':
				u.preset = { bank: request.bank, preset: request.preset, name: `P${request.preset}`, edited: false }
				broadcast({ event: 'unit', unit: unitJson(u) })
				return { result: 'ok', preset: u.preset }
			case 'mute_all':
			case 'unmute_all':
				for (const o of OUTPUTS) setValue(u, `${o.path}/mute`, request.command === 'mute_all' ? 1 : 0)
				return { result: 'ok' }
			default:
				return fail(`Unknown command ${request.command}`, 'unknown_command')
		}
	}

	wss.on('connection', (ws) => {
		ws.on('error', () => {})
		ws.on('close', () => subscribers.delete(ws))
		ws.on('message', (data) => {
			const request = JSON.parse(data.toString())
			received.push(request)
			const answer = () => {
				if (ws.readyState !== WebSocket.OPEN) return
				const unit = request.unit !== undefined ? { unit: request.unit } : {}
				ws.send(JSON.stringify({ id: request.id, ...unit, ...handle(ws, request, Date.now()) }))
			}
			// A paused server reads what waited once it goes on: that is when
			// a request reaches it.
			const wait = pausedUntil - Date.now()
			if (wait > 0) setTimeout(answer, wait)
			else answer()
		})
	})

	return {
		port: wss.address().port,
		state,
		received,
		unit: (name) => state.units.get(name.toLowerCase()),
		value: (unit, path) => state.units.get(unit.toLowerCase()).values.get(path.toLowerCase()).number,
		// Stops answering for `ms`, as a server that froze (requests wait).
		pause(ms) {
			pausedUntil = Date.now() + ms
		},
		setLink(name, linked, answering = linked) {
			const u = state.units.get(name.toLowerCase())
			u.linked = linked
			u.answering = answering
			broadcast({ event: 'unit', unit: unitJson(u) })
		},
		// A knob turned on a unit.
		turn(name, path, number) {
			stopFade(fadeKey(state.units.get(name.toLowerCase()), path))
			setValue(state.units.get(name.toLowerCase()), path, number)
		},
		meters(name, fields) {
			broadcast({ event: 'meters', unit: state.units.get(name.toLowerCase()).name, ...fields })
		},
		close() {
			for (const key of [...fades.keys()]) stopFade(key)
			for (const ws of wss.clients) ws.terminate()
			return new Promise((resolve) => wss.close(() => resolve()))
		},
	}
}
