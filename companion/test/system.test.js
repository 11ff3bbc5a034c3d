// The module against a server of several units and their groups (a fake of
// such a server that speaks the documented protocol): units to choose on
// every action and feedback, each unit's variables and presets, groups,
// fades, learning, meters and limiters, a unit lost while the others work,
// and the deadlines of commands.

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { InstanceStatus } from '@companion-module/base'
import { OUTPUTS } from '../src/channels.js'
import { createHost, createInstance, logLines } from './support/fake-host.js'
import { startFakeSystem } from './support/fake-system.js'
import { checkPresets } from './support/check-presets.js'
import { sleep, waitFor } from './support/rig.js'

const FAST = { retryMinMs: 100, retryMaxMs: 400, requestTimeoutMs: 3000 }
const GROUPS = [
	{ name: 'mains', members: ['left', 'right'] },
	{ name: 'lows', members: ['subs', 'left/out/3'] },
]

// The last request of a command the server got (heartbeats aside).
const lastOf = (server, command) => server.received.filter((r) => r.command === command).at(-1)

describe('a system of three units', () => {
	let server, host, instance
	before(async () => {
		server = await startFakeSystem({ units: ['left', 'right', 'subs'], groups: GROUPS })
		host = createHost('sys')
		instance = await createInstance(host, { host: '127.0.0.1', port: server.port }, {}, FAST)
		await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
	})
	after(async () => {
		await instance?.destroy()
		await server?.close()
	})

	test('shapes the definitions: units and groups to choose, each unit\'s variables, presets per unit and group', () => {
		const choices = (def, id) => def.options.find((o) => o.id === id).choices.map((c) => c.id)
		for (const [kind, defs] of [['action', host.actions], ['feedback', host.feedbacks]]) {
			for (const [id, def] of Object.entries(defs)) {
				const chooser = id.startsWith('group_') ? 'group' : 'unit'
				assert.equal(def.options[0]?.id, chooser, `${kind} ${id} begins with its ${chooser}`)
				assert.deepEqual(choices(def, chooser), chooser === 'unit' ? ['', 'left', 'right', 'subs'] : ['mains', 'lows'], `${kind} ${id}`)
			}
		}
		const v = host.variables
		const expected = {
			left_unit_name: 'QSR left',
			right_out1_name: 'right Output 1',
			subs_linked: true,
			subs_link_state: 'answering',
			left_int2_name: 'LEFT 2',
			right_preset_name: 'RIGHT ONE',
			group_mains_muted: false,
			group_lows_trim: 0,
			linked: true,
			connected: true,
		}
		for (const [name, value] of Object.entries(expected)) assert.equal(v[name], value, name)
		// The drop-downs name channels and preset slots as the units do.
		const label = (def, id, value) => def.options.find((o) => o.id === id).choices.find((c) => c.id === value).label
		const labels = [
			[host.actions.channel_mute, 'channel', 'out/1', 'Output 1: left Output 1 / right Output 1 / subs Output 1'],
			[host.feedbacks.channel_muted, 'channel', 'in/A', 'Input A: left Input A / right Input A / subs Input A'],
			[host.actions.recall_preset, 'preset', 2, '02 LEFT 2 / RIGHT 2 / SUBS 2'],
			[host.actions.group_recall, 'preset', 3, '03 LEFT 3 / RIGHT 3 / SUBS 3'],
			[host.actions.store_preset, 'preset', 4, '04'],
		]
		for (const [def, id, value, text] of labels) assert.equal(label(def, id, value), text)
		const presets = checkPresets(host, 'sys')
		for (const id of ['left_recall_internal_1', 'subs_mute_out6', 'right_gain_up_out1', 'left_meter_out2', 'group_mains_mute', 'group_lows_fade_out'])
			assert.ok(presets[id], `preset ${id}`)
		assert.deepEqual([...host.undefinedVariables], [])
	})

	test('actions reach the unit they name, group actions every member', async () => {
		const muted = (unit, path) => server.value(unit, `${path}/mute`) === 1
		const cases = [
			{
				action: ['channel_mute', { unit: 'right', channel: 'out/2', mode: 'on' }],
				request: { command: 'set', unit: 'right', path: 'out/2/mute', value: 1 },
				check: () => muted('right', 'out/2') && !muted('left', 'out/2'),
			},
			{
				action: ['set_gain', { unit: 'subs', channel: 'in/A', gain: '-6' }],
				request: { command: 'set', unit: 'subs', path: 'in/A/gain', value: -6 },
				check: () => server.value('subs', 'in/A/gain') === -6 && server.value('left', 'in/A/gain') === 0,
			},
			{
				action: ['step_gain', { unit: 'left', channel: 'out/1', steps: 2 }],
				request: { command: 'step', unit: 'left', path: 'out/1/gain', steps: 2 },
				check: () => server.value('left', 'out/1/gain') === 1,
			},
			{
				// The unit's name in any case; it goes as the system gives it.
				action: ['recall_preset', { unit: 'RIGHT', bank: 'internal', preset: 3 }],
				request: { command: 'recall', unit: 'right', bank: 'internal', preset: 3 },
				check: () => server.unit('right').preset.preset === 3 && server.unit('left').preset.preset === 1,
			},
			{
				action: ['mute_all', { unit: 'subs' }],
				request: { command: 'mute_all', unit: 'subs' },
				check: () => OUTPUTS.every((o) => muted('subs', o.path)) && !muted('left', 'out/1'),
			},
			{
				action: ['fade_gain', { unit: 'left', channel: 'out/4', gain: '-10', seconds: 2.5 }],
				request: { command: 'fade', unit: 'left', path: 'out/4/gain', value: -10, seconds: 2.5 },
				check: () => server.value('left', 'out/4/gain') === -10,
			},
			{
				action: ['group_mute', { group: 'mains', mode: 'on' }],
				request: { command: 'set', path: 'group/mains/mute', value: 1 },
				check: () => OUTPUTS.every((o) => muted('left', o.path) && muted('right', o.path)),
			},
			{
				action: ['group_mute', { group: 'mains', mode: 'toggle' }],
				request: { command: 'set', path: 'group/mains/mute', value: 0 },
				check: () => OUTPUTS.every((o) => !muted('left', o.path) && !muted('right', o.path)),
			},
			{
				action: ['group_trim', { group: 'lows', gain: '-3' }],
				request: { command: 'set', path: 'group/lows/gain', value: -3 },
				check: () => server.value('subs', 'out/1/gain') === -3 && server.value('left', 'out/3/gain') === -3 && server.value('right', 'out/3/gain') === 0,
			},
			{
				// A fade's target goes as a number, also when typed as in the editor.
				action: ['fade_gain', { unit: 'right', channel: 'in/C', gain: '-3,5 dB', seconds: 0 }],
				request: { command: 'fade', unit: 'right', path: 'in/C/gain', value: -3.5, seconds: 0 },
				check: () => server.value('right', 'in/C/gain') === -3.5,
			},
			{
				action: ['group_fade', { group: 'mains', gain: '-20', seconds: 4 }],
				request: { command: 'fade', path: 'group/mains/gain', value: -20, seconds: 4 },
			},
			{
				// A group's control by its path needs no unit.
				action: ['set_control', { unit: '', path: 'group/lows/gain', value: '-1' }],
				request: { command: 'set', path: 'group/lows/gain', value: -1 },
				check: () => server.value('subs', 'out/1/gain') === -1,
			},
			{
				action: ['group_recall', { group: 'mains', bank: 'card', preset: 7 }],
				request: { command: 'recall', group: 'mains', bank: 'card', preset: 7 },
				check: () => server.unit('left').preset.preset === 7 && server.unit('right').preset.preset === 7 && server.unit('subs').preset.preset !== 7,
			},
		]
		for (const c of cases) {
			const what = `${c.action[0]} ${JSON.stringify(c.action[1])}`
			const before = Date.now()
			await host.runAction(...c.action)
			const got = lastOf(server, c.request.command)
			const picked = Object.fromEntries(Object.keys(c.request).map((k) => [k, got[k]]))
			assert.deepEqual(picked, c.request, what)
			if (!('unit' in c.request)) assert.ok(!('unit' in got), `${what}: a group command names no unit`)
			assert.ok(got.sent >= before && got.sent <= Date.now(), `${what}: sent ${got.sent}`)
			assert.equal(host.variables.last_action_outcome, 'done', what)
			if (c.check) await waitFor(c.check, `${what} carried out`, 2000)
		}
	})

	test('a unit the system does not have, or a fade to no number, is refused before anything is sent', async () => {
		const cases = [
			{ action: ['channel_mute', { unit: '', channel: 'out/1', mode: 'on' }], code: 'unit_required' },
			{ action: ['channel_mute', { unit: 'centre', channel: 'out/1', mode: 'on' }], code: 'unknown_unit' },
			{ action: ['channel_mute', { channel: 'out/1', mode: 'on' }], code: 'unit_required' },
			{ action: ['fade_gain', { unit: 'left', channel: 'out/1', gain: 'loud', seconds: 2 }], code: 'bad_value' },
			{ action: ['group_fade', { group: 'mains', gain: '', seconds: 2 }], code: 'bad_value' },
		]
		for (const c of cases) {
			const what = JSON.stringify(c.action)
			const count = server.received.length
			await assert.rejects(host.runAction(...c.action), (err) => err.code === c.code, what)
			assert.equal(host.variables.last_action_outcome, 'not done', what)
			assert.ok(!server.received.slice(count).some((r) => r.command !== 'clock'), `${what}: nothing sent`)
		}
	})

	test('feedbacks and variables follow each unit and each group', async () => {
		const check = (id, options) => host.checkFeedback(id, options)
		server.turn('subs', 'out/5/mute', 0)
		server.turn('left', 'out/5/mute', 0)
		server.turn('subs', 'out/5/mute', 1)
		await waitFor(() => check('channel_muted', { unit: 'subs', channel: 'out/5' }), 'subs out 5 muted')
		assert.equal(check('channel_muted', { unit: 'left', channel: 'out/5' }), false)
		assert.equal(host.variables.subs_out5_muted, true)
		assert.equal(host.variables.left_out5_muted, false)
		server.turn('right', 'in/B/gain', -4.5)
		await waitFor(() => host.variables.right_inB_gain_db === -4.5, 'right inB gain')
		assert.equal(host.variables.right_inB_gain, '-4.5 dB')
		assert.equal(host.variables.left_inB_gain_db, 0)

		// The group is muted when every member is.
		await host.runAction('group_mute', { group: 'lows', mode: 'off' })
		await waitFor(() => host.variables.group_lows_muted === false, 'lows unmuted')
		for (const o of OUTPUTS) server.turn('subs', `${o.path}/mute`, 1)
		assert.equal(check('group_muted', { group: 'lows' }), false, 'left out 3 is not muted yet')
		server.turn('left', 'out/3/mute', 1)
		await waitFor(() => check('group_muted', { group: 'lows' }), 'lows muted')
		assert.equal(host.variables.group_lows_muted, true)
		assert.equal(check('group_muted', { group: 'mains' }), false)
	})

	test('meters and limiters of each unit, levels kept to 0..7 whatever the server sends', async () => {
		const cases = [
			{
				meters: { in: [1, 2, 3], out: [4, 5, 6, 7, 12, -2], limit: [false, true, false, false, false, false] },
				expect: { right_inA_meter: 1, right_inC_meter: 3, right_out4_meter: 7, right_out5_meter: 7, right_out6_meter: 0, right_out2_limit: true, right_out1_limit: false },
				limiting: [2],
			},
			{
				meters: { in: 'loud', out: [null, 'x', 2.6], limit: 7 },
				expect: { right_inA_meter: '', right_out1_meter: '', right_out2_meter: '', right_out3_meter: 3, right_out2_limit: false },
				limiting: [],
			},
		]
		for (const c of cases) {
			server.meters('right', c.meters)
			await waitFor(() => Object.entries(c.expect).every(([k, v]) => host.variables[k] === v), `meters ${JSON.stringify(c.meters)}`, 2000, () =>
				JSON.stringify(Object.fromEntries(Object.keys(c.expect).map((k) => [k, host.variables[k]]))),
			)
			for (let out = 1; out <= 6; out++) {
				assert.equal(host.checkFeedback('limiter_active', { unit: 'right', output: out }), c.limiting.includes(out), `right out ${out}`)
				assert.equal(host.checkFeedback('limiter_active', { unit: 'left', output: out }), false, `left out ${out}`)
			}
		}
		assert.equal(host.variables.left_out2_limit, false)
	})

	test('learning takes the unit\'s value and preset, and the group\'s trim', async () => {
		await host.runAction('recall_preset', { unit: 'subs', bank: 'internal', preset: 2 })
		await host.runAction('group_trim', { group: 'mains', gain: '-4' })
		await waitFor(() => host.variables.subs_preset_number === 2 && host.variables.group_mains_trim === -4, 'subs preset 2, mains trim -4')
		server.turn('right', 'out/2/gain', -7.5)
		await waitFor(() => host.variables.right_out2_gain_db === -7.5, 'right out 2 gain')
		const cases = [
			[['set_gain', { unit: 'right', channel: 'out/2', gain: '0' }], { gain: '-7.5' }],
			[['set_gain', { unit: 'left', channel: 'out/2', gain: '0' }], { gain: String(server.value('left', 'out/2/gain')) }],
			[['fade_gain', { unit: 'right', channel: 'out/2', gain: '0', seconds: 3 }], { gain: '-7.5' }],
			[['recall_preset', { unit: 'subs', bank: 'card', preset: 9 }], { bank: 'internal', preset: 2 }],
			[['group_trim', { group: 'mains', gain: '0' }], { gain: '-4' }],
			[['group_fade', { group: 'mains', gain: '0', seconds: 3 }], { gain: '-4' }],
			[['set_gain', { unit: 'centre', channel: 'out/2', gain: '0' }], undefined],
			[['group_trim', { group: 'fills', gain: '0' }], undefined],
		]
		for (const [action, learned] of cases) assert.deepEqual(await host.learnAction(...action), learned, JSON.stringify(action))
	})

	test('a unit lost and relinked: its buttons and commands stop, the others keep working', async () => {
		const states = [
			{ linked: false, answering: false, state: 'not linked', message: 'Not linked: subs', code: 'no_unit' },
			{ linked: true, answering: false, state: 'not answering', message: 'Not answering: subs', code: 'not_answering' },
		]
		const meters = { in: [1, 1, 1], out: [4, 4, 4, 4, 4, 4], limit: [true, false, false, false, false, false] }
		const live = async () => {
			server.meters('subs', meters)
			server.meters('left', meters)
			await waitFor(() => host.variables.subs_out1_meter === 4 && host.variables.left_out1_meter === 4, 'live meters')
			assert.equal(host.checkFeedback('limiter_active', { unit: 'subs', output: 1 }), true)
		}
		for (const s of states) {
			server.setLink('subs', true)
			await waitFor(() => host.status.status === InstanceStatus.Ok, 'every unit answering')
			await live()
			server.setLink('subs', s.linked, s.answering)
			await waitFor(() => host.status.status === InstanceStatus.UnknownWarning && host.status.message === s.message, s.message)
			assert.equal(host.checkFeedback('unit_linked', { unit: 'subs' }), false)
			assert.equal(host.checkFeedback('unit_linked', { unit: 'left' }), true)
			assert.equal(host.variables.subs_linked, false)
			assert.equal(host.variables.subs_link_state, s.state)
			assert.equal(host.variables.linked, false)
			assert.equal(host.variables.left_linked, true)
			// Its meters no longer look live; the others' do.
			assert.equal(host.variables.subs_out1_meter, '')
			assert.equal(host.variables.subs_out1_limit, false)
			assert.equal(host.checkFeedback('limiter_active', { unit: 'subs', output: 1 }), false)
			assert.equal(host.variables.left_out1_meter, 4)
			await assert.rejects(host.runAction('mute_all', { unit: 'subs' }), (err) => err.code === s.code)
			await host.runAction('channel_mute', { unit: 'left', channel: 'out/6', mode: 'toggle' })
			assert.equal(host.variables.last_action_outcome, 'done')
		}
		server.setLink('subs', true)
		await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok once subs is back')
		await live()
		assert.equal(host.checkFeedback('unit_linked', { unit: 'subs' }), true)
		assert.equal(host.variables.subs_link_state, 'answering')
		await host.runAction('unmute_all', { unit: 'subs' })
		assert.ok(OUTPUTS.every((o) => server.value('subs', `${o.path}/mute`) === 0))
	})
})

// A system of one unit is spoken to as a server of one unit always was:
// nothing names the unit, and its variables keep their names.
test('a system of one unit: requests name no unit, variables keep their names', async (t) => {
	const server = await startFakeSystem({ units: ['solo'] })
	const host = createHost('one')
	const instance = await createInstance(host, { host: '127.0.0.1', port: server.port }, {}, FAST)
	t.after(async () => {
		await instance.destroy()
		await server.close()
	})
	await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
	assert.deepEqual(host.actions.channel_mute.options[0].choices.map((c) => c.id), [''])
	// No groups on such a server: nothing offers them.
	const groupIds = [...Object.keys(host.actions), ...Object.keys(host.feedbacks)].filter((id) => id.startsWith('group_'))
	assert.deepEqual(groupIds, [])
	assert.equal(host.actions.set_gain.options.find((o) => o.id === 'channel').choices[4].label, 'Output 1: solo Output 1')
	assert.equal(host.actions.recall_preset.options.find((o) => o.id === 'preset').choices[0].label, '01 SOLO 1')
	assert.equal(host.variables.out1_name, 'solo Output 1')
	assert.ok(!Object.keys(host.variableDefinitions).some((k) => k.startsWith('solo_')))
	const cases = [
		{ unit: '', sent: true },
		{ unit: undefined, sent: true },
		{ unit: 'SOLO', sent: true },
		{ unit: 'left', sent: false, code: 'unknown_unit' },
	]
	for (const c of cases) {
		const count = server.received.length
		const run = host.runAction('channel_mute', { unit: c.unit, channel: 'out/1', mode: 'on' })
		if (c.code) await assert.rejects(run, (err) => err.code === c.code)
		else await run
		const sets = server.received.slice(count).filter((r) => r.command === 'set')
		assert.equal(sets.length, c.sent ? 1 : 0, String(c.unit))
		assert.ok(sets.every((r) => !('unit' in r)), `${c.unit}: no unit named`)
	}
	assert.equal(server.value('solo', 'out/1/mute'), 1)
})

// A fade this connection started shows as running until its target, until
// something else moves the gain, or until the module changes it itself.
test('"fade running" follows the fades the module started, of a channel and of a group', async (t) => {
	const server = await startFakeSystem({ units: ['left', 'right'], groups: [{ name: 'mains', members: ['left', 'right'] }], gradualFades: true })
	const host = createHost('fades')
	const instance = await createInstance(host, { host: '127.0.0.1', port: server.port }, {}, FAST)
	t.after(async () => {
		await instance.destroy()
		await server.close()
	})
	await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
	const running = (channel) => host.checkFeedback('fade_running', { unit: 'left', channel })
	const cases = [
		{ what: 'to its target', channel: 'out/2', gain: '-6', seconds: 0.6, end: async () => {}, at: -6 },
		{ what: 'moved on the unit', channel: 'out/3', gain: '-20', seconds: 5, end: async () => server.turn('left', 'out/3/gain', 4), at: 4 },
		{ what: 'set by the module', channel: 'out/4', gain: '-20', seconds: 5, end: () => host.runAction('set_gain', { unit: 'left', channel: 'out/4', gain: '-2' }), at: -2 },
	]
	for (const c of cases) {
		host.checked.length = 0
		await host.runAction('fade_gain', { unit: 'left', channel: c.channel, gain: c.gain, seconds: c.seconds })
		assert.equal(running(c.channel), true, `${c.what}: running`)
		assert.ok(host.checked.includes('fade_running'), `${c.what}: the buttons told`)
		assert.equal(host.checkFeedback('fade_running', { unit: 'right', channel: c.channel }), false, `${c.what}: not on the other unit`)
		await waitFor(() => server.value('left', `${c.channel}/gain`) < 0, `${c.what}: the fade under way`)
		await c.end()
		// Long before the 5 s fades would have ended by their time.
		await waitFor(() => !running(c.channel), `${c.what}: ended`, 3000)
		await waitFor(() => server.value('left', `${c.channel}/gain`) === c.at, `${c.what}: at ${c.at} dB`)
	}
	await host.runAction('group_fade', { group: 'mains', gain: '-10', seconds: 0.6 })
	assert.equal(host.checkFeedback('group_fade_running', { group: 'mains' }), true)
	await waitFor(() => !host.checkFeedback('group_fade_running', { group: 'mains' }), 'the group fade ended', 3000)
	assert.equal(server.state.groups.get('mains').trim, -10)
})

// Deadlines: the client's clock at connect and every heartbeat, the time of
// sending on each command; a command that reaches the server after its
// deadline is refused there and reported as not done, pending until then.
test('clock at connect and as the heartbeat; a command that arrives late is not done', async (t) => {
	const server = await startFakeSystem({ units: ['left', 'right'] })
	const host = createHost('late')
	const instance = await createInstance(host, { host: '127.0.0.1', port: server.port }, {}, { ...FAST, keepAliveMs: 200 })
	t.after(async () => {
		await instance.destroy()
		await server.close()
	})
	await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
	const first = server.received[0]
	assert.equal(first.command, 'clock', 'the clock goes first')
	assert.ok(Math.abs(first.time - Date.now()) < 5000)
	const clocks = server.received.filter((r) => r.command === 'clock').length
	await sleep(1000)
	assert.ok(server.received.filter((r) => r.command === 'clock').length >= clocks + 3, 'a clock with every heartbeat')
	assert.ok(!server.received.some((r) => r.command === 'unit' && r.unit === undefined), 'no heartbeat that would need a unit')

	// A server silent for longer than 2 s: controls inert, meters grey.
	server.meters('right', { in: [3, 3, 3], out: [5, 5, 5, 5, 5, 5], limit: [false, true, false, false, false, false] })
	await waitFor(() => host.variables.right_out2_meter === 5, 'right meters')
	server.pause(2600)
	await waitFor(() => host.status.status === InstanceStatus.ConnectionFailure, 'the silent server noticed', 2500)
	assert.equal(host.variables.right_out2_meter, '')
	assert.equal(host.checkFeedback('limiter_active', { unit: 'right', output: 2 }), false)
	assert.equal(host.checkFeedback('unit_linked', { unit: 'right' }), false)
	await waitFor(() => host.status.status === InstanceStatus.Ok, 'the server answers again', 3000)

	// The server's default deadline (1 s: not sent), and a longer one.
	const cases = [
		{ pause: 0, outcome: 'done', muted: 1 },
		{ pause: 1500, outcome: 'not done', code: 'too_late', muted: 0 },
		{ deadline: 3000, pause: 1500, outcome: 'done', muted: 1 },
	]
	for (const c of cases) {
		if (c.deadline) {
			await instance.configUpdated({ host: '127.0.0.1', port: server.port, deadline: c.deadline }, {})
			await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok with a longer deadline')
		}
		await host.runAction('unmute_all', { unit: 'left' })
		const from = logLines.length
		server.pause(c.pause)
		const run = host.runAction('mute_all', { unit: 'left' })
		assert.equal(host.variables.last_action_outcome, 'pending')
		if (c.code) await assert.rejects(run, (err) => err.code === c.code)
		else await run
		assert.equal(host.variables.last_action_outcome, c.outcome, `paused ${c.pause} ms`)
		assert.equal(server.value('left', 'out/1/mute'), c.muted, `paused ${c.pause} ms`)
		const lines = logLines.slice(from).filter((l) => l.includes('Mute all'))
		assert.ok(!lines.some((l) => /fail/i.test(l)), lines.join('\n'))
		if (c.code) assert.ok(lines.some((l) => l.includes(`not done: Too late: not carried out (${c.code})`)), lines.join('\n'))
		const sent = lastOf(server, 'mute_all')
		assert.equal(sent.deadline, c.deadline, 'the deadline only when not the server\'s own')
	}
})
