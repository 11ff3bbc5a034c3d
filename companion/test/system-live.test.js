// The module against the real control server of a system: three virtual
// units, each on its own line, and a group. Actions reach the unit they
// name, a group mute every member, a fade its target; a unit that stops
// answering is shown so while the others keep working, and comes back.
// Skipped with a tool that serves one unit only.

import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { InstanceStatus } from '@companion-module/base'
import { OUTPUTS } from '../src/channels.js'
import { createHost, createInstance } from './support/fake-host.js'
import { Probe, freePort, startSystemServer, startUnit, stopAll, toolServesSystems, waitFor } from './support/rig.js'

const FAST = { retryMinMs: 100, retryMaxMs: 400, requestTimeoutMs: 3000 }

describe('module instance on a system of three units', { skip: !toolServesSystems() && 'the tool serves one unit only' }, () => {
	let units, server, probe, host, instance
	// A control of a unit as another client sees it.
	const seen = async (unit, path) => (await probe.request({ command: 'get', unit, path })).number

	before(async () => {
		units = {}
		for (const name of ['left', 'right', 'subs']) units[name] = await startUnit()
		const port = await freePort()
		server = await startSystemServer({
			units: Object.entries(units).map(([name, u]) => ({ name, pty: u.pty })),
			groups: [{ name: 'mains', members: ['left', 'right'] }],
			wsPort: port,
		})
		probe = await Probe.open(port)
		host = createHost('show')
		instance = await createInstance(host, { host: '127.0.0.1', port }, {}, FAST)
		await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok')
	})
	after(async () => {
		await instance?.destroy()
		probe?.close()
		await stopAll()
	})

	test('actions reach the unit they name and the group\'s members; a fade ends at its target', async () => {
		assert.deepEqual(host.actions.set_gain.options[0].choices.map((c) => c.id), ['', 'left', 'right', 'subs'])
		await host.runAction('channel_mute', { unit: 'right', channel: 'out/2', mode: 'on' })
		assert.equal(await seen('right', 'out/2/mute'), 1)
		assert.equal(await seen('left', 'out/2/mute'), 0)
		await waitFor(() => host.checkFeedback('channel_muted', { unit: 'right', channel: 'out/2' }), 'right out 2 muted feedback')
		assert.equal(host.checkFeedback('channel_muted', { unit: 'left', channel: 'out/2' }), false)

		await host.runAction('group_mute', { group: 'mains', mode: 'on' })
		for (const u of ['left', 'right']) for (const o of OUTPUTS) assert.equal(await seen(u, `${o.path}/mute`), 1, `${u} ${o.path}`)
		assert.equal(await seen('subs', 'out/1/mute'), 0)
		await waitFor(() => host.checkFeedback('group_muted', { group: 'mains' }), 'mains muted feedback')
		await host.runAction('group_mute', { group: 'mains', mode: 'toggle' })
		await waitFor(() => host.variables.group_mains_muted === false, 'mains unmuted')

		await host.runAction('fade_gain', { unit: 'subs', channel: 'out/1', gain: '-6', seconds: 1 })
		await waitFor(async () => (await seen('subs', 'out/1/gain')) === -6, 'the fade at its target', 15000)
		await waitFor(() => host.variables.subs_out1_gain_db === -6, 'subs_out1_gain_db -6')
		assert.equal(await seen('left', 'out/1/gain'), host.variables.left_out1_gain_db)
	})

	test('a unit that stops answering is shown so; the others keep working', async () => {
		units.subs.proc.kill('SIGSTOP')
		try {
			await waitFor(() => host.variables.subs_link_state === 'not answering', 'subs not answering', 30000)
			assert.equal(host.checkFeedback('unit_linked', { unit: 'subs' }), false)
			assert.equal(host.checkFeedback('unit_linked', { unit: 'left' }), true)
			await assert.rejects(host.runAction('mute_all', { unit: 'subs' }), (err) => err.code === 'not_answering')
			await host.runAction('channel_mute', { unit: 'left', channel: 'out/4', mode: 'on' })
			assert.equal(await seen('left', 'out/4/mute'), 1)
		} finally {
			units.subs.proc.kill('SIGCONT')
		}
		await waitFor(() => host.variables.subs_link_state === 'answering', 'subs answering again', 30000)
		await waitFor(() => host.status.status === InstanceStatus.Ok, 'status Ok', 30000)
		await host.runAction('unmute_all', { unit: 'subs' })
	})
})
