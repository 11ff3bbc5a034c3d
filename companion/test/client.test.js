// The protocol client against the real control server and virtual unit:
// its commands reach the unit (checked through a second WebSocket), and its
// state follows what is done on the unit's front panel.

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { QsrClient, ServerError } from '../src/client.js'
import { CHANNELS, OUTPUTS } from '../src/channels.js'
import { Probe, freePort, haveTool, QSR_TOOL, startServer, startUnit, stopAll, waitFor } from './support/rig.js'

describe('protocol client', { skip: !haveTool && `no ${QSR_TOOL}` }, () => {
	let unit, server, port, probe, client
	before(async () => {
		unit = await startUnit()
		port = await freePort()
		server = await startServer({ pty: unit.pty, wsPort: port })
		probe = await Probe.open(port)
		await probe.request({ command: 'subscribe' })
		client = new QsrClient({ port, retryMinMs: 100, retryMaxMs: 500, requestTimeoutMs: 3000 })
		client.start()
		await waitFor(() => client.ready, 'the client to be ready')
	})
	after(async () => {
		client?.stop()
		probe?.close()
		await stopAll()
	})

	test('reads the unit, its channels and their values when it connects', async () => {
		assert.equal(client.state, 'ok')
		const { unit: u } = await probe.request({ command: 'unit' })
		assert.equal(client.unit.name, u.name)
		assert.deepEqual(client.preset, u.preset)
		for (const c of CHANNELS) {
			assert.ok(client.channelName(c.path), `name of ${c.path}`)
			for (const control of ['gain', 'mute']) {
				const seen = await probe.get(`${c.path}/${control}`)
				assert.equal(client.valueOf(`${c.path}/${control}`)?.raw, seen.raw, `${c.path}/${control}`)
			}
		}
	})

	test('mute, unmute and toggle reach the unit', async () => {
		const cases = [
			['out/1', true, 1],
			['out/1', 'toggle', 0],
			['out/1', 'toggle', 1],
			['out/1', false, 0],
			['in/B', true, 1],
			['in/B', false, 0],
		]
		for (const [path, how, expected] of cases) {
			await client.mute(path, how)
			assert.equal((await probe.get(`${path}/mute`)).number, expected, `${path} ${how}`)
			await waitFor(() => client.isMuted(path) === (expected === 1), `the client to see ${path} ${how}`)
		}
	})

	test('gain set as a number or as typed text, and stepped', async () => {
		await client.set('out/2/gain', '-3.5')
		assert.equal((await probe.get('out/2/gain')).number, -3.5)
		await client.set('out/2/gain', '-6,5 dB')
		const typed = await probe.get('out/2/gain')
		assert.equal(typed.number, -6.5)
		await waitFor(() => client.valueOf('out/2/gain').value === typed.value, `the client to see ${typed.value}`)
		await client.step('out/2/gain', 2)
		assert.equal((await probe.get('out/2/gain')).raw, typed.raw + 2)
		await client.step('out/2/gain', -3)
		assert.equal((await probe.get('out/2/gain')).raw, typed.raw - 1)
	})

	test('mute all and unmute all act on the six outputs', async () => {
		const mutes = async () => {
			const seen = OUTPUTS.map((o) => client.valueOf(`${o.path}/mute`)?.number)
			const now = await Promise.all(OUTPUTS.map(async (o) => (await probe.get(`${o.path}/mute`)).number))
			return `client sees ${seen}, the server has ${now}`
		}
		await client.muteAll()
		for (const o of OUTPUTS) assert.equal((await probe.get(`${o.path}/mute`)).number, 1, o.path)
		await waitFor(() => OUTPUTS.every((o) => client.isMuted(o.path)), 'the client to see all outputs muted', 10000, mutes)
		await client.unmuteAll()
		for (const o of OUTPUTS) assert.equal((await probe.get(`${o.path}/mute`)).number, 0, o.path)
		await waitFor(() => OUTPUTS.every((o) => !client.isMuted(o.path)), 'the client to see all outputs unmuted', 10000, mutes)
	})

	test('a change undone within the server\'s tick leaves the state right', async () => {
		// Unmuted by our own set, muted again by "mute all" before the server's
		// next tick: the server sends no event (the value is what it last
		// sent), so a client that believed its answer would show it unmuted.
		for (let round = 0; round < 3; round++) {
			probe.events.length = 0
			await client.mute('out/1', true)
			await waitFor(
				() => probe.events.some((e) => e.event === 'change' && e.path === 'out/1/mute' && e.number === 1),
				'the server\'s event of the mute',
			)
			await client.mute('out/1', false)
			await client.muteAll()
			await waitFor(async () => (await probe.get('out/1/mute')).number === 1, 'the unit muted')
			await new Promise((resolve) => setTimeout(resolve, 300))
			assert.equal(client.isMuted('out/1'), true, `round ${round}`)
			await client.unmuteAll()
			await waitFor(() => OUTPUTS.every((o) => !client.isMuted(o.path)), 'all unmuted')
		}
	})

	test('recall and store presets', async () => {
		const { internal } = await probe.request({ command: 'presets' })
		assert.ok(internal.length >= 2, 'the virtual unit has presets')
		const [a, b] = internal
		for (const p of [b, a]) {
			const answer = await client.recall('internal', p.preset)
			assert.equal(answer.preset, p.preset)
			const { unit: u } = await probe.request({ command: 'unit' })
			assert.equal(u.preset.preset, p.preset)
			await waitFor(() => client.preset?.preset === p.preset && client.preset?.bank === 'internal', `preset ${p.preset} current`)
			assert.equal(client.preset.name, p.name)
		}
		const used = new Set(internal.map((p) => p.preset))
		const free = [...Array(60).keys()].map((i) => i + 1).find((n) => !used.has(n))
		await client.store('internal', free, 'CMPN')
		const after = await probe.request({ command: 'presets' })
		assert.equal(after.internal.find((p) => p.preset === free)?.name, 'CMPN')
		await waitFor(() => client.presetName('internal', free) === 'CMPN', 'the new name in the client')
	})

	test('refusals come back with the server\'s text', async () => {
		await assert.rejects(client.set('out/9/gain', 0), (err) => err instanceof ServerError && /Unknown path/.test(err.message))
		await assert.rejects(client.set('out/1/gain', 1000), (err) => err instanceof ServerError && /out of range/.test(err.message))
	})

	test('refusals carry the server\'s code', async () => {
		const cases = [
			[() => client.set('out/9/gain', 0), 'unknown_path'],
			[() => client.set('out/1/gain', 1000), 'out_of_range'],
			[() => client.set('out/1/gain', 'loud'), 'bad_value'],
			[() => client.step('out/1/gain', 20000), 'out_of_range'],
			[() => client.recall('floppy', 1), 'bad_value'],
			[() => client.recall('internal', 61), 'out_of_range'],
		]
		for (const [run, code] of cases) {
			await assert.rejects(run(), (err) => err instanceof ServerError && err.code === code, code)
		}
	})

	test('follows knobs turned on the unit', async () => {
		const cases = [
			{ line: '5:3=1', path: 'out/1/mute', raw: 1 },
			{ line: '5:3=0', path: 'out/1/mute', raw: 0 },
			{ line: '2:3=1', path: 'in/B/mute', raw: 1 },
			{ line: '10:2=160', path: 'out/6/gain', raw: 160 },
			{ line: '4:2=140', path: 'in/Sum/gain', raw: 140 },
		]
		for (const c of cases) {
			unit.panel(c.line)
			await waitFor(() => client.valueOf(c.path)?.raw === c.raw, `${c.path} = ${c.raw} after ${c.line}`)
			assert.equal(client.valueOf(c.path).value, (await probe.get(c.path)).value)
		}
	})

	test('a server that stops answering is dropped, and taken again once it answers', async (t) => {
		const watcher = new QsrClient({ port, retryMinMs: 100, retryMaxMs: 400, requestTimeoutMs: 800, keepAliveMs: 200 })
		t.after(() => watcher.stop())
		const states = []
		watcher.on('status', (s) => states.push(s))
		watcher.start()
		await waitFor(() => watcher.ready, 'the second client to be ready')
		server.proc.kill('SIGSTOP')
		try {
			await waitFor(() => watcher.state === 'connection_failure', 'the frozen server to be noticed')
			assert.equal(watcher.ready, false)
			await assert.rejects(watcher.muteAll(), /Not connected/)
		} finally {
			server.proc.kill('SIGCONT')
		}
		await waitFor(() => watcher.state === 'ok', 'the connection to come back')
		await watcher.mute('out/3', true)
		assert.equal((await probe.get('out/3/mute')).number, 1)
		await watcher.mute('out/3', false)
	})
})

// The client acts on the server's codes, never on the wording of its texts:
// a server that words its refusals otherwise is understood all the same.
describe('refusals by code', () => {
	const serve = async (answer) => {
		const { WebSocketServer } = await import('ws')
		const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 })
		await new Promise((resolve) => wss.once('listening', resolve))
		wss.on('connection', (ws) =>
			ws.on('message', (data) => {
				const request = JSON.parse(data.toString())
				ws.send(JSON.stringify({ id: request.id, ...answer(request) }))
			}),
		)
		return wss
	}
	const cases = [
		{ what: 'a token refusal in other words', error: 'Zugang verweigert', code: 'token_required', badConfig: true },
		{ what: 'a wrong token in other words', error: 'Nein', code: 'wrong_token', badConfig: true },
		{ what: 'another refusal that mentions a token', error: 'token: unknown path', code: 'unknown_path', badConfig: false },
	]
	for (const c of cases) {
		test(c.what, async (t) => {
			const wss = await serve(() => ({ result: 'error', error: c.error, code: c.code }))
			const client = new QsrClient({ port: wss.address().port, retryMinMs: 50, retryMaxMs: 100, requestTimeoutMs: 1000 })
			t.after(() => {
				client.stop()
				wss.close()
				for (const ws of wss.clients) ws.terminate()
			})
			client.start()
			const settled = ['bad_config', 'connection_failure']
			await waitFor(() => settled.includes(client.state), `a status after "${c.error}"`)
			assert.equal(client.state, c.badConfig ? 'bad_config' : 'connection_failure')
		})
	}
})
