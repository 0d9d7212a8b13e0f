// Small pieces the frame journeys share: waiting for what the user sees, an account made
// straight against the service, and a proxy that holds chosen requests back so that a
// short-lived state (a sign-in under way) stays on screen long enough to look at.
import assert from 'node:assert/strict'
import http from 'node:http'
import { readFileSync } from 'node:fs'

export async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) assert.fail('timed out waiting for ' + what)
    await new Promise((r) => setTimeout(r, 40))
  }
}

// What the client handed to the system, one address a line.
export function openedAddresses(client) {
  return readFileSync(client.openedFile, 'utf8').split('\n').filter(Boolean)
}

// Registers `email` with the mailed code, as the sign-in dialog would.
export async function registerAccount(service, email, password) {
  const ask = await fetch(`${service.base}/login/emailCode?email=${encodeURIComponent(email)}&type=register`, {
    method: 'POST',
  })
  assert.equal((await ask.json()).code, 200)
  const code = await waitFor(() => service.lastCodeFor(email), 'the verification mail')
  const reg = await fetch(`${service.base}/login/emailReg`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password, code }),
  })
  const answer = await reg.json()
  assert.equal(answer.code, 200, JSON.stringify(answer))
  return answer.data
}

// Forwards plain HTTP to `target`, holding back each request whose path starts with one of
// `slowPaths` for `delayMs`.
export async function startDelayingProxy(target, slowPaths, delayMs) {
  const to = new URL(target)
  const server = http.createServer((req, res) => {
    const slow = slowPaths.some((p) => req.url.startsWith(p))
    const forward = () => {
      const up = http.request(
        { host: to.hostname, port: to.port, path: req.url, method: req.method, headers: { ...req.headers, host: to.host } },
        (answer) => {
          res.writeHead(answer.statusCode, answer.headers)
          answer.pipe(res)
        },
      )
      up.on('error', () => res.destroy())
      req.pipe(up)
    }
    if (slow) setTimeout(forward, delayMs)
    else forward()
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((r) => server.close(r)),
  }
}
