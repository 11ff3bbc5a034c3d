// Every button preset a host was given uses defined actions, feedbacks,
// options (dropdown values among the choices, numbers within range) and
// variables of its own connection, and sits in one section.

import assert from 'node:assert/strict'

export function checkPresets(host, label) {
	const { structure, presets } = host.presets
	const listed = new Set()
	for (const section of structure) {
		for (const d of section.definitions) {
			for (const id of typeof d === 'string' ? [d] : d.presets) {
				assert.ok(presets[id], `section ${section.id} lists unknown preset ${id}`)
				assert.ok(!listed.has(id), `preset ${id} in two sections`)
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
		for (const [, l, name] of p.style.text.matchAll(/\$\(([^:)]+):([^)]+)\)/g)) {
			assert.equal(l, label, `${id}: variable of another connection`)
			assert.ok(name in host.variableDefinitions, `${id}: unknown variable ${name}`)
		}
	}
	return presets
}
