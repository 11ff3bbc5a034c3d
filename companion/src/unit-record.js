// What the client knows of one unit of the server: the unit itself (name,
// lock, link, preset, channel names), its control values, the names of its
// presets and its latest meters. A server of one unit has one record, named
// '' (the only unit); a system has one a unit, under the name it gives.

import { normalisePath } from './channels.js'

export class UnitRecord {
	constructor(name) {
		this.name = name
		this.unit = null
		this.values = new Map()
		this.presetNames = { internal: new Map(), card: new Map() }
		this.meters = null
	}

	// Linked and answering, as the server last said.
	get linked() {
		return !!(this.unit?.linked && this.unit?.answering)
	}

	// 'answering', 'not answering' or 'not linked'.
	get linkState() {
		if (!this.unit?.linked) return 'not linked'
		return this.unit.answering ? 'answering' : 'not answering'
	}

	valueOf(path) {
		return this.values.get(normalisePath(path))
	}

	presetName(bank, preset) {
		return this.presetNames[bank]?.get(Number(preset))?.name
	}

	channelName(channelPath) {
		const key = normalisePath(channelPath)
		return this.unit?.channels?.find((c) => normalisePath(c.path) === key)?.name
	}
}
