// The module's instance as the program drives it (a fake of the program's
// side, the real action and feedback callbacks) against the real control
// server and virtual unit: actions reach the unit, feedbacks and variables
// follow the unit, the connection comes back after the server restarts, and
// a token the server wants is asked for.

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { InstanceStatus } from '@companion-module/base'
import { OUTPUTS } from '../src/channels.js'
import { createHost, createInstance, logLines } from './support/fake-host.js'
import { startFakeServer, startRelay } from './support/doubles.js'
import { Probe, freePort, haveTool, QSR_TOOL, sleep, startServer, startUnit, stopAll, stopProcess, waitFor } from './support/rig.js'

// out/1/mute as a client of its own sees it.
async function outputOneMute(port) {
	const p = await Probe.open(port)
	try {
		return await p.get('out/1/mute')
	} finally {
		p.close()
	}
}

const FAST = { retryMinMs: 100, retryMaxMs: 400, requestTimeoutMs: 3000 }

describe('module instance', { skip: !haveTool && `no ${QSR_TOOL}` }, () => {
	let unit, server, port, probe, host, instance
	const status = () => host.status.status

	before(async () => {
		unit = await startUnit()
		port = await freePort()
		server = await startServer({ pty: unit.pty, wsPort: port })
		probe = await Probe.open(port)
		host = createHost('qsr')
		instance = await createInstance(host, { host: '127.0.0.1', port }, { token: '' }, FAST)
		await waitFor(() => status() === InstanceStatus.Ok, 'status Ok')
	})
	after(async () => {
		await instance?.destroy()
		probe?.close()
		await stopAll()
	})

	test('variables show the unit, its preset and channels once connected', async () => {
		const { unit: u } = await probe.request({ command: 'unit' })
		const v = host.variables
		assert.equal(v.connected, true)
		assert.equal(v.linked, true)
		assert.equal(v.unit_name, u.name)
		assert.equal(v.unit_number, u.number)
		assert.equal(v.preset_name, u.preset.name)
		assert.equal(v.preset_number, u.preset.preset)
		assert.equal(v.preset_bank, u.preset.bank)
		assert.equal(v.lock, 'none')
		assert.equal(v.out1_name, u.channels.find((c) => c.path === 'out/1').name)
		assert.equal(v.out1_gain, (await probe.get('out/1/gain')).value)
		assert.equal(v.inA_mute, (await probe.get('in/A/mute')).value)
		const { internal } = await probe.request({ command: 'presets' })
		assert.equal(v[`int${internal[0].preset}_name`], internal[0].name)
		assert.deepEqual([...host.undefinedVariables], [])
		// The drop-downs name the unit's channels and presets; no groups on one unit.
		const choice = (id, value) => host.actions.set_gain.options.concat(host.actions.recall_preset.options).find((o) => o.id === id).choices.find((c) => c.id === value).label
		assert.equal(choice('channel', 'out/1'), `Output 1: ${v.out1_name}`)
		assert.equal(choice('preset', internal[0].preset), `${String(internal[0].preset).padStart(2, '0')} ${internal[0].name}`)
		assert.deepEqual([...Object.keys(host.actions), ...Object.keys(host.feedbacks)].filter((id) => id.startsWith('group_')), [])
	})

	test('actions of the module reach the unit, and its feedbacks show them', async () => {
		// The feedbacks and variables follow the server's events, a tick later.
		const muted = (channel) => host.checkFeedback('channel_muted', { channel })
		await host.runAction('channel_mute', { channel: 'out/2', mode: 'on' })
		assert.equal((await probe.get('out/2/mute')).number, 1)
		await waitFor(async () => (await muted('out/2')) === true, 'the out/2 mute feedback on')
		assert.equal(await muted('out/3'), false)
		await host.runAction('channel_mute', { channel: 'out/2', mode: 'toggle' })
		assert.equal((await probe.get('out/2/mute')).number, 0)
		await waitFor(async () => (await muted('out/2')) === false, 'the out/2 mute feedback off')

		await host.runAction('set_gain', { channel: 'in/C', gain: '-3.5' })
		const set = await probe.get('in/C/gain')
		assert.equal(set.number, -3.5)
		await waitFor(() => host.variables.inC_gain === set.value, `inC_gain = ${set.value}`)
		await host.runAction('step_gain', { channel: 'in/C', steps: 1 })
		const stepped = await probe.get('in/C/gain')
		assert.equal(stepped.raw, set.raw + 1)
		await waitFor(() => host.variables.inC_gain === stepped.value, `inC_gain = ${stepped.value}`)
		assert.equal(host.variables.inC_gain_db, stepped.number)

		const { internal } = await probe.request({ command: 'presets' })
		const target = internal.at(-1)
		await host.runAction('recall_preset', { bank: 'internal', preset: target.preset })
		assert.equal((await probe.request({ command: 'unit' })).unit.preset.preset, target.preset)
		await waitFor(() => host.variables.preset_number === target.preset, 'preset_number variable')
		assert.equal(host.variables.preset_name, target.name)
		assert.equal(await host.checkFeedback('current_preset', { bank: 'internal', preset: target.preset, unedited: false }), true)
		assert.equal(await host.checkFeedback('current_preset', { bank: 'card', preset: target.preset, unedited: false }), false)

		await host.runAction('mute_all', {})
		for (const o of OUTPUTS) assert.equal((await probe.get(`${o.path}/mute`)).number, 1, o.path)
		await waitFor(async () => {
			for (const o of OUTPUTS) if (!(await muted(o.path))) return false
			return true
		}, 'every output mute feedback on')
		await host.runAction('unmute_all', {})
		for (const o of OUTPUTS) assert.equal((await probe.get(`${o.path}/mute`)).number, 0, o.path)
		// Its events reach the module a tick later: none is left for the next test.
		await waitFor(async () => {
			for (const o of OUTPUTS) if (await muted(o.path)) return false
			return true
		}, 'every output mute feedback off')

		await assert.rejects(host.runAction('set_gain', { channel: 'out/1', gain: 'loud' }))
		assert.equal(await host.checkFeedback('unit_linked', {}), true)
		assert.equal(await host.checkFeedback('unit_locked', { lock: 'any' }), false)
	})

	test('feedbacks and variables follow knobs turned on the unit', async () => {
		// The buttons are told to look again once out 1 is muted: a check
		// asked for any other change (a late event of an earlier command)
		// does not count.
		let toldMuted = false
		host.onCheck = (types) => {
			if (types.includes('channel_muted') && host.checkFeedback('channel_muted', { channel: 'out/1' }) === true) toldMuted = true
		}
		try {
			unit.panel('5:3=1')
			await waitFor(() => toldMuted, 'a check of the mute feedbacks with out 1 muted')
		} finally {
			host.onCheck = null
		}
		assert.equal(host.variables.out1_muted, true)
		assert.equal(host.variables.out1_mute, (await probe.get('out/1/mute')).value)

		unit.panel('5:2=160')
		const gain = await waitFor(async () => {
			const g = await probe.get('out/1/gain')
			return g.raw === 160 && g
		}, 'the unit to report the knob')
		await waitFor(() => host.variables.out1_gain === gain.value, `out1_gain = ${gain.value}`)
		assert.equal(host.variables.out1_gain_db, gain.number)

		unit.panel('5:3=0')
		await waitFor(async () => (await host.checkFeedback('channel_muted', { channel: 'out/1' })) === false, 'out 1 unmuted')
	})

	test('a unit that stops answering turns the linked feedback off and warns', async () => {
		unit.proc.kill('SIGSTOP')
		try {
			await waitFor(() => status() === InstanceStatus.UnknownWarning, 'status warning', 30000)
			assert.equal(host.status.message, 'Unit not answering')
			assert.equal(await host.checkFeedback('unit_linked', {}), false)
			assert.equal(host.variables.linked, false)
			assert.equal(host.variables.connected, true)
		} finally {
			unit.proc.kill('SIGCONT')
		}
		await waitFor(() => status() === InstanceStatus.Ok, 'status Ok once it answers', 30000)
		assert.equal(await host.checkFeedback('unit_linked', {}), true)
		assert.equal(host.variables.linked, true)
	})

	test('a frozen server is noticed within about 2 s: linked off, actions refused at once, back when it answers', async (t) => {
		// A connection of its own whose requests may wait long: only the
		// heartbeat's silence tells it that the server froze.
		const watch = createHost('watch')
		const watcher = await createInstance(watch, { host: '127.0.0.1', port }, { token: '' }, { ...FAST, requestTimeoutMs: 10000 })
		t.after(() => watcher.destroy())
		await waitFor(() => watch.status.status === InstanceStatus.Ok, 'the second connection Ok')
		await probe.request({ command: 'unmute_all' })
		server.proc.kill('SIGSTOP')
		try {
			await waitFor(() => watch.status.status === InstanceStatus.ConnectionFailure, 'the frozen server to be noticed', 5000)
			assert.equal(watch.status.message, 'No answer from the control server for 2 s')
			assert.equal(await watch.checkFeedback('unit_linked', {}), false)
			assert.equal(watch.variables.linked, false)
			assert.equal(watch.variables.connected, false)
			await assert.rejects(watch.runAction('mute_all', {}), /^Error: No answer from the control server for 2 s: not sent$/)
			assert.equal(watch.variables.last_action_outcome, 'not done')
		} finally {
			server.proc.kill('SIGCONT')
		}
		await waitFor(() => watch.status.status === InstanceStatus.Ok, 'Ok once it answers', 5000)
		assert.equal(await watch.checkFeedback('unit_linked', {}), true)
		assert.equal(watch.variables.linked, true)
		// The refused action was not held back to be carried out now.
		await sleep(500)
		for (const o of OUTPUTS) assert.equal((await probe.get(`${o.path}/mute`)).number, 0, o.path)
	})

	test('comes back after the control server restarts, and shows the new unit\'s lock', async () => {
		await server.stop()
		await waitFor(() => status() === InstanceStatus.ConnectionFailure, 'status ConnectionFailure')
		assert.equal(await host.checkFeedback('unit_linked', {}), false)
		assert.equal(host.variables.connected, false)
		await assert.rejects(host.runAction('mute_all', {}), /Not connected/)

		await unit.stop()
		unit = await startUnit('--lock', 'page')
		server = await startServer({ pty: unit.pty, wsPort: port })
		await waitFor(() => status() === InstanceStatus.Ok, 'status Ok again')
		assert.equal(host.variables.connected, true)
		assert.equal(host.variables.lock, 'page')
		assert.equal(await host.checkFeedback('unit_locked', { lock: 'any' }), true)
		assert.equal(await host.checkFeedback('unit_locked', { lock: 'page' }), true)
		assert.equal(await host.checkFeedback('unit_locked', { lock: 'global' }), false)
		assert.equal(await host.checkFeedback('unit_linked', {}), true)
		// The locked unit refuses, and the button's action fails with its reason.
		await assert.rejects(host.runAction('mute_all', {}), /Parameter is locked/)
		await assert.rejects(host.runAction('channel_mute', { channel: 'out/1', mode: 'on' }), /Parameter is locked/)
		assert.equal((await outputOneMute(port)).number, 0)
	})

	test('a server that wants a token: refused without it, connected with it', async () => {
		await server.stop()
		server = await startServer({ pty: unit.pty, wsPort: port, token: 'sesame' })
		await waitFor(() => status() === InstanceStatus.BadConfig, 'status BadConfig')
		assert.equal(host.status.message, 'Token required')

		const from = host.statuses.length
		await instance.configUpdated({ host: '127.0.0.1', port }, { token: 'wrong' })
		await waitFor(() => host.statuses.slice(from).some((s) => s.status === InstanceStatus.BadConfig), 'status BadConfig with a wrong token')
		assert.ok(!host.statuses.slice(from).some((s) => s.status === InstanceStatus.Ok))

		await instance.configUpdated({ host: '127.0.0.1', port }, { token: 'sesame' })
		await waitFor(() => status() === InstanceStatus.Ok, 'status Ok with the token')
		assert.equal(host.variables.connected, true)
	})

	test('the token never crosses in clear; a wrong one is Bad config with its code', async (t) => {
		// Between the module and the server, a relay keeps what the module sent.
		const relay = await startRelay(port)
		t.after(() => relay.close())
		const cases = [
			{ token: 'sesame', status: InstanceStatus.Ok, code: '' },
			{ token: 'wrong', status: InstanceStatus.BadConfig, message: 'Wrong token', code: 'wrong_token' },
		]
		for (const c of cases) {
			const h = createHost('relayed')
			const from = logLines.length
			// Slow retries: a few wrong tokens in a row shut the address out.
			const inst = await createInstance(h, { host: '127.0.0.1', port: relay.port }, { token: c.token }, { ...FAST, retryMaxMs: 10000 })
			try {
				await waitFor(() => h.status.status === c.status, `status ${c.status} with ${c.token}`)
				if (c.message) assert.equal(h.status.message, c.message)
				assert.equal(inst.client.errorCode, c.code)
				if (c.code) assert.ok(logLines.slice(from).includes(`warn: Login refused: Wrong token (${c.code})`))
			} finally {
				await inst.destroy()
			}
			const auth = relay.record.sent.map((m) => JSON.parse(m)).filter((m) => m.command === 'auth')
			assert.ok(auth.length > 0 && auth.every((m) => /^[0-9a-f]{64}$/.test(m.hmac) && !('token' in m)), JSON.stringify(auth))
			const crossed = [...relay.record.urls, ...relay.record.sent].filter((text) => text.includes(c.token))
			assert.deepEqual(crossed, [], 'the token in clear')
		}
	})
})

// What an action's outcome is reported as, by what the server answers: the
// variable says pending until the answer, the log says how it ended, and
// only what surely did not happen fails the button's action.
describe('action outcomes', () => {
	const cases = [
		{ what: 'answered', answer: { result: 'ok' }, outcome: 'done' },
		{
			what: 'refused',
			answer: { result: 'error', error: 'Parameter is locked', code: 'locked' },
			outcome: 'not done',
			rejects: /Parameter is locked/,
			log: 'warn: Mute all: not done: Parameter is locked (locked)',
		},
		{
			what: 'refused as late',
			answer: { result: 'error', error: 'Too late', code: 'too_late' },
			outcome: 'not done',
			rejects: /Too late/,
			log: 'warn: Mute all: not done: Too late (too_late)',
		},
		{ what: 'never answered', answer: null, outcome: 'not confirmed', log: 'warn: Mute all: not confirmed (no answer yet)' },
	]
	for (const c of cases) {
		test(c.what, async (t) => {
			let held = null
			const server = await startFakeServer({ answer: (request, reply) => (held = () => c.answer && reply(c.answer)) })
			const host = createHost('outcome')
			const instance = await createInstance(host, { host: '127.0.0.1', port: server.port }, {}, { retryMinMs: 5000, requestTimeoutMs: 600 })
			t.after(async () => {
				await instance.destroy()
				await server.close()
			})
			await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
			const from = logLines.length
			const run = host.runAction('mute_all', {})
			await waitFor(() => held, 'the command at the server')
			assert.equal(host.variables.last_action, 'Mute all')
			assert.equal(host.variables.last_action_outcome, 'pending')
			held()
			if (c.rejects) await assert.rejects(run, c.rejects)
			else await run
			assert.equal(host.variables.last_action_outcome, c.outcome)
			const lines = logLines.slice(from).filter((l) => l.includes('Mute all'))
			if (c.log) assert.ok(lines.includes(c.log), lines.join('\n'))
			assert.ok(!lines.some((l) => /fail/i.test(l)), lines.join('\n'))
		})
	}
})

// Logging in without the token leaving the client: the answer to the
// server's challenge (checked against a value worked out beforehand), and
// nothing to a server that does not challenge.
describe('login by challenge', () => {
	const nonce = '1a436716704ec3813b12a242dc311295'
	const cases = [
		{ what: 'a server that challenges', nonce, auth: [{ hmac: '1fb69217b72395966885f1b527b5158a1953f027325757e64b3d892ff9190e35' }] },
		{ what: 'a server that does not challenge', nonce: undefined, auth: [] },
	]
	for (const c of cases) {
		test(c.what, async (t) => {
			const server = await startFakeServer({ nonce: c.nonce })
			const host = createHost('login')
			const instance = await createInstance(host, { host: '127.0.0.1', port: server.port }, { token: 'sesame' }, { challengeWaitMs: 300 })
			t.after(async () => {
				await instance.destroy()
				await server.close()
			})
			await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
			const auth = server.received.filter((m) => m.command === 'auth').map(({ command, id, ...rest }) => rest)
			assert.deepEqual(auth, c.auth)
			assert.ok(!JSON.stringify(server.received).includes('sesame'), 'the token in clear')
		})
	}
})
