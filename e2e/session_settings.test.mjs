// The settings dialog as a user meets it in Chromium against corvo-chat --headless and
// corvo-server: the nickname, the usage list, the about page, the ways of closing it, a session
// that ends while it is open, and the logout.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'

const EMAIL = 'zhao.min@example.com'
const PASSWORD = 'settings-pass-1'
const NEW_PASSWORD = 'settings-pass-2'
// A word quota but no message quota: one count is a number, the other unlimited.
const WORD_QUOTA = 1000

async function post(service, path, body) {
  const res = await fetch(service.base + path, {
    method: 'POST',
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  })
  const envelope = await res.json()
  assert.equal(envelope.code, 200, `${path}: ${envelope.msg}`)
  return envelope.data
}

// What another device of the same user would do: mail a code and act on it at the service.
async function withMailedCode(service, type, action) {
  await post(service, `/login/emailCode?email=${encodeURIComponent(EMAIL)}&type=${type}`)
  return post(service, action, { email: EMAIL, password: type === 'reset' ? NEW_PASSWORD : PASSWORD, code: service.lastCodeFor(EMAIL) })
}

describe('settings dialog', () => {
  let service
  let client
  let browser
  let page
  const pageErrors = []

  const dialog = () => page.locator('.setting-dialog')
  const nameField = () => page.locator('.setting-dialog input[name="name"]')
  const nameErrors = async () =>
    (await page.locator('.setting-dialog .account-form .el-form-item__error').allInnerTexts())
      .map((t) => t.trim())
      .filter(Boolean)
  const toast = (text) => page.locator('.el-message', { hasText: text })
  const badgeName = () => page.locator('.user-info .username')
  const path = () => new URL(page.url()).pathname
  const query = () => Object.fromEntries(new URL(page.url()).searchParams)
  const activeTab = () => page.locator('.setting-dialog .el-tabs__item.is-active').innerText()

  async function usage() {
    const items = page.locator('.setting-dialog .usage .el-descriptions__cell')
    await page.locator('.setting-dialog .usage').waitFor()
    const out = {}
    for (const cell of await items.all()) {
      const label = (await cell.locator('.el-descriptions__label').innerText()).replace(/[:：]\s*$/, '').trim()
      out[label] = (await cell.locator('.el-descriptions__content').innerText()).trim()
    }
    return out
  }

  async function openFromGear() {
    await page.locator('.user-info .setting').click()
    await dialog().waitFor()
    assert.equal(path(), '/setting')
  }

  async function signIn(password) {
    const login = page.locator('.login-dialog')
    const pane = login.locator('.el-tab-pane:visible')
    await login.waitFor()
    await pane.locator('input[name="email"]').fill(EMAIL)
    await pane.locator('input[name="password"]').fill(password)
    await pane.getByRole('button', { name: '登录', exact: true }).click()
    await toast('登录成功!').waitFor()
    await login.waitFor({ state: 'detached' })
  }

  before(async () => {
    service = await startService(['--quota-words', String(WORD_QUOTA), '--code-cooldown', '1s'])
    await withMailedCode(service, 'register', '/login/emailReg')
    client = await startClient(['--headless', ...service.clientArgs])
    browser = await launchBrowser()
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } })
    page = await context.newPage()
    page.setDefaultTimeout(15000)
    page.on('pageerror', (e) => pageErrors.push(e.message))
    await page.goto(client.url)
    await page.getByRole('button', { name: '登录 / 注册' }).click()
    await signIn(PASSWORD)
    await badgeName().getByText('zhao.min').waitFor()
  })

  after(async () => {
    if (service?.proc.signalCode === null) service.proc.kill('SIGCONT')
    await browser?.close()
    if (client) {
      await client.stop()
      client.remove()
    }
    await service?.stop()
  })

  it('opens on the account tab with the nickname and the usage, unlimited shown as ∞', async () => {
    await openFromGear()
    assert.equal((await page.locator('.setting-dialog .el-dialog__title').innerText()).trim(), '设置')
    assert.equal(await activeTab(), '账户')
    assert.equal(await nameField().inputValue(), 'zhao.min')
    assert.deepEqual(await usage(), {
      消息统计: '0',
      字数统计: '0',
      可用消息数: '∞',
      可用字数: String(WORD_QUOTA),
    })
    const box = await dialog().boundingBox()
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [800, 600])
  })

  it('checks the nickname on blur: empty, and more than ten characters', async () => {
    const cases = [
      ['', '要更新的昵称不能为空'],
      ['abcdefghijk', '名称不能超过10个字符'],
      ['一二三四五六七八九十壹', '名称不能超过10个字符'],
      // Ten characters, though twenty UTF-16 units.
      ['😀😀😀😀😀😀😀😀😀😀', null],
      ['   ', null],
    ]
    for (const [name, message] of cases) {
      await nameField().fill(name)
      await nameField().blur()
      if (message) {
        await page.locator('.setting-dialog .el-form-item__error', { hasText: message }).waitFor()
      } else {
        await page.locator('.setting-dialog .account-form .el-form-item.is-success').waitFor()
        // The message of the case before fades out.
        await page.locator('.setting-dialog .account-form .el-form-item__error').waitFor({ state: 'detached' })
        assert.deepEqual(await nameErrors(), [], JSON.stringify(name))
      }
    }
  })

  it('updates the nickname, and the badge has it when the success message shows', async () => {
    const name = '赵敏😀'
    await nameField().fill(name)
    await page.getByRole('button', { name: '更新', exact: true }).click()
    await toast('更新成功!').waitFor()
    assert.equal((await badgeName().innerText()).trim(), name)
    assert.equal(await nameField().inputValue(), name)
  })

  it('closes on a click beside it, on Escape and on its close button', async () => {
    const closers = [
      ['shade', () => page.mouse.click(30, 350)],
      ['Escape', () => page.keyboard.press('Escape')],
      ['close button', () => page.locator('.setting-dialog .el-dialog__headerbtn').click()],
    ]
    for (const [how, close] of closers) {
      if (!(await dialog().isVisible())) await openFromGear()
      await close()
      // The route is left as soon as closing starts.
      await page.waitForURL((u) => u.pathname === '/', { timeout: 5000 })
      await dialog().waitFor({ state: 'detached' })
      assert.equal(path(), '/', how)
    }
  })

  it('opens on the about tab when asked, with the service page', async () => {
    await page.goto(new URL('/setting?default=about', client.origin).href)
    await dialog().waitFor()
    assert.equal(await activeTab(), '关于')
    await page.locator('.setting-dialog .corvo-about').waitFor()
    // The account tab was built at once too: its usage request has been answered.
    await page.locator('#tab-account').click()
    await page.locator('.setting-dialog .usage').waitFor()
    await page.keyboard.press('Escape')
    await dialog().waitFor({ state: 'detached' })
  })

  it('gives way to the sign-in dialog when the session ends, and comes back after login', async () => {
    await badgeName().getByText('赵敏😀').waitFor()
    await openFromGear()
    await page.locator('#tab-about').click()
    await page.locator('.setting-dialog .corvo-about').waitFor()
    await page.locator('#tab-account').click()
    // Resetting the password elsewhere ends every session of the account.
    await withMailedCode(service, 'reset', '/login/resetPasswd')
    await nameField().fill('新名字')
    await page.getByRole('button', { name: '更新', exact: true }).click()

    await page.locator('.login-dialog').waitFor()
    assert.equal(path(), '/login')
    assert.deepEqual(query(), { callback: '/setting' })
    await dialog().waitFor({ state: 'detached' })
    await page.getByRole('button', { name: '登录 / 注册' }).waitFor()

    await signIn(NEW_PASSWORD)
    await dialog().waitFor()
    assert.equal(path(), '/setting')
    assert.deepEqual(query(), {})
    // A fresh dialog: first tab, the stored name rather than the edit that was never saved.
    assert.equal(await activeTab(), '账户')
    assert.equal(await nameField().inputValue(), '赵敏😀')
  })

  it('returns to the main view on logout before the service has answered', async () => {
    await page.locator('.setting-dialog .usage').waitFor()
    // A stopped service accepts the connection but never answers.
    service.proc.kill('SIGSTOP')
    try {
      await page.getByRole('button', { name: '退出登录' }).click()
      await dialog().waitFor({ state: 'detached' })
      assert.equal(path(), '/')
      // Still signed in locally: the logout has not completed.
      assert.equal((await badgeName().innerText()).trim(), '赵敏😀')
    } finally {
      service.proc.kill('SIGCONT')
    }
    await page.getByRole('button', { name: '登录 / 注册' }).waitFor()
    assert.equal(path(), '/')
  })

  it('has no page errors', () => {
    assert.deepEqual(pageErrors, [])
  })
})
