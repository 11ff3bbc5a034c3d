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
		// onCheck(types), when set, sees each request as it comes.
		onCheck: null,
		checkFeedbacks(types) {
			host.checked.push(...types)
			host.onCheck?.(types)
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
		// The "learn" button of an action: the options it would take (only
		// those it learned), or undefined.
		learnAction(actionId, options) {
			const def = host.actions[actionId]
			if (!def) throw new Error(`no action ${actionId}`)
			if (!def.learn) throw new Error(`action ${actionId} cannot learn`)
			return def.learn(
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

// Saved buttons brought up to date as the program does when it loads a
// connection: every upgrade script in turn, over options kept as
// {isExpression, value}. Gives the actions and feedbacks as they are after.
export function upgradeSaved(scripts, { actions = [], feedbacks = [], config = {} }) {
	const wrap = (options) => Object.fromEntries(Object.entries(options).map(([k, v]) => [k, { isExpression: false, value: v }]))
	const items = {
		actions: actions.map((a, i) => ({ id: `a${i}`, controlId: 'bank:1', actionId: a.actionId, options: wrap(a.options) })),
		feedbacks: feedbacks.map((f, i) => ({ id: `f${i}`, controlId: 'bank:1', feedbackId: f.feedbackId, options: wrap(f.options), isInverted: false })),
	}
	// Only what a script gives back is kept (it may change its copies).
	const copy = (list) => list.map((x) => structuredClone(x))
	for (const script of scripts) {
		const result = script({ currentConfig: config }, { config, secrets: null, actions: copy(items.actions), feedbacks: copy(items.feedbacks) })
		for (const kind of ['actions', 'feedbacks']) {
			const updated = result[kind === 'actions' ? 'updatedActions' : 'updatedFeedbacks'] ?? []
			for (const u of updated) items[kind] = items[kind].map((x) => (x.id === u.id ? structuredClone(u) : x))
		}
	}
	const unwrap = (options) => Object.fromEntries(Object.entries(options).map(([k, v]) => [k, v?.value]))
	return {
		actions: items.actions.map((a) => ({ actionId: a.actionId, options: unwrap(a.options) })),
		feedbacks: items.feedbacks.map((f) => ({ feedbackId: f.feedbackId, options: unwrap(f.options) })),
	}
}
