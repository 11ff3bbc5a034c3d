// Upgrade scripts for saved buttons, one per release that renamed an action,
// a feedback or an option.

// The actions and feedbacks that act on one unit. Buttons saved before units
// could be chosen have no unit option: they get '' (the only unit of a
// server of one unit), so they keep doing what they did.
export const UNIT_ACTIONS = new Set([
	'recall_preset',
	'store_preset',
	'channel_mute',
	'set_gain',
	'step_gain',
	'mute_all',
	'unmute_all',
	'set_control',
])
export const UNIT_FEEDBACKS = new Set(['channel_muted', 'current_preset', 'unit_locked', 'unit_linked'])

function addUnitOption(items, ids) {
	const changed = []
	for (const item of items) {
		if (!ids.has(item.actionId ?? item.feedbackId)) continue
		if (item.options && item.options.unit !== undefined) continue
		item.options = { ...(item.options ?? {}), unit: { isExpression: false, value: '' } }
		changed.push(item)
	}
	return changed
}

export function upgradeToUnitOption(_context, props) {
	return {
		updatedConfig: null,
		updatedActions: addUnitOption(props.actions, UNIT_ACTIONS),
		updatedFeedbacks: addUnitOption(props.feedbacks, UNIT_FEEDBACKS),
	}
}

export const UpgradeScripts = [upgradeToUnitOption]
