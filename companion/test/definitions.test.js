// The module as the program loads it, without a server: manifest, entry
// point, settings, and the button presets' references to actions,
// feedbacks and variables.

import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { validateManifest } from '@companion-module/base/manifest'
import { InstanceStatus } from '@companion-module/base'
import * as entry from '../src/main.js'
import { CHANNELS } from '../src/channels.js'
import { QsrClient } from '../src/client.js'
import { getActionDefinitions } from '../src/actions.js'
import { getFeedbackDefinitions } from '../src/feedbacks.js'
import { createHost, createInstance, upgradeSaved } from './support/fake-host.js'
import { freePort, waitFor } from './support/rig.js'
import { checkPresets } from './support/check-presets.js'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const readJson = (p) => JSON.parse(readFileSync(path.join(root, p), 'utf8'))

test('manifest is valid and leads to the entry point', () => {
	const manifest = readJson('companion/manifest.json')
	const pkg = readJson('package.json')
	validateManifest(manifest, false)
	assert.equal(path.resolve(root, 'companion', manifest.runtime.entrypoint), path.resolve(root, pkg.main))
	assert.equal(manifest.runtime.apiVersion, readJson('node_modules/@companion-module/base/package.json').version)
	assert.equal(manifest.version, pkg.version)
	// What the module registry reads from both files says the same.
	assert.equal(manifest.license, 'MIT')
	assert.equal(pkg.license, manifest.license)
	assert.equal(pkg.repository.url, manifest.repository)
	assert.equal(pkg.bugs.url, manifest.bugs)
	assert.match(manifest.repository, /^git\+https:\/\/.+\.git$/)
	assert.deepEqual(pkg.engines, readJson('node_modules/@companion-module/base/package.json').engines)
	assert.match(pkg.devDependencies['@companion-module/tools'], /^\d+\.\d+\.\d+$/, 'the build tools pinned')
	assert.equal(typeof entry.default, 'function')
	assert.ok(Array.isArray(entry.UpgradeScripts))
})

test('settings that cannot be used are reported as such, an unreachable server as a connection failure', async (t) => {
	const cases = [
		{ config: { host: '', port: 9001 }, status: InstanceStatus.BadConfig, message: 'Host missing' },
		{ config: { host: '127.0.0.1', port: 0 }, status: InstanceStatus.BadConfig, message: 'Port must be 1..65535' },
		{ config: { host: '127.0.0.1', port: 9001, deadline: 20 }, status: InstanceStatus.BadConfig, message: 'Deadline must be 50..60000 ms' },
		{ config: { host: '127.0.0.1', port: 9001, deadline: 'soon' }, status: InstanceStatus.BadConfig, message: 'Deadline must be 50..60000 ms' },
		{ config: { host: '127.0.0.1', port: await freePort() }, status: InstanceStatus.ConnectionFailure, message: /ECONNREFUSED/ },
	]
	for (const c of cases) {
		const host = createHost()
		const instance = await createInstance(host, c.config, {}, { retryMinMs: 5000 })
		t.after(() => instance.destroy())
		await waitFor(() => host.status.status === c.status, `${c.status} for ${JSON.stringify(c.config)}`, 5000)
		assert.match(host.status.message, c.message instanceof RegExp ? c.message : new RegExp(`^${c.message}$`))
		await instance.destroy()
	}
})

test('every button preset uses defined actions, feedbacks, options and variables', async () => {
	const host = createHost('qsr')
	const instance = await createInstance(host, { host: '127.0.0.1', port: 0 }, {})
	await instance.destroy()
	const presets = checkPresets(host, 'qsr')
	// The deck's three rows: five recalls, six output mutes, mute all and
	// unmute all, and output 1's gain down and up.
	for (const id of ['recall_internal_1', 'recall_internal_5', 'mute_out1', 'mute_out6', 'mute_all', 'unmute_all', 'gain_down_out1', 'gain_up_out1'])
		assert.ok(presets[id], `preset ${id}`)
	assert.deepEqual([...host.undefinedVariables], [])
})

// Buttons saved before a unit could be chosen: the upgrade gives every
// action and feedback on a unit the only unit (''), leaves those that have a
// unit or act on groups as they are, and what comes out fits the actions'
// and feedbacks' options of today.
test('upgrade: saved buttons without a unit get the only unit', async () => {
	const host = createHost('qsr')
	const instance = await createInstance(host, { host: '127.0.0.1', port: 0 }, {})
	await instance.destroy()
	const cases = [
		{ kind: 'actions', id: 'channel_mute', options: { channel: 'out/2', mode: 'on' }, unit: '' },
		{ kind: 'actions', id: 'mute_all', options: {}, unit: '' },
		{ kind: 'actions', id: 'unmute_all', options: {}, unit: '' },
		{ kind: 'actions', id: 'recall_preset', options: { bank: 'card', preset: 4 }, unit: '' },
		{ kind: 'actions', id: 'store_preset', options: { bank: 'internal', preset: 9, name: 'SHOW' }, unit: '' },
		{ kind: 'actions', id: 'set_gain', options: { channel: 'in/A', gain: '-3' }, unit: '' },
		{ kind: 'actions', id: 'step_gain', options: { channel: 'in/A', steps: -2 }, unit: '' },
		{ kind: 'actions', id: 'set_control', options: { path: 'out/1/delay', value: '2' }, unit: '' },
		{ kind: 'actions', id: 'set_gain', options: { unit: 'left', channel: 'out/1', gain: '0' }, unit: 'left' },
		{ kind: 'actions', id: 'group_mute', options: { group: 'mains', mode: 'on' }, unit: undefined },
		{ kind: 'feedbacks', id: 'channel_muted', options: { channel: 'out/3' }, unit: '' },
		{ kind: 'feedbacks', id: 'current_preset', options: { bank: 'internal', preset: 1, unedited: true }, unit: '' },
		{ kind: 'feedbacks', id: 'unit_locked', options: { lock: 'any' }, unit: '' },
		{ kind: 'feedbacks', id: 'unit_linked', options: {}, unit: '' },
		{ kind: 'feedbacks', id: 'group_muted', options: { group: 'mains' }, unit: undefined },
	]
	// The group actions and feedbacks, as a server with groups has them.
	const client = new QsrClient()
	client.groups.set('mains', { name: 'mains', members: ['left', 'right'], mute: false, trim: 0 })
	const withGroups = { actions: getActionDefinitions({ client }), feedbacks: getFeedbackDefinitions({ client }) }
	const idKey = { actions: 'actionId', feedbacks: 'feedbackId' }
	const saved = { actions: [], feedbacks: [] }
	for (const c of cases) saved[c.kind].push({ [idKey[c.kind]]: c.id, options: c.options })
	const upgraded = upgradeSaved(entry.UpgradeScripts, saved)
	const index = { actions: 0, feedbacks: 0 }
	for (const c of cases) {
		const item = upgraded[c.kind][index[c.kind]++]
		const what = `${c.id} ${JSON.stringify(c.options)}`
		assert.equal(item.options.unit, c.unit, what)
		assert.deepEqual({ ...item.options, unit: undefined }, { ...c.options, unit: undefined }, `${what}: the other options kept`)
		const defs = (c.kind === 'actions' ? host.actions : host.feedbacks)[c.id]?.options ?? withGroups[c.kind][c.id].options
		for (const k of Object.keys(item.options)) assert.ok(defs.some((f) => f.id === k), `${what}: option ${k} unknown`)
		if (c.unit !== undefined) assert.ok(defs.some((f) => f.id === 'unit'), `${what}: the ${c.kind} has a unit option`)
	}
})

// The help page the program shows names every action, feedback and
// variable the module defines.
test('HELP.md names every action, feedback and variable', async () => {
	const help = readFileSync(path.join(root, 'companion/HELP.md'), 'utf8').replace(/\s+/g, ' ')
	const host = createHost('qsr')
	const instance = await createInstance(host, { host: '127.0.0.1', port: 0 }, {})
	await instance.destroy()
	// With the group actions and feedbacks a server with groups adds.
	const client = new QsrClient()
	client.groups.set('mains', { name: 'mains', members: [], mute: false, trim: 0 })
	const actions = { ...host.actions, ...getActionDefinitions({ client }) }
	const feedbacks = { ...host.feedbacks, ...getFeedbackDefinitions({ client }) }
	for (const id of Object.keys(actions)) assert.ok(help.includes(`\`${id}\``), `action ${id}`)
	for (const def of Object.values(feedbacks)) assert.ok(help.includes(def.name), `feedback ${def.name}`)
	const channel = new RegExp(`^(${CHANNELS.map((c) => c.id).join('|')})_(.+)$`)
	for (const id of Object.keys(host.variableDefinitions)) {
		const perChannel = channel.exec(id)
		const bank = /^(int|card)\d+_name$/.exec(id)
		const named =
			help.includes(`\`${id}\``) ||
			(perChannel && help.includes(`\`<ch>_${perChannel[2]}\``)) ||
			(bank && help.includes(`\`${bank[1]}1_name\``) && help.includes(`\`${bank[1]}60_name\``))
		assert.ok(named, `variable ${id}`)
	}
	for (const id of ['group_<name>_muted', 'group_<name>_trim']) assert.ok(help.includes(`\`${id}\``), id)
})
