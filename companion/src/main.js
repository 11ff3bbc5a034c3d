// The connection to a QSR4800 control server: maps the protocol client's
// state to the program's actions, feedbacks, variables and status.

import { InstanceBase, InstanceStatus } from '@companion-module/base'
import { QsrClient } from './client.js'
import { channelOf, CHANNELS } from './channels.js'
import { getActionDefinitions } from './actions.js'
import { getFeedbackDefinitions } from './feedbacks.js'
import { getPresetDefinitions } from './presets.js'
import { allVariables, channelVariables, getVariableDefinitions, presetNameVariables, unitVariables } from './variables.js'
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

export default class QsrInstance extends InstanceBase {
	constructor(internal, clientOptions = {}) {
		super(internal)
		this.config = {}
		// clientOptions: shorter pauses and timeouts for the tests.
		this.client = new QsrClient(clientOptions)
		this._actionsRun = 0
		this._wireClient()
	}

	async init(config, _isFirstInit, secrets) {
		this.setActionDefinitions(getActionDefinitions(this))
		this.setFeedbackDefinitions(getFeedbackDefinitions(this))
		this.setVariableDefinitions(getVariableDefinitions())
		await this.configUpdated(config, secrets)
	}

	async configUpdated(config, secrets) {
		this.config = config ?? {}
		const { structure, presets } = getPresetDefinitions(this.label)
		this.setPresetDefinitions(structure, presets)
		this.client.stop()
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

	_wireClient() {
		const c = this.client
		c.on('status', (state, message) => this.updateStatus(STATUS[state] ?? InstanceStatus.UnknownError, message || null))
		c.on('log', (level, text) => this.log(level, text))
		c.on('ready', () => this._refreshAll())
		c.on('disconnected', () => this._refreshAll())
		c.on('link', () => {
			this.setVariableValues(unitVariables(c))
			this.checkFeedbacks('unit_linked')
		})
		c.on('unit', () => {
			this.setVariableValues(unitVariables(c))
			this.checkFeedbacks('current_preset', 'unit_locked', 'unit_linked')
		})
		c.on('values', () => {
			let values = {}
			for (const ch of CHANNELS) values = { ...values, ...channelVariables(c, ch) }
			this.setVariableValues(values)
			this.checkFeedbacks('channel_muted')
		})
		c.on('presets', () => this.setVariableValues(presetNameVariables(c)))
		c.on('change', (entry) => {
			const parts = String(entry.path).split('/')
			const control = parts.slice(2).join('/').toLowerCase()
			if (control !== 'gain' && control !== 'mute') return
			const channel = channelOf(parts.slice(0, 2).join('/'))
			if (!channel) return
			this.setVariableValues(channelVariables(c, channel))
			if (control === 'mute') this.checkFeedbacks('channel_muted')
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

	_refreshAll() {
		this.setVariableValues(allVariables(this.client))
		this.checkAllFeedbacks()
	}
}

export { UpgradeScripts }
