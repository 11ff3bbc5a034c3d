// The connection to a QSR4800 control server: maps the protocol client's
// state to the program's actions, feedbacks, variables and status. What the
// server says of its system (one unit, or several and their groups) shapes
// the definitions: unit and group choices, the variables of each unit.

import { InstanceBase, InstanceStatus } from '@companion-module/base'
import { QsrClient } from './client.js'
import { channelOf } from './channels.js'
import { getActionDefinitions } from './actions.js'
import { getFeedbackDefinitions } from './feedbacks.js'
import { getPresetDefinitions } from './presets.js'
import {
	allChannelVariables,
	allVariables,
	channelVariables,
	getVariableDefinitions,
	groupVariables,
	linkVariables,
	meterVariables,
	presetNameVariables,
} from './variables.js'
import { connectionSettings, getConfigFields } from './config.js'
import { UpgradeScripts } from './upgrades.js'

const STATUS = {
	idle: InstanceStatus.Disconnected,
	connecting: InstanceStatus.Connecting,
	ok: InstanceStatus.Ok,
	warning: InstanceStatus.UnknownWarning,
	connection_failure: InstanceStatus.ConnectionFailure,
	bad_config: InstanceStatus.BadConfig,
}

// What the definitions depend on: the names of the units (one unit: none)
// and groups, and the names the units give their channels and presets (the
// drop-downs show them).
function shapeOf(client) {
	const names = [...client.units.values()].map((r) => [
		(r.unit?.channels ?? []).map((c) => c.name),
		['internal', 'card'].map((b) => [...r.presetNames[b]].map(([n, p]) => [n, p.name])),
	])
	return JSON.stringify([client.multi ? client.unitNames : [], [...client.groups.values()].map((g) => g.name), names])
}

export default class QsrInstance extends InstanceBase {
	constructor(internal, clientOptions = {}) {
		super(internal)
		this.config = {}
		// clientOptions: shorter pauses and timeouts for the tests.
		this.client = new QsrClient(clientOptions)
		this._actionsRun = 0
		this._shape = null
		this._meterValues = new Map()
		this._wireClient()
	}

	async init(config, _isFirstInit, secrets) {
		this._define()
		await this.configUpdated(config, secrets)
	}

	async configUpdated(config, secrets) {
		this.config = config ?? {}
		this.client.stop()
		this._define()
		this.setVariableValues(allVariables(this.client))
		const settings = connectionSettings(this.config, secrets)
		if (settings.error) {
			this.updateStatus(InstanceStatus.BadConfig, settings.error)
			return
		}
		this.client.reconfigure(settings)
		this.client.start()
	}

	async destroy() {
		this.client.stop()
		this.client.removeAllListeners()
	}

	getConfigFields() {
		return getConfigFields()
	}

	// (Re)defines actions, feedbacks, variables and presets when the shape of
	// the server's system changed (a connection to another server, units or
	// groups added); the same shape keeps the definitions as they are.
	_define() {
		const shape = shapeOf(this.client)
		if (shape === this._shape) return
		this._shape = shape
		this.setActionDefinitions(getActionDefinitions(this))
		this.setFeedbackDefinitions(getFeedbackDefinitions(this))
		this.setVariableDefinitions(getVariableDefinitions(this.client))
		const { structure, presets } = getPresetDefinitions(this.label, this.client)
		this.setPresetDefinitions(structure, presets)
		this._meterValues.clear()
	}

	_wireClient() {
		const c = this.client
		c.on('status', (state, message) => this.updateStatus(STATUS[state] ?? InstanceStatus.UnknownError, message || null))
		c.on('log', (level, text) => this.log(level, text))
		c.on('ready', () => {
			this._define()
			this._refreshAll()
		})
		c.on('disconnected', () => this._refreshAll())
		// The link variables carry the meters too: greyed while not live.
		c.on('link', () => {
			this._setLinkVariables()
			this.checkFeedbacks('unit_linked', 'limiter_active')
		})
		c.on('unit', () => {
			if (!c.ready) return
			this._define()   // channel names may have changed
			this._setLinkVariables()
			this.checkFeedbacks('current_preset', 'unit_locked', 'unit_linked', 'limiter_active')
		})
		c.on('values', (name) => {
			const record = c.units.get(name.toLowerCase())
			if (!record || !c.ready) return
			this.setVariableValues(allChannelVariables(record))
			this.checkFeedbacks('channel_muted')
		})
		c.on('presets', (name) => {
			const record = c.units.get(name.toLowerCase())
			if (!record || !c.ready) return
			this._define()
			this.setVariableValues(presetNameVariables(record))
		})
		c.on('fade', () => this.checkFeedbacks('fade_running', 'group_fade_running'))
		c.on('change', (entry, name) => {
			const record = c.units.get(name.toLowerCase())
			if (!record || !c.ready) return
			const parts = String(entry.path).split('/')
			const control = parts.slice(2).join('/').toLowerCase()
			if (control !== 'gain' && control !== 'mute') return
			const channel = channelOf(parts.slice(0, 2).join('/'))
			if (!channel) return
			this.setVariableValues(channelVariables(record, channel))
			if (control === 'mute') this.checkFeedbacks('channel_muted')
		})
		c.on('meters', (_meters, name) => {
			const record = c.units.get(name.toLowerCase())
			if (!record || !c.ready) return
			// Up to 20 a second a unit: only what changed goes to the program.
			const values = meterVariables(c, record)
			const last = this._meterValues.get(name) ?? {}
			const changed = Object.fromEntries(Object.entries(values).filter(([k, v]) => last[k] !== v))
			if (!Object.keys(changed).length) return
			this._meterValues.set(name, values)
			this.setVariableValues(changed)
			if (Object.keys(changed).some((k) => k.endsWith('_limit'))) this.checkFeedbacks('limiter_active')
		})
		c.on('group', (group) => {
			this.setVariableValues(groupVariables(group))
			this.checkFeedbacks('group_muted')
		})
	}

	// Marks an action pending; gives the function that reports its outcome
	// (in the log, and in the variables while it is the latest action).
	reportAction(what) {
		const n = ++this._actionsRun
		this.setVariableValues({ last_action: what, last_action_outcome: 'pending' })
		return (outcome, level, text) => {
			this.log(level, text)
			if (n === this._actionsRun) this.setVariableValues({ last_action_outcome: outcome })
		}
	}

	_setLinkVariables() {
		this._meterValues.clear()
		this.setVariableValues(linkVariables(this.client))
	}

	_refreshAll() {
		this._meterValues.clear()
		this.setVariableValues(allVariables(this.client))
		this.checkAllFeedbacks()
	}
}

export { UpgradeScripts }
