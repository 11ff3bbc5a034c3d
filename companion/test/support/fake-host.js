// The part of the show-control program a connection talks to, faked: it
// keeps what the instance defines and reports, and runs the instance's own
// action and feedback callbacks the way the program does.

import QsrInstance from '../../src/main.js'

// Quiet the base package's console logging; keep the lines for failures.
export const logLines = []
globalThis.COMPANION_LOGGER = (source, level, message) => logLines.push(`${level}: ${message}`)

export function createHost(label = 'qsr') {
	const host = {
		_isInstanceContext: true,
		id: 'test-connection',
		label,
		upgradeScripts: [],
		statuses: [],
		variables: {},
		variableDefinitions: {},
		undefinedVariables: new Set(),
		actions: {},
		feedbacks: {},
		presets: null,
		checked: [],
		sharedUdpSocketHandlers: new Map(),
		saveConfig() {},
		updateStatus(status, message) {
			host.statuses.push({ status, message })
		},
		oscSend() {},
		recordAction() {},
		setActionDefinitions(actions) {
			host.actions = actions
		},
		subscribeActions() {},
		unsubscribeActions() {},
		setFeedbackDefinitions(feedbacks) {
			host.feedbacks = feedbacks
		},
		unsubscribeFeedbacks() {},
		checkFeedbacks(types) {
			host.checked.push(...types)
		},
		checkAllFeedbacks() {
			host.checked.push('*')
		},
		checkFeedbacksById() {},
		setPresetDefinitions(structure, presets) {
			host.presets = { structure, presets }
		},
		setVariableDefinitions(defs) {
			host.variableDefinitions = defs
		},
		// The program refuses values of variables without a definition.
		setVariableValues(values) {
			for (const [k, v] of Object.entries(values)) {
				if (!(k in host.variableDefinitions)) host.undefinedVariables.add(k)
				host.variables[k] = v
			}
		},
		getVariableValue(id) {
			return host.variables[id]
		},
		sharedUdpSocketJoin: async () => 'none',
		sharedUdpSocketLeave: async () => {},
		sharedUdpSocketSend: async () => {},

		get status() {
			return host.statuses.at(-1) ?? { status: undefined, message: null }
		},
		// An action as a button press runs it.
		runAction(actionId, options) {
			const def = host.actions[actionId]
			if (!def) throw new Error(`no action ${actionId}`)
			return def.callback(
				{ id: `a-${actionId}`, controlId: 'bank:1', actionId, options, surfaceId: undefined },
				{ type: 'action', setCustomVariableValue() {} },
			)
		},
		// A boolean feedback as a button's redraw checks it.
		checkFeedback(feedbackId, options) {
			const def = host.feedbacks[feedbackId]
			if (!def) throw new Error(`no feedback ${feedbackId}`)
			return def.callback(
				{ type: def.type, id: `f-${feedbackId}`, controlId: 'bank:1', feedbackId, options, previousOptions: null },
				{ type: 'feedback' },
			)
		},
	}
	return host
}

// A connection as the program makes one: constructed with the context, then
// init with its config and secrets.
export async function createInstance(host, config, secrets, clientOptions) {
	const instance = new QsrInstance(host, clientOptions)
	await instance.init(config, true, secrets)
	return instance
}
