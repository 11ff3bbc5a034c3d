// The variables. Of each unit: its name, number, link state, lock and
// current preset, each channel's name, gain, mute and meter, each output's
// limiter, and the names of the presets of both banks. A server of one unit
// names them as it always did (`out1_gain`); on a system each unit's begin
// with its name (`left_out1_gain`). Of each group: muted and trim.

import { CHANNELS, OUTPUTS, PRESET_COUNT } from './channels.js'
import { unitKey } from './client.js'

const BANK_PREFIX = { internal: 'int', card: 'card' }

// The channels with a meter: inputs A, B, C and the six outputs, in the
// order of the server's meter lists.
export const METERED = CHANNELS.filter((c) => c.path !== 'in/Sum')

// The prefix of a unit's variables ('' for the only unit of a server).
export function unitPrefix(name) {
	return name ? `${unitKey(name)}_` : ''
}

// The prefix of a group's variables.
export function groupPrefix(name) {
	return `group_${unitKey(name)}_`
}

function unitDefinitions(prefix, who) {
	const defs = {
		[`${prefix}unit_name`]: { name: `${who}name` },
		[`${prefix}unit_number`]: { name: `${who}number (1..16)` },
		[`${prefix}linked`]: { name: `${who}linked and answering (true/false)` },
		[`${prefix}link_state`]: { name: `${who}link (answering, not answering, not linked)` },
		[`${prefix}lock`]: { name: `${who}lock (none, page, global)` },
		[`${prefix}preset_name`]: { name: `${who}current preset name` },
		[`${prefix}preset_number`]: { name: `${who}current preset number` },
		[`${prefix}preset_bank`]: { name: `${who}current preset bank (internal, card)` },
		[`${prefix}preset_edited`]: { name: `${who}current preset edited since its recall (true/false)` },
	}
	for (const c of CHANNELS) {
		defs[`${prefix}${c.id}_name`] = { name: `${who}${c.label} name` }
		defs[`${prefix}${c.id}_gain`] = { name: `${who}${c.label} gain (text)` }
		defs[`${prefix}${c.id}_gain_db`] = { name: `${who}${c.label} gain (dB)` }
		defs[`${prefix}${c.id}_mute`] = { name: `${who}${c.label} mute (On/Off)` }
		defs[`${prefix}${c.id}_muted`] = { name: `${who}${c.label} muted (true/false)` }
	}
	for (const c of METERED) defs[`${prefix}${c.id}_meter`] = { name: `${who}${c.label} meter (0..7)` }
	for (const c of OUTPUTS) defs[`${prefix}${c.id}_limit`] = { name: `${who}${c.label} limiter active (true/false)` }
	for (const [bank, short] of Object.entries(BANK_PREFIX)) {
		for (let n = 1; n <= PRESET_COUNT; n++) {
			defs[`${prefix}${short}${n}_name`] = { name: `${who}${bank === 'internal' ? 'Internal' : 'Card'} preset ${n} name` }
		}
	}
	return defs
}

export function getVariableDefinitions(client) {
	const defs = {
		connected: { name: 'Connected to the control server (true/false)' },
		last_action: { name: 'Last action run (its name)' },
		last_action_outcome: { name: 'Outcome of the last action (pending, done, not done, not confirmed)' },
	}
	if (!client?.multi) return { ...defs, ...unitDefinitions('', 'Unit ') }
	defs.linked = { name: 'Every unit linked and answering (true/false)' }
	for (const record of client.units.values()) Object.assign(defs, unitDefinitions(unitPrefix(record.name), `${record.name}: `))
	for (const g of client.groups.values()) {
		defs[`${groupPrefix(g.name)}muted`] = { name: `Group ${g.name}: muted, every member (true/false)` }
		defs[`${groupPrefix(g.name)}trim`] = { name: `Group ${g.name}: trim (dB)` }
	}
	return defs
}

function records(client) {
	return [...client.units.values()]
}

// A unit's variables but its channels' gains and mutes, meters and preset
// names.
export function unitVariables(client, record) {
	const prefix = unitPrefix(record.name)
	const u = client.ready ? record.unit : null
	const p = u?.preset
	const values = {
		[`${prefix}unit_name`]: u?.name ?? '',
		[`${prefix}unit_number`]: u?.number ?? '',
		[`${prefix}linked`]: client.unitLinked(record.name),
		[`${prefix}link_state`]: !client.ready ? '' : client.frozen ? 'not answering' : record.linkState,
		[`${prefix}lock`]: u?.lock ?? '',
		[`${prefix}preset_name`]: p?.name ?? '',
		[`${prefix}preset_number`]: p?.preset ?? '',
		[`${prefix}preset_bank`]: p?.bank ?? '',
		[`${prefix}preset_edited`]: !!p?.edited,
	}
	for (const c of CHANNELS) values[`${prefix}${c.id}_name`] = record.channelName(c.path) ?? c.label
	return values
}

// The connection's own variables and every unit's link.
export function linkVariables(client) {
	const values = { connected: client.ready && !client.frozen }
	if (client.multi) values.linked = client.linked
	for (const record of records(client)) Object.assign(values, unitVariables(client, record), meterVariables(client, record))
	return values
}

// The variables of one channel's gain and mute.
export function channelVariables(record, channel) {
	const prefix = unitPrefix(record.name)
	const gain = record.valueOf(`${channel.path}/gain`)
	const mute = record.valueOf(`${channel.path}/mute`)
	return {
		[`${prefix}${channel.id}_gain`]: gain?.value ?? '',
		[`${prefix}${channel.id}_gain_db`]: gain?.number ?? '',
		[`${prefix}${channel.id}_mute`]: mute?.value ?? '',
		[`${prefix}${channel.id}_muted`]: mute ? Number(mute.number) !== 0 : false,
	}
}

export function allChannelVariables(record) {
	let values = {}
	for (const c of CHANNELS) values = { ...values, ...channelVariables(record, c) }
	return values
}

// Levels 0..7 (clamped, whatever the server sends) and the limiters; empty
// levels and no limiter while the meters are not live (the unit or the
// server does not answer): a level held from before would look live.
export function meterVariables(client, record) {
	const prefix = unitPrefix(record.name)
	const m = client.unitLinked(record.name) ? record.meters : null
	const level = (list, i) => {
		const v = list?.[i]
		return typeof v === 'number' && Number.isFinite(v) ? Math.min(7, Math.max(0, Math.round(v))) : ''
	}
	const values = {}
	METERED.forEach((c, i) => {
		values[`${prefix}${c.id}_meter`] = i < 3 ? level(m?.in, i) : level(m?.out, i - 3)
	})
	OUTPUTS.forEach((c, i) => {
		values[`${prefix}${c.id}_limit`] = !!m?.limit?.[i]
	})
	return values
}

export function presetNameVariables(record) {
	const prefix = unitPrefix(record.name)
	const values = {}
	for (const [bank, short] of Object.entries(BANK_PREFIX)) {
		for (let n = 1; n <= PRESET_COUNT; n++) values[`${prefix}${short}${n}_name`] = record.presetName(bank, n) ?? ''
	}
	return values
}

export function groupVariables(group) {
	return { [`${groupPrefix(group.name)}muted`]: !!group.mute, [`${groupPrefix(group.name)}trim`]: group.trim }
}

export function allVariables(client) {
	let values = linkVariables(client)
	for (const record of records(client)) {
		values = { ...values, ...presetNameVariables(record), ...allChannelVariables(record), ...meterVariables(client, record) }
	}
	if (client.multi) for (const g of client.groups.values()) values = { ...values, ...groupVariables(g) }
	return values
}
