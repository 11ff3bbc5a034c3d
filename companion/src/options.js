// The options that choose a unit or a group, filled from what the server
// said of its system. '' is the only unit of a server of one unit, so that
// buttons made for such a server keep working as they did.

import { BANKS, CHANNEL_CHOICES, PRESET_COUNT } from './channels.js'

export const ONLY_UNIT = { id: '', label: 'The only unit (a server of one unit)' }

export function unitOption(client) {
	const choices = [ONLY_UNIT]
	if (client?.multi) for (const name of client.unitNames) choices.push({ id: name, label: name })
	return {
		id: 'unit',
		type: 'dropdown',
		label: 'Unit',
		choices,
		default: '',
		allowCustom: true,
		regex: '/^[A-Za-z0-9_-]{0,32}$/',
	}
}

export function groupOption(client) {
	const choices = [...(client?.groups?.values() ?? [])].map((g) => ({ id: g.name, label: g.name }))
	return {
		id: 'group',
		type: 'dropdown',
		label: 'Group',
		choices,
		default: choices[0]?.id ?? '',
		allowCustom: true,
		regex: '/^[A-Za-z0-9_-]{0,32}$/',
	}
}

export const bankOption = { id: 'bank', type: 'dropdown', label: 'Bank', choices: BANKS, default: 'internal' }
export const presetOption = { id: 'preset', type: 'number', label: 'Preset', min: 1, max: PRESET_COUNT, default: 1, asInteger: true }
export const channelOption = { id: 'channel', type: 'dropdown', label: 'Channel', choices: CHANNEL_CHOICES, default: 'out/1' }
export const muteModeOption = {
	id: 'mode',
	type: 'dropdown',
	label: 'Mute',
	choices: [
		{ id: 'on', label: 'Mute' },
		{ id: 'off', label: 'Unmute' },
		{ id: 'toggle', label: 'Toggle' },
	],
	default: 'toggle',
}
export const secondsOption = {
	id: 'seconds',
	type: 'number',
	label: 'Over (seconds, 0 at once)',
	min: 0,
	max: 600,
	default: 3,
	step: 0.1,
}

// A mute mode as the client takes it: true, false or 'toggle'.
export function muteHow(mode) {
	return mode === 'toggle' ? 'toggle' : mode === 'on'
}
