// Ready-made buttons, laid out for a 15-key deck (3 rows of 5):
//   row 1: recall internal presets 1..5 (green while current)
//   row 2: mute outputs 1..5 (red while muted, the gain shown)
//   row 3: mute output 6, mute all (amber while the unit is locked),
//          unmute all, output 1 gain down, output 1 gain up
// The other channels' mutes and gain steps are there too, one category a kind.

import { CHANNELS, INPUTS, OUTPUTS } from './channels.js'
import { combineRgb } from '@companion-module/base'
import { AMBER, BLACK, GREEN, GREY, RED, WHITE } from './feedbacks.js'

const DARK_RED = combineRgb(100, 0, 0)

const RECALL_COUNT = 5

function style(text, bgcolor = BLACK, color = WHITE) {
	return { text, size: 'auto', color, bgcolor }
}

function press(actionId, options) {
	return [{ down: [{ actionId, options }], up: [] }]
}

export function getPresetDefinitions(label) {
	const v = (name) => `$(${label}:${name})`
	const presets = {}

	const recallIds = []
	for (let n = 1; n <= RECALL_COUNT; n++) {
		const id = `recall_internal_${n}`
		recallIds.push(id)
		presets[id] = {
			type: 'simple',
			name: `Recall internal preset ${n}`,
			style: style(`${n}\\n${v(`int${n}_name`)}`),
			steps: press('recall_preset', { bank: 'internal', preset: n }),
			feedbacks: [
				{
					feedbackId: 'current_preset',
					options: { bank: 'internal', preset: n, unedited: false },
					style: { bgcolor: GREEN, color: WHITE },
				},
			],
		}
	}

	const muteIds = (channels) =>
		channels.map((c) => {
			const id = `mute_${c.id}`
			presets[id] = {
				type: 'simple',
				name: `Mute ${c.label} (toggle)`,
				style: style(`${c.label.toUpperCase()}\\n${v(`${c.id}_gain`)}`),
				steps: press('channel_mute', { channel: c.path, mode: 'toggle' }),
				feedbacks: [{ feedbackId: 'channel_muted', options: { channel: c.path }, style: { bgcolor: RED, color: WHITE } }],
			}
			return id
		})
	const outputMuteIds = muteIds(OUTPUTS)
	const inputMuteIds = muteIds(INPUTS)

	presets.mute_all = {
		type: 'simple',
		name: 'Mute all outputs',
		style: style('MUTE\\nALL', DARK_RED),
		steps: press('mute_all', {}),
		feedbacks: [{ feedbackId: 'unit_locked', options: { lock: 'any' }, style: { bgcolor: AMBER, color: BLACK } }],
	}
	presets.unmute_all = {
		type: 'simple',
		name: 'Unmute all outputs',
		style: style('UNMUTE\\nALL', GREY),
		steps: press('unmute_all', {}),
		feedbacks: [{ feedbackId: 'unit_locked', options: { lock: 'any' }, style: { bgcolor: AMBER, color: BLACK } }],
	}

	const gainGroups = CHANNELS.map((c) => {
		const down = `gain_down_${c.id}`
		const up = `gain_up_${c.id}`
		presets[down] = {
			type: 'simple',
			name: `${c.label} gain down`,
			style: style(`${c.label.toUpperCase()}\\nGAIN −\\n${v(`${c.id}_gain`)}`, GREY),
			steps: press('step_gain', { channel: c.path, steps: -1 }),
			feedbacks: [],
		}
		presets[up] = {
			type: 'simple',
			name: `${c.label} gain up`,
			style: style(`${c.label.toUpperCase()}\\nGAIN +\\n${v(`${c.id}_gain`)}`, GREY),
			steps: press('step_gain', { channel: c.path, steps: 1 }),
			feedbacks: [],
		}
		return { id: `gain_${c.id}`, type: 'simple', name: c.label, presets: [down, up] }
	})

	presets.unit_status = {
		type: 'simple',
		name: 'Unit and current preset',
		style: style(`${v('unit_name')}\\n${v('preset_number')} ${v('preset_name')}`, GREY),
		steps: [{ down: [], up: [] }],
		feedbacks: [{ feedbackId: 'unit_linked', options: {}, style: { bgcolor: GREEN, color: WHITE } }],
	}

	const structure = [
		{ id: 'recall', name: 'Recall presets', definitions: recallIds },
		{ id: 'output_mutes', name: 'Output mutes', definitions: outputMuteIds },
		{ id: 'input_mutes', name: 'Input mutes', definitions: inputMuteIds },
		{ id: 'mute_all', name: 'Mute all', definitions: ['mute_all', 'unmute_all'] },
		{ id: 'gain', name: 'Gain steps', definitions: gainGroups },
		{ id: 'status', name: 'Status', definitions: ['unit_status'] },
	]
	return { structure, presets }
}
