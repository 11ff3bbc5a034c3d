// The variables: the unit's name, number, lock and current preset, each
// channel's name, gain and mute, and the names of the presets of both banks.

import { CHANNELS, PRESET_COUNT } from './channels.js'

const BANK_PREFIX = { internal: 'int', card: 'card' }

export function getVariableDefinitions() {
	const defs = {
		connected: { name: 'Connected to the control server (true/false)' },
		last_action: { name: 'Last action run (its name)' },
		last_action_outcome: { name: 'Outcome of the last action (pending, done, not done, not confirmed)' },
		unit_name: { name: 'Unit name' },
		unit_number: { name: 'Unit number (1..16)' },
		linked: { name: 'Unit linked and answering (true/false)' },
		lock: { name: 'Lock (none, page, global)' },
		preset_name: { name: 'Current preset name' },
		preset_number: { name: 'Current preset number' },
		preset_bank: { name: 'Current preset bank (internal, card)' },
		preset_edited: { name: 'Current preset edited since its recall (true/false)' },
	}
	for (const c of CHANNELS) {
		defs[`${c.id}_name`] = { name: `${c.label} name` }
		defs[`${c.id}_gain`] = { name: `${c.label} gain (text)` }
		defs[`${c.id}_gain_db`] = { name: `${c.label} gain (dB)` }
		defs[`${c.id}_mute`] = { name: `${c.label} mute (On/Off)` }
		defs[`${c.id}_muted`] = { name: `${c.label} muted (true/false)` }
	}
	for (const [bank, prefix] of Object.entries(BANK_PREFIX)) {
		for (let n = 1; n <= PRESET_COUNT; n++) {
			defs[`${prefix}${n}_name`] = { name: `${bank === 'internal' ? 'Internal' : 'Card'} preset ${n} name` }
		}
	}
	return defs
}

// The unit's variables (all but the channels' gains and mutes).
export function unitVariables(client) {
	const u = client.ready ? client.unit : null
	const p = u?.preset
	const values = {
		connected: client.ready && !client.frozen,
		unit_name: u?.name ?? '',
		unit_number: u?.number ?? '',
		linked: client.linked,
		lock: u?.lock ?? '',
		preset_name: p?.name ?? '',
		preset_number: p?.preset ?? '',
		preset_bank: p?.bank ?? '',
		preset_edited: !!p?.edited,
	}
	for (const c of CHANNELS) values[`${c.id}_name`] = client.channelName(c.path) ?? c.label
	return values
}

// The variables of one channel's gain and mute.
export function channelVariables(client, channel) {
	const gain = client.valueOf(`${channel.path}/gain`)
	const mute = client.valueOf(`${channel.path}/mute`)
	return {
		[`${channel.id}_gain`]: gain?.value ?? '',
		[`${channel.id}_gain_db`]: gain?.number ?? '',
		[`${channel.id}_mute`]: mute?.value ?? '',
		[`${channel.id}_muted`]: mute ? Number(mute.number) !== 0 : false,
	}
}

export function presetNameVariables(client) {
	const values = {}
	for (const [bank, prefix] of Object.entries(BANK_PREFIX)) {
		for (let n = 1; n <= PRESET_COUNT; n++) values[`${prefix}${n}_name`] = client.presetName(bank, n) ?? ''
	}
	return values
}

export function allVariables(client) {
	let values = { ...unitVariables(client), ...presetNameVariables(client) }
	for (const c of CHANNELS) values = { ...values, ...channelVariables(client, c) }
	return values
}
