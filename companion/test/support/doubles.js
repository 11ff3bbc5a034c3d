// Stand-ins for the control server on loopback: a relay that passes every
// message between a client and the real server and keeps what the client
// sent (URL and messages, as the network would carry them), and a small
// server of its own whose answers a test chooses.

import { once } from 'node:events'
import WebSocket, { WebSocketServer } from 'ws'

async function listen() {
	const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 })
	await once(wss, 'listening')
	return wss
}

function closeAll(wss) {
	for (const ws of wss.clients) ws.terminate()
	return new Promise((resolve) => wss.close(() => resolve()))
}

// Between a client and the server on `port`: record.urls and record.sent
// hold what clients sent, as text.
export async function startRelay(port) {
	const wss = await listen()
	const record = { urls: [], sent: [] }
	wss.on('connection', (client, req) => {
		record.urls.push(req.url)
		const server = new WebSocket(`ws://127.0.0.1:${port}${req.url}`)
		const early = []
		server.on('open', () => early.splice(0).forEach((m) => server.send(m)))
		server.on('message', (data) => client.readyState === WebSocket.OPEN && client.send(data.toString()))
		client.on('message', (data) => {
			const text = data.toString()
			record.sent.push(text)
			if (server.readyState === WebSocket.OPEN) server.send(text)
			else early.push(text)
		})
		const end = () => {
			client.terminate()
			server.terminate()
		}
		server.on('close', end)
		server.on('error', end)
		client.on('close', end)
		client.on('error', end)
	})
	return { port: wss.address().port, record, close: () => closeAll(wss) }
}

// A server that logs clients in (a challenge when `nonce` is given) and
// answers the commands a connection makes at the start with an unlinked
// unit; every other command goes to answer(request, reply), which may
// reply now, later or never. `received` holds every request.
export async function startFakeServer({ nonce, answer = () => {} } = {}) {
	const wss = await listen()
	const received = []
	wss.on('connection', (ws) => {
		if (nonce) ws.send(JSON.stringify({ event: 'challenge', nonce }))
		const reply = (request, fields) => {
			if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ id: request.id, ...fields }))
		}
		ws.on('message', (data) => {
			const request = JSON.parse(data.toString())
			received.push(request)
			switch (request.command) {
				case 'auth':
				case 'subscribe':
					return reply(request, { result: 'ok' })
				case 'clock':
					return reply(request, { result: 'ok', time: Date.now() })
				case 'system':
					return reply(request, { result: 'error', error: 'Unknown command system', code: 'unknown_command' })
				case 'unit':
					return reply(request, { result: 'ok', unit: { name: 'FAKE', number: 1, lock: 'none', linked: true, answering: true, channels: [] } })
				case 'list':
				case 'presets':
					return reply(request, { result: 'error', error: 'No unit linked', code: 'no_unit' })
				default:
					return answer(request, (fields) => reply(request, fields))
			}
		})
	})
	return { port: wss.address().port, received, close: () => closeAll(wss) }
}
