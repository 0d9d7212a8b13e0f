// Starts corvo-server in a fresh data folder for a journey, and the helpers a journey needs to
// read what only the service sees (verification codes in its outbox).
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { repoRoot } from './headless_client.mjs'
import { spawnListening } from './listening_process.mjs'

export function corvoServerPath() {
  return process.env.CORVO_SERVER_BIN || join(repoRoot, 'build', 'server', 'corvo-server')
}

// `args` are extra corvo-server flags, e.g. ['--reply-interval-ms', '2', '--code-cooldown', '3s'].
export async function startService(args = []) {
  const root = mkdtempSync(join(tmpdir(), 'corvo-e2e-service-'))
  const dataDir = join(root, 'data')
  const { proc, address: base, exited, stderr } = await spawnListening(
    corvoServerPath(),
    ['--listen', '127.0.0.1:0', '--data', dataDir, ...args],
    {},
    'corvo-server',
  )
  // The client appends /ws itself.
  const wsUrl = base.replace(/^http/, 'ws')
  return {
    proc,
    base,
    wsUrl,
    dataDir,
    stderr,
    // The flags that point corvo-chat at this service.
    clientArgs: ['--api-base', base, '--ws-url', wsUrl],
    // The newest verification code mailed to `email` (the six digits), or '' when none.
    lastCodeFor(email) {
      const outbox = join(dataDir, 'outbox')
      let newest = { time: -1, code: '' }
      let names = []
      try {
        names = readdirSync(outbox)
      } catch {
        return ''
      }
      for (const name of names) {
        const file = join(outbox, name)
        const text = readFileSync(file, 'utf8')
        const m = text.match(/验证码：([0-9A-Za-z]+)/)
        if (!m || !text.includes(email)) continue
        const time = statSync(file).mtimeMs
        if (time >= newest.time) newest = { time, code: m[1] }
      }
      return newest.code
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM')
      await exited
      rmSync(root, { recursive: true, force: true })
    },
  }
}
