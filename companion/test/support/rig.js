// The real programs for the tests: a virtual unit (`qsr-tool emulate
// --panel`, its front panel driven through its standard input) and the
// control server (`qsr-tool serve`) linked to it, on free loopback ports.
// Everything started here is stopped by stopAll(), and at exit.

import { spawn, spawnSync } from 'node:child_process'
import { once } from 'node:events'
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import net from 'node:net'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import WebSocket from 'ws'

const here = path.dirname(fileURLToPath(import.meta.url))
export const QSR_TOOL = path.resolve(process.env.QSR_TOOL || path.join(here, '..', '..', '..', 'build', 'qsr-tool'))
// Without a build the live tests are skipped, unless the tool was named.
export const haveTool = existsSync(QSR_TOOL) || !!process.env.QSR_TOOL

const started = new Set()

process.on('exit', () => {
	for (const p of started) {
		try {
			p.kill('SIGKILL')
		} catch {
			// already gone
		}
	}
})

export function sleep(ms) {
	return new Promise((resolve) => setTimeout(resolve, ms))
}

// Polls until check() gives something truthy; fails after timeoutMs, with
// what explain() then says (when given) in the message.
export async function waitFor(check, what, timeoutMs = 10000, explain) {
	const end = Date.now() + timeoutMs
	let last
	for (;;) {
		try {
			last = await check()
			if (last) return last
		} catch (err) {
			last = err
		}
		if (Date.now() > end) {
			const detail = explain ? `; ${await explain()}` : ''
			throw new Error(`Timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})${detail}`)
		}
		await sleep(50)
	}
}

export async function freePort() {
	const srv = net.createServer()
	srv.listen(0, '127.0.0.1')
	await once(srv, 'listening')
	const { port } = srv.address()
	await new Promise((resolve) => srv.close(resolve))
	return port
}

function launch(args, name) {
	const proc = spawn(QSR_TOOL, args, { stdio: ['pipe', 'pipe', 'pipe'] })
	proc.name = name
	proc.output = ''
	proc.stdout.setEncoding('utf8')
	proc.stderr.setEncoding('utf8')
	proc.stdout.on('data', (d) => (proc.output += d))
	proc.stderr.on('data', (d) => (proc.output += d))
	proc.stdin.on('error', () => {})
	proc.exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })))
	proc.exited.then(() => started.delete(proc))
	started.add(proc)
	return proc
}

export async function stopProcess(proc) {
	if (!proc || proc.exitCode !== null || proc.signalCode !== null) return
	proc.kill('SIGCONT') // in case a test froze it
	proc.kill('SIGTERM')
	const killer = setTimeout(() => proc.kill('SIGKILL'), 3000)
	await proc.exited
	clearTimeout(killer)
}

export async function stopAll() {
	await Promise.all([...started].map(stopProcess))
}

// A virtual unit; panel('5:3=1') turns a front-panel control.
export async function startUnit(...extra) {
	const proc = launch(['emulate', '--panel', ...extra], 'emulate')
	const pty = await waitFor(() => {
		if (proc.exitCode !== null) throw new Error(`emulate stopped: ${proc.output}`)
		const nl = proc.output.indexOf('\n')
		return nl > 0 ? proc.output.slice(0, nl).trim() : null
	}, 'the virtual unit\'s terminal')
	return {
		proc,
		pty,
		panel(line) {
			proc.stdin.write(`${line}\n`)
		},
		stop: () => stopProcess(proc),
	}
}

// The control server linked to the unit on `pty`, its WebSocket side on
// 127.0.0.1:wsPort; resolves once a client can talk to it and the unit
// answers (when a token is needed, once the port takes connections).
export async function startServer({ pty, wsPort, token }) {
	const args = ['serve', '--port', pty, '--ws', `127.0.0.1:${wsPort}`, '--osc', 'off']
	if (token) args.push('--token', token)
	const proc = launch(args, 'serve')
	await waitFor(
		async () => {
			if (proc.exitCode !== null) throw new Error(`serve stopped: ${proc.output}`)
			const probe = await Probe.open(wsPort, token).catch(() => null)
			if (!probe) return false
			try {
				const { unit } = await probe.request({ command: 'unit' })
				return unit.linked && unit.answering
			} finally {
				probe.close()
			}
		},
		'the control server and its unit',
		30000,
	)
	return { proc, port: wsPort, stop: () => stopProcess(proc) }
}

// Whether the tool serves several units (`serve --system FILE`).
export function toolServesSystems() {
	if (!existsSync(QSR_TOOL)) return false
	const help = spawnSync(QSR_TOOL, ['serve', '--help'], { encoding: 'utf8', timeout: 10000 })
	return `${help.stdout}${help.stderr}`.includes('--system')
}

// The control server of a system: `units` [{name, pty}] each on its own
// line, `groups` as in the system file; resolves once every unit answers.
export async function startSystemServer({ units, groups = [], wsPort }) {
	const dir = mkdtempSync(path.join(os.tmpdir(), 'qsr-system-'))
	const file = path.join(dir, 'show.json')
	writeFileSync(file, JSON.stringify({ units: units.map((u) => ({ name: u.name, port: u.pty })), groups }))
	const proc = launch(['serve', '--system', file, '--ws', `127.0.0.1:${wsPort}`, '--osc', 'off'], 'serve')
	proc.exited.then(() => rmSync(dir, { recursive: true, force: true }))
	await waitFor(
		async () => {
			if (proc.exitCode !== null) throw new Error(`serve stopped: ${proc.output}`)
			const probe = await Probe.open(wsPort).catch(() => null)
			if (!probe) return false
			try {
				const answer = await probe.request({ command: 'system' })
				return answer.units.length === units.length && answer.units.every((u) => u.linked && u.answering)
			} finally {
				probe.close()
			}
		},
		'the control server of the system and its units',
		60000,
	)
	return { proc, port: wsPort, stop: () => stopProcess(proc) }
}

// A plain WebSocket of its own, to look at the unit the way another client
// sees it (and to check what the module did).
export class Probe {
	static async open(port, token) {
		const ws = new WebSocket(`ws://127.0.0.1:${port}/`)
		await new Promise((resolve, reject) => {
			const t = setTimeout(() => reject(new Error('connect timeout')), 3000)
			ws.once('open', () => (clearTimeout(t), resolve()))
			ws.once('error', (err) => (clearTimeout(t), reject(err)))
		})
		const probe = new Probe(ws)
		if (token) await probe.request({ command: 'auth', token })
		return probe
	}
	constructor(ws) {
		this.ws = ws
		this.nextId = 1
		this.waiting = new Map()
		this.events = []
		ws.on('error', () => {})
		ws.on('message', (data) => {
			const msg = JSON.parse(data.toString())
			if (msg.event) return this.events.push(msg)
			const w = this.waiting.get(msg.id)
			if (!w) return
			this.waiting.delete(msg.id)
			clearTimeout(w.timer)
			if (msg.result === 'error') w.reject(new Error(msg.error))
			else w.resolve(msg)
		})
	}
	request(command) {
		const id = `probe-${this.nextId++}`
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				this.waiting.delete(id)
				reject(new Error(`no answer to ${JSON.stringify(command)}`))
			}, 5000)
			this.waiting.set(id, { resolve, reject, timer })
			this.ws.send(JSON.stringify({ ...command, id }))
		})
	}
	async get(path) {
		return this.request({ command: 'get', path })
	}
	close() {
		this.ws.terminate()
	}
}
