// The actions: what a button press asks the control server to do.

import { BANKS, CHANNEL_CHOICES, PRESET_COUNT } from './channels.js'

const bankOption = { id: 'bank', type: 'dropdown', label: 'Bank', choices: BANKS, default: 'internal' }
const presetOption = { id: 'preset', type: 'number', label: 'Preset', min: 1, max: PRESET_COUNT, default: 1, asInteger: true }
const channelOption = { id: 'channel', type: 'dropdown', label: 'Channel', choices: CHANNEL_CHOICES, default: 'out/1' }

export function getActionDefinitions(self) {
	// An action is pending until its answer, then done, or not done when
	// refused (the callback throws the refusal, "Parameter is locked", so
	// the program marks the button's action as failed) or never sent. One
	// sent whose answer did not come may still have been carried out: it is
	// not confirmed, and not a failure.
	const run = async (what, fn) => {
		const report = self.reportAction(what)
		try {
			await fn()
		} catch (err) {
			if (err.unconfirmed) {
				report('not confirmed', 'warn', `${what}: not confirmed (no answer yet)`)
				return
			}
			report('not done', 'warn', `${what}: not done: ${err.message}${err.code ? ` (${err.code})` : ''}`)
			throw err
		}
		report('done', 'debug', `${what}: done`)
	}
	return {
		recall_preset: {
			name: 'Recall preset',
			options: [bankOption, presetOption],
			callback: (action) =>
				run('Recall', () => self.client.recall(action.options.bank, action.options.preset)),
		},
		store_preset: {
			name: 'Store preset',
			description: 'Stores the current settings under a name; an existing preset in that slot is overwritten.',
			options: [
				bankOption,
				presetOption,
				{ id: 'name', type: 'textinput', label: 'Name', default: '', useVariables: true },
			],
			callback: (action) =>
				run('Store', () => self.client.store(action.options.bank, action.options.preset, action.options.name)),
		},
		channel_mute: {
			name: 'Mute / unmute a channel',
			options: [
				channelOption,
				{
					id: 'mode',
					type: 'dropdown',
					label: 'Mute',
					choices: [
						{ id: 'on', label: 'Mute' },
						{ id: 'off', label: 'Unmute' },
						{ id: 'toggle', label: 'Toggle' },
					],
					default: 'toggle',
				},
			],
			callback: (action) => {
				const mode = action.options.mode
				const how = mode === 'toggle' ? 'toggle' : mode === 'on'
				return run('Mute', () => self.client.mute(action.options.channel, how))
			},
		},
		set_gain: {
			name: 'Set gain',
			options: [
				channelOption,
				{
					id: 'gain',
					type: 'textinput',
					label: 'Gain (dB, or a text such as "-3,5 dB")',
					default: '0',
					useVariables: true,
				},
			],
			callback: (action) =>
				run('Gain', () => self.client.set(`${action.options.channel}/gain`, action.options.gain)),
		},
		step_gain: {
			name: 'Step gain up / down',
			description: 'Moves the gain by steps of the unit (a negative number steps down).',
			options: [
				channelOption,
				{ id: 'steps', type: 'number', label: 'Steps', min: -100, max: 100, default: 1, asInteger: true },
			],
			callback: (action) =>
				run('Gain', () => self.client.step(`${action.options.channel}/gain`, action.options.steps)),
		},
		mute_all: {
			name: 'Mute all outputs',
			options: [],
			callback: () => run('Mute all', () => self.client.muteAll()),
		},
		unmute_all: {
			name: 'Unmute all outputs',
			options: [],
			callback: () => run('Unmute all', () => self.client.unmuteAll()),
		},
		set_control: {
			name: 'Set any control (by path)',
			description: 'A control path as the control server names it, e.g. out/2/delay or in/A/eq/on.',
			options: [
				{ id: 'path', type: 'textinput', label: 'Path', default: 'out/1/delay', useVariables: true },
				{ id: 'value', type: 'textinput', label: 'Value (number or text)', default: '0', useVariables: true },
			],
			callback: (action) =>
				run('Set', () => self.client.set(String(action.options.path).trim(), action.options.value)),
		},
	}
}
