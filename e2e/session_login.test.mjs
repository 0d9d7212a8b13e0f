// The sign-in dialog as a user meets it in Chromium against corvo-chat --headless and
// corvo-server: its rules, the verification-code countdown, registration, a wrong password,
// the forgotten password and the ways of closing it.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { launchBrowser, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'

const EMAIL = 'lin.wei@example.com'
const FIRST_PASSWORD = 'first-pass-1'
const NEW_PASSWORD = 'second-pass-2'
// Long enough to act while the numbers show, short enough to keep the journey quick.
const COOLDOWN_SECONDS = 5

async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) assert.fail('timed out waiting for ' + what)
    await new Promise((r) => setTimeout(r, 40))
  }
}

// Mails the service wrote to `email`, of either kind.
function mailsTo(service, email) {
  try {
    const dir = join(service.dataDir, 'outbox')
    return readdirSync(dir).filter((f) => readFileSync(join(dir, f), 'utf8').includes(email)).length
  } catch {
    return 0
  }
}

describe('sign-in dialog', () => {
  let service
  let client
  let browser
  let page
  const pageErrors = []

  const dialog = () => page.locator('.login-dialog')
  const pane = () => page.locator('.login-dialog .el-tab-pane:visible')
  const field = (name) => pane().locator(`input[name="${name}"]`)
  const button = (text) => pane().getByRole('button', { name: text, exact: true })
  const codeButton = () => pane().locator('.code-button')
  // A message that is fading out after a tab change has no text any more.
  const errors = async () =>
    (await pane().locator('.el-form-item__error').allInnerTexts()).map((t) => t.trim()).filter(Boolean)
  const itemOf = (name) => pane().locator('.el-form-item', { has: page.locator(`input[name="${name}"]`) })
  const toast = (text) => page.locator('.el-message', { hasText: text })
  const tabs = () => page.locator('.login-dialog .el-tabs__item').allInnerTexts()
  const activeTab = () => page.locator('.login-dialog .el-tabs__item.is-active').innerText()
  const path = () => new URL(page.url()).pathname + new URL(page.url()).search
  const badgeName = () => page.locator('.user-info .username')

  async function openFromBadge() {
    await page.getByRole('button', { name: '登录 / 注册' }).click()
    await dialog().waitFor()
    assert.equal(path(), '/login')
  }

  async function blur(name) {
    await field(name).focus()
    await field(name).blur()
  }

  before(async () => {
    service = await startService(['--code-cooldown', `${COOLDOWN_SECONDS}s`])
    client = await startClient(['--headless', ...service.clientArgs])
    browser = await launchBrowser()
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } })
    page = await context.newPage()
    page.setDefaultTimeout(15000)
    page.on('pageerror', (e) => pageErrors.push(e.message))
    await page.goto(client.url)
  })

  after(async () => {
    await browser?.close()
    if (client) {
      await client.stop()
      client.remove()
    }
    await service?.stop()
  })

  it('opens on the login tab with two tabs, and only its close button or Escape close it', async () => {
    await openFromBadge()
    assert.equal((await page.locator('.login-dialog .el-dialog__title').innerText()).trim(), 'welcome')
    assert.deepEqual(await tabs(), ['登录', '注册'])
    assert.equal(await activeTab(), '登录')
    const box = await dialog().boundingBox()
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [800, 600])

    // A click on the shade beside the dialog leaves it open.
    await page.mouse.click(30, 350)
    await page.waitForTimeout(600)
    assert.equal(await dialog().isVisible(), true)
    assert.equal(path(), '/login')

    await page.keyboard.press('Escape')
    await dialog().waitFor({ state: 'detached' })
    assert.equal(path(), '/')

    await openFromBadge()
    await page.locator('.login-dialog .el-dialog__headerbtn').click()
    await dialog().waitFor({ state: 'detached' })
    assert.equal(path(), '/')
  })

  it('checks the login form: both fields on submit, and a text of spaces is a value', async () => {
    await openFromBadge()
    await button('登录').click()
    await waitFor(async () => (await errors()).length === 2, 'two messages')
    assert.deepEqual(await errors(), ['邮箱不能为空', '密码不能为空'])

    await field('email').fill('   ')
    await field('email').blur()
    await waitFor(async () => (await errors()).length === 1, 'the email message to go')
    assert.deepEqual(await errors(), ['密码不能为空'])
  })

  it('checks the register form, the confirmation one second after it loses the focus', async () => {
    await page.locator('#tab-register').click()
    // A tab change starts from empty fields.
    assert.equal(await field('email').inputValue(), '')
    await button('注册').click()
    await waitFor(async () => (await errors()).length === 4, 'four messages')
    assert.deepEqual(await errors(), ['邮箱不能为空', '密码不能为空', '确认密码不能为空', '验证码不能为空'])

    await field('password').fill('abc123')
    await field('rePassword').fill('abc124')
    const left = Date.now()
    await field('rePassword').blur()
    await itemOf('rePassword').locator('.el-form-item__error', { hasText: '两个密码不一致' }).waitFor()
    assert.ok(Date.now() - left >= 900, `the mismatch showed after ${Date.now() - left} ms`)

    // The comparison takes the password as it is when the second has passed.
    await field('rePassword').focus()
    await field('rePassword').blur()
    await field('password').fill('abc124')
    await waitFor(
      async () => (await itemOf('rePassword').getAttribute('class')).includes('is-success'),
      'the confirmation to pass',
    )
  })

  it('asks for an address before requesting a code, without running the field rules', async () => {
    await page.locator('#tab-login').click()
    await page.locator('#tab-register').click()
    await codeButton().click()
    await toast('邮箱不能为空').waitFor()
    assert.deepEqual(await errors(), [])
    assert.equal(mailsTo(service, EMAIL), 0)
  })

  it('counts down once for both code buttons and ignores clicks meanwhile', async () => {
    await field('email').fill(EMAIL)
    const labels = []
    let polling = true
    const poller = (async () => {
      while (polling) {
        // The login tab has no code button: skip it rather than wait for one.
        const text = (await codeButton().innerText({ timeout: 100 }).catch(() => '')).trim()
        if (text && labels[labels.length - 1] !== text) labels.push(text)
        await new Promise((r) => setTimeout(r, 50))
      }
    })()
    await codeButton().click()
    await toast('验证码已发送').waitFor()
    assert.equal(mailsTo(service, EMAIL), 1)

    await waitFor(async () => /^\d+$/.test((await codeButton().innerText()).trim()), 'the first number')
    await codeButton().click()
    // The reset tab shows the same running countdown and is blocked too.
    await page.locator('#tab-login').click()
    await button('忘记密码').click()
    assert.equal(await activeTab(), '重置密码')
    assert.match((await codeButton().innerText()).trim(), /^\d+$/)
    await codeButton().click()
    await page.locator('#tab-register').click()
    await waitFor(
      async () => labels.length > 2 && labels[labels.length - 1] === '获取验证码',
      'the countdown to end',
    )
    polling = false
    await poller
    assert.equal(mailsTo(service, EMAIL), 1, 'no code was requested during the countdown')
    assert.deepEqual(labels, ['获取验证码', '4', '3', '2', '1', '获取验证码'])
  })

  it('registers with the mailed code and returns to the main view signed in', async () => {
    const code = service.lastCodeFor(EMAIL)
    assert.match(code, /^\d{6}$/)
    await field('email').fill(EMAIL)
    await field('password').fill(FIRST_PASSWORD)
    await field('rePassword').fill(FIRST_PASSWORD)
    // A wrong code first: the service's message, and the form stays as typed.
    const wrong = code === '000000' ? '111111' : '000000'
    await field('code').fill(wrong)
    await button('注册').click()
    await page.locator('.el-message--error').first().waitFor()
    await page.locator('.login-dialog .el-loading-mask').first().waitFor({ state: 'hidden' })
    assert.equal(path(), '/login')
    assert.deepEqual(
      await Promise.all(['email', 'password', 'rePassword', 'code'].map((n) => field(n).inputValue())),
      [EMAIL, FIRST_PASSWORD, FIRST_PASSWORD, wrong],
    )
    assert.equal(await toast('注册成功!').count(), 0)

    await field('code').fill(code)
    await field('code').press('Enter')
    await toast('注册成功!').waitFor()
    await dialog().waitFor({ state: 'detached' })
    assert.equal(path(), '/')
    await badgeName().getByText('lin.wei').waitFor()
  })

  it('logs out from the settings, then keeps the form after a wrong password', async () => {
    await page.locator('.user-info .setting').click()
    await page.getByRole('button', { name: '退出登录' }).click()
    await page.getByRole('button', { name: '登录 / 注册' }).click()
    await dialog().waitFor()

    await field('email').fill(EMAIL)
    await field('password').fill('not-my-password')
    await field('password').press('Enter')
    await page.locator('.el-message--error').first().waitFor()
    await page.locator('.login-dialog .el-loading-mask').first().waitFor({ state: 'hidden' })
    assert.equal(path(), '/login')
    assert.equal(await field('email').inputValue(), EMAIL)
    assert.equal(await field('password').inputValue(), 'not-my-password')
    assert.equal(await page.getByRole('button', { name: '登录 / 注册' }).isVisible(), true)
  })

  it('resets a forgotten password and signs in with the new one', async () => {
    await button('忘记密码').click()
    assert.deepEqual(await tabs(), ['登录', '注册', '重置密码'])
    assert.equal(await activeTab(), '重置密码')
    // The address typed on the login tab went with the tab change.
    assert.equal(await field('email').inputValue(), '')

    await button('重置').click()
    await waitFor(async () => (await errors()).length === 4, 'four messages')
    assert.deepEqual(await errors(), ['邮箱不能为空', '新密码不能为空', '确认密码不能为空', '验证码不能为空'])

    const mailsBefore = mailsTo(service, EMAIL)
    await field('email').fill(EMAIL)
    await codeButton().click()
    await toast('验证码已发送').waitFor()
    await waitFor(() => mailsTo(service, EMAIL) === mailsBefore + 1, 'the reset mail')
    await field('password').fill(NEW_PASSWORD)
    await field('rePassword').fill(NEW_PASSWORD)
    await field('code').fill(service.lastCodeFor(EMAIL))
    await button('重置').click()
    await toast('密码已重置!').waitFor()
    await waitFor(async () => (await activeTab()) === '登录', 'the login tab')
    assert.deepEqual(await tabs(), ['登录', '注册'])
    assert.equal(await field('email').inputValue(), '')
    assert.deepEqual(await errors(), [])

    await field('email').fill(EMAIL)
    await field('password').fill(FIRST_PASSWORD)
    await button('登录').click()
    await page.locator('.el-message--error').first().waitFor()
    await field('password').fill(NEW_PASSWORD)
    await button('登录').click()
    await toast('登录成功!').waitFor()
    await dialog().waitFor({ state: 'detached' })
    assert.equal(path(), '/')
    await badgeName().getByText('lin.wei').waitFor()
  })

  it('returns to the callback path when closed', async () => {
    await page.goto(new URL('/login?callback=%2Fsetting', client.origin).href)
    await dialog().waitFor()
    await page.locator('.login-dialog .el-dialog__headerbtn').click()
    await page.locator('.setting-dialog').waitFor()
    assert.equal(path(), '/setting')
  })

  it('has no page errors', () => {
    assert.deepEqual(pageErrors, [])
  })
})
