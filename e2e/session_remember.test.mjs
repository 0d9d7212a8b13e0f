// "下次自动登录" across a restart of the client: remembered credentials sign the user in again
// once the session has expired at the service; without them the sign-in button comes back.
// The credentials live in the Secret Service, so the clients run inside one private D-Bus
// session with an unlocked keyring that outlives each client, as a desktop session would.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { corvoChatPath, launchBrowser, repoRoot } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'

const SESSION_TTL_MS = 3000
const PASSWORD = 'remember-pass-1'

function firstLines(stream, count, what) {
  return new Promise((resolve, reject) => {
    let text = ''
    const timer = setTimeout(() => reject(new Error(`no output from ${what} within 15 s`)), 15000)
    stream.on('data', (d) => {
      text += d
      const lines = text.split('\n')
      if (lines.length > count) {
        clearTimeout(timer)
        resolve(lines.slice(0, count))
      }
    })
  })
}

// A private bus with an unlocked keyring, kept until stop(); its HOME is the one every client
// of this file gets, so a restarted client finds what the previous one stored.
async function startDesktopSession() {
  const script = join(repoRoot, 'tests', 'support', 'with_secret_service.sh')
  const proc = spawn(
    script,
    ['bash', '-c', 'printf "%s\\n%s\\n" "$DBUS_SESSION_BUS_ADDRESS" "$HOME"; exec sleep 3600'],
    { detached: true, stdio: ['ignore', 'pipe', 'inherit'] },
  )
  const [bus, home] = await firstLines(proc.stdout, 2, 'the D-Bus session')
  assert.match(bus, /^unix:/)
  return {
    env: {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: bus,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_RUNTIME_DIR: join(home, 'run'),
    },
    stop() {
      // The whole group: the bus daemon and the keyring go with the placeholder command.
      try {
        process.kill(-proc.pid, 'SIGTERM')
      } catch {
        // Already gone.
      }
      rmSync(home, { recursive: true, force: true })
    },
  }
}

// corvo-chat --headless on a data folder that survives it.
async function runClient(args, env, dataDir) {
  const proc = spawn(corvoChatPath(), ['--headless', ...args], {
    env: { ...env, CORVO_DATA_DIR: dataDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  proc.stderr.on('data', (d) => (stderr += d))
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal })))
  const [line] = await firstLines(proc.stdout, 1, 'corvo-chat')
  const url = line.replace(/^listening /, '')
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=/)
  return {
    url,
    stderr: () => stderr,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM')
      return exited
    },
  }
}

async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) assert.fail('timed out waiting for ' + what)
    await new Promise((r) => setTimeout(r, 50))
  }
}

describe('remembered credentials across a restart', () => {
  let service
  let browser
  const desktops = []
  const folders = []
  const clients = []

  before(async () => {
    service = await startService(['--session-ttl', `${SESSION_TTL_MS}ms`, '--code-cooldown', '1s'])
    browser = await launchBrowser()
  })

  after(async () => {
    await browser?.close()
    for (const c of clients) await c.stop()
    for (const d of desktops) d.stop()
    await service?.stop()
    for (const f of folders) rmSync(f, { recursive: true, force: true })
  })

  async function register(email) {
    const post = async (path, body) => {
      const res = await fetch(service.base + path, {
        method: 'POST',
        headers: body ? { 'content-type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      })
      const envelope = await res.json()
      assert.equal(envelope.code, 200, `${path}: ${envelope.msg}`)
    }
    await post(`/login/emailCode?email=${encodeURIComponent(email)}&type=register`)
    await post('/login/emailReg', { email, password: PASSWORD, code: service.lastCodeFor(email) })
  }

  async function openPage(client) {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } })
    page.setDefaultTimeout(15000)
    await page.goto(client.url)
    return page
  }

  // Logs in through the dialog, lets the session expire at the service, restarts the client on
  // the same data folder and desktop session, and returns the new page and client. Each case
  // has a desktop session of its own: remembered credentials belong to the desktop user, not
  // to a data folder.
  async function loginExpireRestart(email, remember) {
    await register(email)
    const desktop = await startDesktopSession()
    desktops.push(desktop)
    const dataDir = mkdtempSync(join(tmpdir(), 'corvo-e2e-remember-'))
    folders.push(dataDir)
    const first = await runClient(service.clientArgs, desktop.env, dataDir)
    clients.push(first)
    const page = await openPage(first)
    await page.getByRole('button', { name: '登录 / 注册' }).click()
    const pane = page.locator('.login-dialog .el-tab-pane:visible')
    await pane.locator('input[name="email"]').fill(email)
    await pane.locator('input[name="password"]').fill(PASSWORD)
    if (remember) await pane.getByText('下次自动登录').click()
    await pane.getByRole('button', { name: '登录', exact: true }).click()
    await page.locator('.el-message', { hasText: '登录成功!' }).waitFor()
    const name = email.split('@')[0]
    await page.locator('.user-info .username').getByText(name).waitFor()
    const loggedInAt = Date.now()
    await page.close()

    // Nothing the user can see tells that the service let the session expire.
    await new Promise((r) => setTimeout(r, Math.max(0, loggedInAt + SESSION_TTL_MS + 500 - Date.now())))
    assert.deepEqual(await first.stop(), { code: 0, signal: null }, first.stderr())

    const second = await runClient(service.clientArgs, desktop.env, dataDir)
    clients.push(second)
    return { page: await openPage(second), client: second, name }
  }

  it('signs in again from the remembered credentials when the session has expired', async () => {
    const { page, client, name } = await loginExpireRestart('remembers@example.com', true)
    await page.locator('.user-info .username').getByText(name).waitFor()
    assert.match(client.stderr(), /开始尝试自动登录/)
    await page.close()
  })

  it('shows the sign-in button again when nothing was remembered', async () => {
    const { page, client } = await loginExpireRestart('forgets@example.com', false)
    // The session check has ended, without a user, when the core says so.
    await waitFor(() => client.stderr().includes('当前用户未登录'), 'the session check to end')
    await page.getByRole('button', { name: '登录 / 注册' }).waitFor()
    assert.equal(await page.locator('.user-info .setting').count(), 0)
    assert.doesNotMatch(client.stderr(), /开始尝试自动登录/)
    await page.close()
  })
})
