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
import { createHost, createInstance } from './support/fake-host.js'
import { freePort, waitFor } from './support/rig.js'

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
	const { structure, presets } = host.presets

	const listed = new Set()
	for (const section of structure) {
		for (const d of section.definitions) {
			for (const id of typeof d === 'string' ? [d] : d.presets) {
				assert.ok(presets[id], `section ${section.id} lists unknown preset ${id}`)
				listed.add(id)
			}
		}
	}
	assert.deepEqual([...listed].sort(), Object.keys(presets).sort(), 'every preset is in one section')

	const checkOptions = (what, defs, options) => {
		for (const field of defs) {
			if (field.type === 'static-text') continue
			assert.ok(field.id in options, `${what}: option ${field.id} missing`)
			const v = options[field.id]
			if (field.type === 'dropdown') assert.ok(field.choices.some((ch) => ch.id === v), `${what}: ${field.id}=${v} is no choice`)
			if (field.type === 'number') assert.ok(v >= field.min && v <= field.max, `${what}: ${field.id}=${v} out of range`)
		}
		for (const k of Object.keys(options)) assert.ok(defs.some((f) => f.id === k), `${what}: unknown option ${k}`)
	}
	for (const [id, p] of Object.entries(presets)) {
		for (const step of p.steps) {
			for (const a of [...step.down, ...step.up]) {
				const def = host.actions[a.actionId]
				assert.ok(def, `${id}: unknown action ${a.actionId}`)
				checkOptions(`${id} ${a.actionId}`, def.options, a.options)
			}
		}
		for (const f of p.feedbacks) {
			const def = host.feedbacks[f.feedbackId]
			assert.ok(def, `${id}: unknown feedback ${f.feedbackId}`)
			checkOptions(`${id} ${f.feedbackId}`, def.options, f.options)
		}
		for (const [, label, name] of p.style.text.matchAll(/\$\(([^:)]+):([^)]+)\)/g)) {
			assert.equal(label, 'qsr', `${id}: variable of another connection`)
			assert.ok(name in host.variableDefinitions, `${id}: unknown variable ${name}`)
		}
	}
	// The deck's three rows: five recalls, six output mutes, mute all and
	// unmute all, and output 1's gain down and up.
	for (const id of ['recall_internal_1', 'recall_internal_5', 'mute_out1', 'mute_out6', 'mute_all', 'unmute_all', 'gain_down_out1', 'gain_up_out1'])
		assert.ok(presets[id], `preset ${id}`)
	assert.deepEqual([...host.undefinedVariables], [])
})
