// The feedbacks: button states that follow the units and groups. Every
// feedback on a unit has a unit option ('' for the only unit of a server of
// one unit); those of groups are offered only by a server that has groups.

import { combineRgb } from '@companion-module/base'
import { BANKS, OUTPUTS, PRESET_COUNT } from './channels.js'
import { channelOption as channelChoice, groupOption, unitOption } from './options.js'

export const RED = combineRgb(200, 0, 0)
export const GREEN = combineRgb(0, 150, 0)
export const AMBER = combineRgb(230, 140, 0)
export const WHITE = combineRgb(255, 255, 255)
export const BLACK = combineRgb(0, 0, 0)
export const GREY = combineRgb(70, 70, 70)

const OUTPUT_CHOICES = OUTPUTS.map((c, i) => ({ id: i + 1, label: c.label }))

export function getFeedbackDefinitions(self) {
	const client = self.client // one client for the instance's whole life
	const unit = unitOption(client)
	const channelOption = channelChoice(client)
	const feedbacks = {
		channel_muted: {
			type: 'boolean',
			name: 'Channel muted',
			defaultStyle: { bgcolor: RED, color: WHITE },
			options: [unit, channelOption],
			callback: (fb) => client.ready && client.isMuted(fb.options.channel, fb.options.unit),
		},
		current_preset: {
			type: 'boolean',
			name: 'Current preset is',
			defaultStyle: { bgcolor: GREEN, color: WHITE },
			options: [
				unit,
				{ id: 'bank', type: 'dropdown', label: 'Bank', choices: BANKS, default: 'internal' },
				{ id: 'preset', type: 'number', label: 'Preset', min: 1, max: PRESET_COUNT, default: 1, asInteger: true },
				{ id: 'unedited', type: 'checkbox', label: 'Only while not edited since the recall', default: false },
			],
			callback: (fb) => {
				const p = client.ready ? client.presetOf(fb.options.unit) : null
				if (!p) return false
				if (fb.options.unedited && p.edited) return false
				return p.bank === fb.options.bank && Number(p.preset) === Number(fb.options.preset)
			},
		},
		fade_running: {
			type: 'boolean',
			name: 'Fade running',
			description: 'A fade this connection started on the channel\'s gain is on its way (until it reaches its target, or something else moves that gain).',
			defaultStyle: { bgcolor: AMBER, color: BLACK },
			options: [unit, channelOption],
			callback: (fb) => client.ready && client.fading(`${fb.options.channel}/gain`, fb.options.unit),
		},
		unit_locked: {
			type: 'boolean',
			name: 'Unit locked',
			description: 'The unit refuses edits while it is locked.',
			defaultStyle: { bgcolor: AMBER, color: BLACK },
			options: [
				unit,
				{
					id: 'lock',
					type: 'dropdown',
					label: 'Lock',
					choices: [
						{ id: 'any', label: 'Page or global' },
						{ id: 'page', label: 'Page' },
						{ id: 'global', label: 'Global' },
					],
					default: 'any',
				},
			],
			callback: (fb) => {
				const lock = client.ready ? client.record(fb.options.unit)?.unit?.lock : undefined
				if (!lock || lock === 'none') return false
				return fb.options.lock === 'any' || fb.options.lock === lock
			},
		},
		unit_linked: {
			type: 'boolean',
			name: 'Unit linked and answering',
			description: 'The control server is reached and answers, and the unit answers.',
			defaultStyle: { bgcolor: GREEN, color: WHITE },
			options: [unit],
			callback: (fb) => client.unitLinked(fb.options.unit),
		},
		limiter_active: {
			type: 'boolean',
			name: 'Output limiter active',
			description: 'The output\'s limiter is working now (needs the meters, see the settings).',
			defaultStyle: { bgcolor: AMBER, color: BLACK },
			options: [unit, { id: 'output', type: 'dropdown', label: 'Output', choices: OUTPUT_CHOICES, default: 1 }],
			callback: (fb) => client.limiting(fb.options.output, fb.options.unit),
		},
		group_muted: {
			type: 'boolean',
			name: 'Group muted',
			description: 'Every member of the group is muted.',
			defaultStyle: { bgcolor: RED, color: WHITE },
			options: [groupOption(client)],
			callback: (fb) => client.ready && !!client.group(fb.options.group)?.mute,
		},
		group_fade_running: {
			type: 'boolean',
			name: 'Group fade running',
			description: 'A fade of the group\'s trim that this connection started is on its way.',
			defaultStyle: { bgcolor: AMBER, color: BLACK },
			options: [groupOption(client)],
			callback: (fb) => client.ready && client.fading(`group/${fb.options.group}/gain`),
		},
	}
	if (!client.groups.size) for (const id of Object.keys(feedbacks)) if (id.startsWith('group_')) delete feedbacks[id]
	return feedbacks
}
