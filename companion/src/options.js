// The options that choose a unit or a group, filled from what the server
// said of its system. '' is the only unit of a server of one unit, so that
// buttons made for such a server keep working as they did.

import { BANKS, CHANNELS, PRESET_COUNT } from './channels.js'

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

// The names the units give one thing (a channel, a preset slot), each once,
// as a drop-down's label shows them: "Output 1: KICK" on one unit, "…: KICK /
// SUB" where units differ. Names equal to the plain label add nothing.
const MAX_NAMES_TEXT = 48
function namesText(names, plain) {
	const seen = new Map()
	for (const n of names) {
		const t = String(n ?? '').trim()
		if (t && t.toLowerCase() !== plain.toLowerCase() && !seen.has(t.toLowerCase())) seen.set(t.toLowerCase(), t)
	}
	const text = [...seen.values()].join(' / ')
	return text.length > MAX_NAMES_TEXT ? `${text.slice(0, MAX_NAMES_TEXT - 1)}…` : text
}
const records = (client) => [...(client?.units?.values() ?? [])]

// The preset slots 1..60, each with the names the units give it (internal
// bank, then the card's); a number typed by hand stays possible.
export function presetOption(client) {
	const choices = []
	for (let n = 1; n <= PRESET_COUNT; n++) {
		const number = String(n).padStart(2, '0')
		const internal = namesText(records(client).map((r) => r.presetName('internal', n)), '')
		const card = namesText(records(client).map((r) => r.presetName('card', n)), '')
		const names = [internal, card && `card: ${card}`].filter(Boolean).join(' · ')
		choices.push({ id: n, label: names ? `${number} ${names}` : number })
	}
	return { id: 'preset', type: 'dropdown', label: 'Preset', choices, default: 1, allowCustom: true, regex: '/^\\d{1,2}$/' }
}

// The channels, each with the names the units give it.
export function channelOption(client) {
	const choices = CHANNELS.map((c) => {
		const names = namesText(records(client).map((r) => r.channelName(c.path)), c.label)
		return { id: c.path, label: names ? `${c.label}: ${names}` : c.label }
	})
	return { id: 'channel', type: 'dropdown', label: 'Channel', choices, default: 'out/1' }
}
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
