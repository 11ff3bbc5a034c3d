// The channels a button can act on: the four inputs and the six outputs, with
// the control-server path of each and the short id used in variable names.

export const CHANNELS = [
	{ id: 'inA', path: 'in/A', label: 'Input A' },
	{ id: 'inB', path: 'in/B', label: 'Input B' },
	{ id: 'inC', path: 'in/C', label: 'Input C' },
	{ id: 'inSum', path: 'in/Sum', label: 'Input Sum' },
	{ id: 'out1', path: 'out/1', label: 'Output 1' },
	{ id: 'out2', path: 'out/2', label: 'Output 2' },
	{ id: 'out3', path: 'out/3', label: 'Output 3' },
	{ id: 'out4', path: 'out/4', label: 'Output 4' },
	{ id: 'out5', path: 'out/5', label: 'Output 5' },
	{ id: 'out6', path: 'out/6', label: 'Output 6' },
]

export const OUTPUTS = CHANNELS.filter((c) => c.path.startsWith('out/'))
export const INPUTS = CHANNELS.filter((c) => c.path.startsWith('in/'))

export const CHANNEL_CHOICES = CHANNELS.map((c) => ({ id: c.path, label: c.label }))

export const BANKS = [
	{ id: 'internal', label: 'Internal' },
	{ id: 'card', label: 'Card' },
]

export const PRESET_COUNT = 60

// The channel of a path as the server may write it ("IN/a", "in/sum/"), or
// undefined when it names none of them.
export function channelOf(path) {
	const key = normalisePath(path)
	return CHANNELS.find((c) => normalisePath(c.path) === key)
}

// Paths name inputs by letter in any case; one spelling for map keys.
export function normalisePath(path) {
	return String(path ?? '')
		.trim()
		.replace(/^\/+|\/+$/g, '')
		.toLowerCase()
}
