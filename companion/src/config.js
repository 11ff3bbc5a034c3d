// The connection's settings.

import { Regex } from '@companion-module/base'

export const DEFAULT_HOST = '127.0.0.1'
export const DEFAULT_PORT = 9001
// How long after it was sent the server may still carry a command out (ms);
// the server's own default, so it is not sent.
export const DEFAULT_DEADLINE_MS = 1000

export function getConfigFields() {
	return [
		{
			type: 'static-text',
			id: 'info',
			label: 'Control server',
			value:
				'The WebSocket side of the QSR4800 control server: the editor (Options > Remote Control…) or "qsr-tool serve".',
			width: 12,
		},
		{
			type: 'textinput',
			id: 'host',
			label: 'Host',
			default: DEFAULT_HOST,
			regex: Regex.SOMETHING,
			width: 8,
		},
		{
			type: 'number',
			id: 'port',
			label: 'WebSocket port',
			default: DEFAULT_PORT,
			min: 1,
			max: 65535,
			asInteger: true,
			width: 4,
		},
		{
			type: 'secret-text',
			id: 'token',
			label: 'Token (when the server asks for one)',
			default: '',
			width: 12,
		},
		{
			type: 'checkbox',
			id: 'meters',
			label: 'Meters (the meter variables and the limiter feedback; up to 20 updates a second a unit)',
			default: true,
			width: 12,
		},
		{
			type: 'number',
			id: 'deadline',
			label: 'Deadline of a command (ms after the press; a command that reaches the server later is not carried out)',
			default: DEFAULT_DEADLINE_MS,
			min: 50,
			max: 60000,
			asInteger: true,
			width: 12,
		},
	]
}

// The client's settings from the connection's config and secrets, or the
// reason they cannot be used.
export function connectionSettings(config, secrets) {
	const host = String(config?.host ?? DEFAULT_HOST).trim()
	const port = Number(config?.port ?? DEFAULT_PORT)
	const token = String(secrets?.token ?? config?.token ?? '').trim()
	if (!host) return { error: 'Host missing' }
	if (!Number.isInteger(port) || port < 1 || port > 65535) return { error: 'Port must be 1..65535' }
	const meters = config?.meters !== false
	const deadline = Number(config?.deadline ?? DEFAULT_DEADLINE_MS)
	if (!Number.isInteger(deadline) || deadline < 50 || deadline > 60000) return { error: 'Deadline must be 50..60000 ms' }
	return { host, port, token, meters, deadlineMs: deadline === DEFAULT_DEADLINE_MS ? undefined : deadline }
}
