// The feedbacks: button states that follow the unit.

import { combineRgb } from '@companion-module/base'
import { BANKS, CHANNEL_CHOICES, PRESET_COUNT } from './channels.js'

export const RED = combineRgb(200, 0, 0)
export const GREEN = combineRgb(0, 150, 0)
export const AMBER = combineRgb(230, 140, 0)
export const WHITE = combineRgb(255, 255, 255)
export const BLACK = combineRgb(0, 0, 0)
export const GREY = combineRgb(70, 70, 70)

export function getFeedbackDefinitions(self) {
	const client = self.client // one client for the instance's whole life
	return {
		channel_muted: {
			type: 'boolean',
			name: 'Channel muted',
			defaultStyle: { bgcolor: RED, color: WHITE },
			options: [{ id: 'channel', type: 'dropdown', label: 'Channel', choices: CHANNEL_CHOICES, default: 'out/1' }],
			callback: (fb) => client.ready && client.isMuted(fb.options.channel),
		},
		current_preset: {
			type: 'boolean',
			name: 'Current preset is',
			defaultStyle: { bgcolor: GREEN, color: WHITE },
			options: [
				{ id: 'bank', type: 'dropdown', label: 'Bank', choices: BANKS, default: 'internal' },
				{ id: 'preset', type: 'number', label: 'Preset', min: 1, max: PRESET_COUNT, default: 1, asInteger: true },
				{ id: 'unedited', type: 'checkbox', label: 'Only while not edited since the recall', default: false },
			],
			callback: (fb) => {
				const p = client.ready ? client.preset : null
				if (!p) return false
				if (fb.options.unedited && p.edited) return false
				return p.bank === fb.options.bank && Number(p.preset) === Number(fb.options.preset)
			},
		},
		unit_locked: {
			type: 'boolean',
			name: 'Unit locked',
			description: 'The unit refuses edits while it is locked.',
			defaultStyle: { bgcolor: AMBER, color: BLACK },
			options: [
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
				const lock = client.ready ? client.unit?.lock : undefined
				if (!lock || lock === 'none') return false
				return fb.options.lock === 'any' || fb.options.lock === lock
			},
		},
		unit_linked: {
			type: 'boolean',
			name: 'Unit linked and answering',
			description: 'The control server is reached and answers, and its unit answers.',
			defaultStyle: { bgcolor: GREEN, color: WHITE },
			options: [],
			callback: () => client.linked,
		},
	}
}
