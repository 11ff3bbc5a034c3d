// Ready-made buttons, laid out for a 15-key deck (3 rows of 5):
//   row 1: recall internal presets 1..5 (green while current)
//   row 2: mute outputs 1..5 (red while muted, the gain shown)
//   row 3: mute output 6, mute all (amber while the unit is locked),
//          unmute all, output 1 gain down, output 1 gain up
// The other channels' mutes and gain steps are there too, one category a
// kind. A server of one unit gets them as they always were; a system gets
// them for each unit (ids and categories beginning with the unit's name),
// and for each group a mute toggle, a trim back to 0 dB and a fade out and
// in.

import { CHANNELS, INPUTS, OUTPUTS } from './channels.js'
import { combineRgb } from '@companion-module/base'
import { AMBER, BLACK, GREEN, GREY, RED, WHITE } from './feedbacks.js'
import { groupPrefix, unitPrefix } from './variables.js'

const DARK_RED = combineRgb(100, 0, 0)

const RECALL_COUNT = 5

function style(text, bgcolor = BLACK, color = WHITE) {
	return { text, size: 'auto', color, bgcolor }
}

function press(actionId, options) {
	return [{ down: [{ actionId, options }], up: [] }]
}

// The buttons of one unit: `name` is '' for the only unit of a server.
function unitPresets(presets, v, name) {
	const prefix = unitPrefix(name)
	const unit = name
	const who = name ? `${name}: ` : ''
	const upper = name ? `${name.toUpperCase()}\\n` : ''

	const recallIds = []
	for (let n = 1; n <= RECALL_COUNT; n++) {
		const id = `${prefix}recall_internal_${n}`
		recallIds.push(id)
		presets[id] = {
			type: 'simple',
			name: `${who}Recall internal preset ${n}`,
			style: style(`${upper}${n}\\n${v(`${prefix}int${n}_name`)}`),
			steps: press('recall_preset', { unit, bank: 'internal', preset: n }),
			feedbacks: [
				{
					feedbackId: 'current_preset',
					options: { unit, bank: 'internal', preset: n, unedited: false },
					style: { bgcolor: GREEN, color: WHITE },
				},
			],
		}
	}

	const muteIds = (channels) =>
		channels.map((c) => {
			const id = `${prefix}mute_${c.id}`
			presets[id] = {
				type: 'simple',
				name: `${who}Mute ${c.label} (toggle)`,
				style: style(`${upper}${c.label.toUpperCase()}\\n${v(`${prefix}${c.id}_gain`)}`),
				steps: press('channel_mute', { unit, channel: c.path, mode: 'toggle' }),
				feedbacks: [
					{ feedbackId: 'channel_muted', options: { unit, channel: c.path }, style: { bgcolor: RED, color: WHITE } },
				],
			}
			return id
		})
	const outputMuteIds = muteIds(OUTPUTS)
	const inputMuteIds = muteIds(INPUTS)

	const locked = [{ feedbackId: 'unit_locked', options: { unit, lock: 'any' }, style: { bgcolor: AMBER, color: BLACK } }]
	presets[`${prefix}mute_all`] = {
		type: 'simple',
		name: `${who}Mute all outputs`,
		style: style(`${upper}MUTE\\nALL`, DARK_RED),
		steps: press('mute_all', { unit }),
		feedbacks: locked,
	}
	presets[`${prefix}unmute_all`] = {
		type: 'simple',
		name: `${who}Unmute all outputs`,
		style: style(`${upper}UNMUTE\\nALL`, GREY),
		steps: press('unmute_all', { unit }),
		feedbacks: locked,
	}

	const gainGroups = CHANNELS.map((c) => {
		const down = `${prefix}gain_down_${c.id}`
		const up = `${prefix}gain_up_${c.id}`
		presets[down] = {
			type: 'simple',
			name: `${who}${c.label} gain down`,
			style: style(`${upper}${c.label.toUpperCase()}\\nGAIN −\\n${v(`${prefix}${c.id}_gain`)}`, GREY),
			steps: press('step_gain', { unit, channel: c.path, steps: -1 }),
			feedbacks: [],
		}
		presets[up] = {
			type: 'simple',
			name: `${who}${c.label} gain up`,
			style: style(`${upper}${c.label.toUpperCase()}\\nGAIN +\\n${v(`${prefix}${c.id}_gain`)}`, GREY),
			steps: press('step_gain', { unit, channel: c.path, steps: 1 }),
			feedbacks: [],
		}
		return { id: `${prefix}gain_${c.id}`, type: 'simple', name: `${who}${c.label}`, presets: [down, up] }
	})

	const limitIds = OUTPUTS.map((c, i) => {
		const id = `${prefix}meter_${c.id}`
		presets[id] = {
			type: 'simple',
			name: `${who}${c.label} meter and limiter`,
			style: style(`${upper}${c.label.toUpperCase()}\\nLEVEL ${v(`${prefix}${c.id}_meter`)}`, GREY),
			steps: [{ down: [], up: [] }],
			feedbacks: [
				{ feedbackId: 'limiter_active', options: { unit, output: i + 1 }, style: { bgcolor: AMBER, color: BLACK } },
			],
		}
		return id
	})

	const statusId = `${prefix}unit_status`
	presets[statusId] = {
		type: 'simple',
		name: `${who}Unit and current preset`,
		style: style(`${v(`${prefix}unit_name`)}\\n${v(`${prefix}preset_number`)} ${v(`${prefix}preset_name`)}`, GREY),
		steps: [{ down: [], up: [] }],
		feedbacks: [{ feedbackId: 'unit_linked', options: { unit }, style: { bgcolor: GREEN, color: WHITE } }],
	}

	const section = (id, title) => ({ id: `${prefix}${id}`, name: `${who}${title}` })
	return [
		{ ...section('recall', 'Recall presets'), definitions: recallIds },
		{ ...section('output_mutes', 'Output mutes'), definitions: outputMuteIds },
		{ ...section('input_mutes', 'Input mutes'), definitions: inputMuteIds },
		{ ...section('mute_all', 'Mute all'), definitions: [`${prefix}mute_all`, `${prefix}unmute_all`] },
		{ ...section('gain', 'Gain steps'), definitions: gainGroups },
		{ ...section('meters', 'Meters and limiters'), definitions: limitIds },
		{ ...section('status', 'Status'), definitions: [statusId] },
	]
}

function groupPresets(presets, v, groups) {
	const ids = []
	for (const g of groups) {
		const prefix = groupPrefix(g.name)
		const group = g.name
		const muted = [{ feedbackId: 'group_muted', options: { group }, style: { bgcolor: RED, color: WHITE } }]
		const label = g.name.toUpperCase()
		const add = (id, preset) => {
			presets[`${prefix}${id}`] = { type: 'simple', feedbacks: [], ...preset }
			ids.push(`${prefix}${id}`)
		}
		add('mute', {
			name: `Group ${g.name}: mute (toggle)`,
			style: style(`${label}\\nMUTE\\n${v(`${prefix}trim`)} dB`),
			steps: press('group_mute', { group, mode: 'toggle' }),
			feedbacks: muted,
		})
		add('trim_zero', {
			name: `Group ${g.name}: trim to 0 dB`,
			style: style(`${label}\\nTRIM 0 dB`, GREY),
			steps: press('group_trim', { group, gain: '0' }),
		})
		add('fade_out', {
			name: `Group ${g.name}: fade out over 5 s`,
			style: style(`${label}\\nFADE OUT`, GREY),
			steps: press('group_fade', { group, gain: '-60', seconds: 5 }),
			feedbacks: muted,
		})
		add('fade_in', {
			name: `Group ${g.name}: fade back to 0 dB over 5 s`,
			style: style(`${label}\\nFADE IN`, GREY),
			steps: press('group_fade', { group, gain: '0', seconds: 5 }),
		})
	}
	return ids
}

export function getPresetDefinitions(label, client) {
	const v = (name) => `$(${label}:${name})`
	const presets = {}
	if (!client?.multi) return { structure: unitPresets(presets, v, ''), presets }
	const structure = []
	const groups = [...client.groups.values()]
	if (groups.length) structure.push({ id: 'groups', name: 'Groups', definitions: groupPresets(presets, v, groups) })
	for (const name of client.unitNames) structure.push(...unitPresets(presets, v, name))
	return { structure, presets }
}
