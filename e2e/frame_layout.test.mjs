// The main layout as a user meets it in Chromium against corvo-chat --headless: the side panel
// in the row or as a drawer over a shade, the header, the user badge through a whole sign-in
// and sign-out, and no context menu anywhere.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'
import { registerAccount, startDelayingProxy, waitFor } from './support/frame_journey.mjs'

const EMAIL = 'zhou.qing@example.com'
const PASSWORD = 'layout-pass-1'
// Long enough to look at the sign-in under way.
const LOGIN_DELAY_MS = 1500

describe('main layout', () => {
  let service
  let proxy
  let client
  let browser
  let page
  const pageErrors = []

  const box = (sel) => page.locator(sel).first().boundingBox()
  const toggleIcon = () => page.locator('.aside-switch [data-icon]')

  async function resize(width) {
    await page.setViewportSize({ width, height: 700 })
  }

  before(async () => {
    service = await startService()
    proxy = await startDelayingProxy(service.base, ['/login/emailLogin'], LOGIN_DELAY_MS)
    client = await startClient(['--headless', '--api-base', proxy.base, '--ws-url', service.wsUrl])
    browser = await launchBrowser()
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } })
    page = await context.newPage()
    page.setDefaultTimeout(15000)
    page.on('pageerror', (e) => pageErrors.push(e.message))
    await page.goto(client.url)
    await page.locator('.header-title').waitFor()
  })

  after(async () => {
    await browser?.close()
    if (client) {
      await client.stop()
      client.remove()
    }
    await proxy?.stop()
    await service?.stop()
  })

  it('starts at 1000 × 700 with the panel in the row and no toggle', async () => {
    const aside = await box('.aside')
    const main = await box('.root > .main-container')
    assert.deepEqual([aside.x, aside.y, aside.width, aside.height], [0, 0, 270, 700])
    assert.equal(main.x, 270)
    assert.equal(main.width, 730)
    assert.equal(await page.locator('.aside-mobile, .aside-shadow').count(), 0)
    assert.equal(await page.locator('.aside-switch svg').count(), 0, 'no toggle icon on a wide window')
    // The header: title, the two window buttons, and the header alone as the drag region.
    assert.equal(await page.locator('.header-title').innerText(), 'CorvoAI（测试版）')
    assert.equal((await box('header.header')).height, 50)
    assert.equal(await page.locator('[data-drag-region]').count(), 1)
    assert.equal(await page.locator('header.header[data-drag-region]').count(), 1)
    assert.equal(await page.locator('.header-titlebar .titlebar-button svg').count(), 2)
    // The route is "/" without the access token the page was opened with.
    assert.equal(new URL(page.url()).search, '')
  })

  it('turns the panel into a drawer at 820 px and back into the row at 821 px', async () => {
    await resize(821)
    await waitFor(async () => (await page.locator('.aside').count()) === 1, 'the panel at 821 px')
    assert.equal(await page.locator('.aside-mobile').count(), 0)
    assert.equal(await page.locator('.aside-switch svg').count(), 0)

    await resize(820)
    await page.locator('.aside').waitFor({ state: 'detached' })
    assert.equal(await toggleIcon().getAttribute('data-icon'), 'Expand')
    assert.equal(await page.locator('.aside-shadow').count(), 0)
    const main = await box('.root > .main-container')
    assert.deepEqual([main.x, main.width], [0, 820])
  })

  it('opens the drawer over a shade with the toggle and closes it with a click on the shade', async () => {
    await toggleIcon().click()
    await page.locator('.aside.aside-mobile').waitFor()
    await page.locator('.aside-shadow').waitFor()
    assert.equal(await toggleIcon().getAttribute('data-icon'), 'Fold')
    // Wait for the slide-in to end before measuring.
    await waitFor(async () => (await box('.aside-mobile')).x === 0, 'the drawer to slide in')
    const drawer = await box('.aside-mobile')
    assert.deepEqual([drawer.y, drawer.width, drawer.height], [0, 574, 700])
    const shade = await box('.aside-shadow')
    assert.deepEqual([shade.x, shade.y, shade.width, shade.height], [0, 0, 820, 700])
    const look = await page.evaluate(() => {
      const d = getComputedStyle(document.querySelector('.aside-mobile'))
      const s = getComputedStyle(document.querySelector('.aside-shadow'))
      return { dz: d.zIndex, sz: s.zIndex, shade: s.backgroundColor }
    })
    assert.deepEqual(look, { dz: '10', sz: '9', shade: 'rgba(0, 0, 0, 0.43)' })
    // The drawer and its shade cover the header, toggle included.
    const hit = await page.evaluate(() => document.elementFromPoint(10, 25).closest('.aside-mobile') !== null)
    assert.ok(hit, 'the drawer lies over the toggle')

    // The shade lies over the header too: a click right of the drawer closes it.
    await page.mouse.click(760, 20)
    await page.locator('.aside').waitFor({ state: 'detached' })
    assert.equal(await page.locator('.aside-shadow').count(), 0)
    assert.equal(await toggleIcon().getAttribute('data-icon'), 'Expand')
  })

  it('keeps the drawer at least 250 px wide on a very narrow window', async () => {
    await resize(300)
    await toggleIcon().click()
    await waitFor(async () => (await box('.aside-mobile'))?.x === 0, 'the drawer to slide in')
    assert.equal((await box('.aside-mobile')).width, 250)
    await page.locator('.aside-shadow').click({ position: { x: 290, y: 600 } })
    await page.locator('.aside').waitFor({ state: 'detached' })
  })

  it('opens the panel again when the window widens, although the user closed it', async () => {
    await resize(820)
    assert.equal(await page.locator('.aside').count(), 0)
    await resize(1000)
    await page.locator('.aside').waitFor()
    await waitFor(async () => (await box('.aside')).x === 0, 'the panel to slide in')
    assert.equal(await page.locator('.aside-mobile, .aside-shadow').count(), 0)
    assert.equal((await box('.aside')).width, 270)
    // Narrowing again closes it.
    await resize(700)
    await page.locator('.aside').waitFor({ state: 'detached' })
    await resize(1000)
    await page.locator('.aside').waitFor()
  })

  it('shows the badge signed out, signing in with moving dots, signed in, and signed out again', async () => {
    const username = page.locator('.user-info .username')
    await page.getByRole('button', { name: '登录 / 注册' }).waitFor()
    assert.equal(await page.locator('.user-info .setting').count(), 0)
    assert.equal(await page.locator('.user-info img.logo').getAttribute('alt'), 'User Avatar')
    assert.deepEqual(await page.locator('.user-info img.logo').evaluate((img) => [img.width, img.height, img.naturalWidth > 0]), [50, 50, true])

    await registerAccount(service, EMAIL, PASSWORD)
    const login = page.evaluate(
      ([email, password]) => window.__corvo.invoke('session|login', { email, password }),
      [EMAIL, PASSWORD],
    )
    const logging = page.locator('.user-info .logging')
    await logging.waitFor()
    assert.match(await logging.innerText(), /^登录中/)
    // The dots: three texts, a jump each third of a second. Sample what shows for a second.
    const shown = await page.evaluate(async () => {
      const lines = document.querySelector('.user-info .dot-lines')
      const seen = []
      const end = performance.now() + 1100
      while (performance.now() < end) {
        const y = new DOMMatrix(getComputedStyle(lines).transform).m42
        const em = parseFloat(getComputedStyle(lines).fontSize)
        const step = Math.round(-y / em)
        if (seen[seen.length - 1] !== step) seen.push(step)
        await new Promise((r) => requestAnimationFrame(r))
      }
      return seen
    })
    const texts = shown.map((s) => ['...', '..', '.'][s])
    assert.ok(texts.length >= 3, 'the dots moved: ' + texts.join(' '))
    for (let i = 1; i < texts.length; i++) {
      const step = { '.': '..', '..': '...', '...': '.' }[texts[i - 1]]
      assert.equal(texts[i], step, 'dots go . .. ... in turn: ' + texts.join(' '))
    }

    await login
    await waitFor(async () => (await username.innerText()) === 'zhou.qing', 'the name in the badge')
    const gear = page.locator('.user-info .setting')
    await gear.hover()
    assert.equal(await gear.evaluate((g) => getComputedStyle(g).color), 'rgb(64, 158, 255)')

    await page.evaluate(() => window.__corvo.invoke('session|loginOut'))
    await page.getByRole('button', { name: '登录 / 注册' }).waitFor()
    assert.equal(await gear.count(), 0)
  })

  it('shows no context menu on a right click, text fields included', async () => {
    const prevented = await page.evaluate(() => {
      window.__menus = []
      window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented))
      const field = document.createElement('textarea')
      field.className = 'probe-field'
      field.style.cssText = 'position:fixed;left:400px;top:300px;width:100px;height:40px;z-index:99'
      document.body.appendChild(field)
      return true
    })
    assert.ok(prevented)
    await page.mouse.click(500, 25, { button: 'right' })
    await page.mouse.click(420, 310, { button: 'right' })
    await page.keyboard.press('ContextMenu')
    await waitFor(() => page.evaluate(() => window.__menus.length >= 3), 'three context-menu requests')
    assert.deepEqual(await page.evaluate(() => window.__menus), [true, true, true])
    await page.evaluate(() => document.querySelector('.probe-field').remove())
  })

  it('threw no script errors', () => {
    assert.deepEqual(pageErrors, [])
  })
})
