// The actions: what a button press asks the control server to do. Every
// action on a unit has a unit option ('' for the only unit of a server of
// one unit); the group actions act on every member of a group at once, and
// are offered only by a server that has groups. The channel and preset
// drop-downs show the names the units give them.

import {
	bankOption,
	channelOption as channelChoice,
	groupOption,
	muteHow,
	muteModeOption,
	presetOption as presetChoice,
	secondsOption,
	unitOption,
} from './options.js'

const gainText = (label) => ({ id: 'gain', type: 'textinput', label, default: '0', useVariables: true })

export function getActionDefinitions(self) {
	const client = self.client // one client for the instance's whole life
	const unit = unitOption(client)
	const group = groupOption(client)
	const channelOption = channelChoice(client)
	const presetOption = presetChoice(client)
	// An action is pending until its answer, then done, or not done when
	// refused (the callback throws the refusal, "Parameter is locked", or a
	// command that reached the server after its deadline, so the program
	// marks the button's action as failed) or never sent. One sent whose
	// answer did not come may still have been carried out: it is not
	// confirmed, and not a failure.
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
	// Learning takes what the unit holds now, as the last event said.
	const learnGain = (o, id = 'gain') => {
		const v = client.valueOf(`${o.channel}/gain`, o.unit)
		return v === undefined ? undefined : { [id]: String(v.number) }
	}
	const learnTrim = (action) => {
		const g = client.group(action.options.group)
		return g ? { gain: String(g.trim) } : undefined
	}
	const actions = {
		recall_preset: {
			name: 'Recall preset',
			options: [unit, bankOption, presetOption],
			callback: (action) =>
				run('Recall', () => client.recall(action.options.bank, action.options.preset, action.options.unit)),
			learn: (action) => {
				const p = client.presetOf(action.options.unit)
				return p ? { bank: p.bank, preset: Number(p.preset) } : undefined
			},
		},
		store_preset: {
			name: 'Store preset',
			description: 'Stores the current settings under a name; an existing preset in that slot is overwritten.',
			options: [
				unit,
				bankOption,
				presetOption,
				{ id: 'name', type: 'textinput', label: 'Name', default: '', useVariables: true },
			],
			callback: (action) =>
				run('Store', () =>
					client.store(action.options.bank, action.options.preset, action.options.name, action.options.unit),
				),
		},
		channel_mute: {
			name: 'Mute / unmute a channel',
			options: [unit, channelOption, muteModeOption],
			callback: (action) =>
				run('Mute', () => client.mute(action.options.channel, muteHow(action.options.mode), action.options.unit)),
		},
		set_gain: {
			name: 'Set gain',
			options: [unit, channelOption, gainText('Gain (dB, or a text such as "-3,5 dB")')],
			callback: (action) =>
				run('Gain', () => client.set(`${action.options.channel}/gain`, action.options.gain, action.options.unit)),
			learn: (action) => learnGain(action.options),
		},
		step_gain: {
			name: 'Step gain up / down',
			description: 'Moves the gain by steps of the unit (a negative number steps down).',
			options: [
				unit,
				channelOption,
				{ id: 'steps', type: 'number', label: 'Steps', min: -100, max: 100, default: 1, asInteger: true },
			],
			callback: (action) =>
				run('Gain', () => client.step(`${action.options.channel}/gain`, action.options.steps, action.options.unit)),
		},
		fade_gain: {
			name: 'Fade gain',
			description: 'Moves a channel\'s gain to a value over seconds; the server runs it, and any other change of that gain ends it.',
			options: [unit, channelOption, gainText('To (dB)'), secondsOption],
			callback: (action) =>
				run('Fade', () =>
					client.fade(`${action.options.channel}/gain`, action.options.gain, action.options.seconds, action.options.unit),
				),
			learn: (action) => learnGain(action.options),
		},
		mute_all: {
			name: 'Mute all outputs',
			options: [unit],
			callback: (action) => run('Mute all', () => client.muteAll(action.options.unit)),
		},
		unmute_all: {
			name: 'Unmute all outputs',
			options: [unit],
			callback: (action) => run('Unmute all', () => client.unmuteAll(action.options.unit)),
		},
		set_control: {
			name: 'Set any control (by path)',
			description: 'A control path as the control server names it, e.g. out/2/delay or in/A/eq/on.',
			options: [
				unit,
				{ id: 'path', type: 'textinput', label: 'Path', default: 'out/1/delay', useVariables: true },
				{ id: 'value', type: 'textinput', label: 'Value (number or text)', default: '0', useVariables: true },
			],
			callback: (action) =>
				run('Set', () => client.set(String(action.options.path).trim(), action.options.value, action.options.unit)),
		},
		group_mute: {
			name: 'Group: mute / unmute',
			description: 'Mutes or unmutes every member of a group of the server\'s system.',
			options: [group, muteModeOption],
			callback: (action) =>
				run('Group mute', () => client.groupMute(action.options.group, muteHow(action.options.mode))),
		},
		group_trim: {
			name: 'Group: set trim',
			description: 'Every member\'s gain moves by the change of the trim, keeping their offsets (-60..+20 dB).',
			options: [group, gainText('Trim (dB)')],
			callback: (action) => run('Group trim', () => client.groupTrim(action.options.group, action.options.gain)),
			learn: learnTrim,
		},
		group_fade: {
			name: 'Group: fade trim',
			description: 'Moves a group\'s trim to a value over seconds.',
			options: [group, gainText('To (dB)'), secondsOption],
			callback: (action) =>
				run('Group fade', () => client.groupFade(action.options.group, action.options.gain, action.options.seconds)),
			learn: learnTrim,
		},
		group_recall: {
			name: 'Group: recall preset',
			description: 'Recalls a preset on every unit of a group.',
			options: [group, bankOption, presetOption],
			callback: (action) =>
				run('Group recall', () => client.groupRecall(action.options.group, action.options.bank, action.options.preset)),
		},
	}
	if (!client.groups.size) for (const id of Object.keys(actions)) if (id.startsWith('group_')) delete actions[id]
	return actions
}
