// Service pages in the main area, in Chromium against corvo-chat --headless and corvo-server:
// the welcome page, its failure panel and reload, links handed to the system, and a page whose
// script and event handlers must not run. Pages are read from the service's folder on every
// request, so each case writes its page there first.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { renameSync, writeFileSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { launchBrowser, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'
import { openedAddresses, waitFor } from './support/frame_journey.mjs'

const WELCOME = 'chat-welcome-desktop-test'

describe('service pages', () => {
  let service
  let client
  let browser
  let context
  let page
  let welcomeFile
  let defaultWelcome

  const content = () => page.locator('.welcome .custom-page .page-content')
  const failure = () => page.locator('.welcome .custom-page .el-result')

  function writeWelcome(html) {
    writeFileSync(welcomeFile, html)
  }

  async function open() {
    await page.goto(client.url)
    await page.locator('.header-title').waitFor()
  }

  before(async () => {
    service = await startService()
    welcomeFile = join(service.dataDir, 'pages', WELCOME + '.html')
    defaultWelcome = readFileSync(welcomeFile, 'utf8')
    client = await startClient(['--headless', ...service.clientArgs])
    browser = await launchBrowser()
    context = await browser.newContext({ viewport: { width: 1000, height: 700 } })
    page = await context.newPage()
    page.setDefaultTimeout(15000)
  })

  after(async () => {
    await browser?.close()
    if (client) {
      await client.stop()
      client.remove()
    }
    await service?.stop()
  })

  it("shows the service's welcome page in the main area", async () => {
    await open()
    await content().waitFor()
    assert.match(await content().innerText(), /欢迎使用 CorvoAI/)
    assert.equal(await failure().count(), 0)
    // The overlay fades out once the page is in; it must be gone soon after.
    await page.locator('.welcome .el-loading-mask').waitFor({ state: 'detached', timeout: 5000 })
    const area = await page.locator('.welcome').boundingBox()
    const block = await content().boundingBox()
    // The block fills the welcome area inside its 10 px padding.
    assert.equal(block.x, area.x + 10)
    assert.equal(block.width, area.width - 20)
  })

  it('shows the failure panel for a page the service lacks, and the page after a reload', async () => {
    renameSync(welcomeFile, welcomeFile + '.away')
    await open()
    await failure().waitFor()
    assert.equal(await failure().locator('.el-result__title').innerText(), '加载失败')
    assert.equal(await failure().locator('.el-result__subtitle').innerText(), '页面加载失败，如需帮助，请联系管理员')
    assert.equal(await content().count(), 0)
    // The request pipeline's own word on the failure, as an error toast.
    await page.locator('.el-message--error').first().waitFor()

    // A reload that fails again leaves the panel in place.
    await failure().getByRole('button', { name: '重新加载' }).click()
    await waitFor(async () => (await page.locator('.el-message--error').count()) >= 2, 'the second failure toast')
    await failure().waitFor()
    // Toasts stack from 16 px below the top, 20 px apart (the lower 4 px of each box are a
    // transparent border).
    await waitFor(
      () => page.evaluate(() => [...document.querySelectorAll('.el-message')].every((m) => m.getAnimations().length === 0)),
      'the toasts to finish sliding in',
    )
    const stack = await page.evaluate(() =>
      [...document.querySelectorAll('.el-message')].map((m) => {
        const r = m.getBoundingClientRect()
        return { top: r.top, visibleBottom: r.bottom - parseFloat(getComputedStyle(m).borderBottomWidth) }
      }),
    )
    assert.equal(stack[0].top, 16)
    assert.equal(Math.round(stack[1].top - stack[0].visibleBottom), 20)

    renameSync(welcomeFile + '.away', welcomeFile)
    await failure().getByRole('button', { name: '重新加载' }).click()
    await content().waitFor()
    assert.match(await content().innerText(), /欢迎使用 CorvoAI/)
    assert.equal(await failure().count(), 0)
  })

  it('shows the failure panel when the service cannot be reached at all', async () => {
    const gone = await startClient(['--headless', '--api-base', 'http://127.0.0.1:9', '--ws-url', 'ws://127.0.0.1:9'])
    const other = await context.newPage()
    try {
      await other.goto(gone.url)
      await other.locator('.welcome .el-result').waitFor()
      assert.equal(await other.locator('.el-message--error').first().innerText(), '后端接口连接异常')
    } finally {
      await other.close()
      await gone.stop()
      gone.remove()
    }
  })

  it('hands a new-window https link to the system and stays where it was', async () => {
    writeWelcome(`<h2>帮助</h2>
      <p><a id="out" href="https://help.example.com/start?from=welcome" target="_blank"><span>使用帮助</span></a></p>
      <p><a id="same" href="https://help.example.com/same">同窗口</a></p>`)
    await open()
    await content().locator('#out').waitFor()
    const pagesBefore = context.pages().length
    const before = openedAddresses(client).length
    await content().locator('#out span').click()
    await waitFor(() => openedAddresses(client).length > before, 'the address handed to the system')
    assert.deepEqual(openedAddresses(client).slice(before), ['https://help.example.com/start?from=welcome'])
    assert.equal(context.pages().length, pagesBefore)
    assert.equal(new URL(page.url()).pathname, '/')
    assert.equal(await content().locator('#out').count(), 1)
  })

  it('runs neither the script nor the event handlers of a page, and keeps its styles and images', async () => {
    writeWelcome(`<style>.probe { color: rgb(1, 2, 3); }</style>
      <h2 class="probe" style="letter-spacing: 2px">静态页面</h2>
      <script>window.__pageScript = 'ran'</script>
      <img class="broken" src="{{base_url}}/static/avatars/missing.png" onerror="window.__pageOnerror = 'ran'">
      <img class="role" src="{{base_url}}/static/avatars/writer.svg" alt="role" onload="window.__pageOnload = 'ran'">
      <div class="hover" onmouseover="window.__pageHover = 'ran'">悬停</div>
      <a class="js" href="javascript:window.__pageHref = 'ran'">链接</a>`)
    const errors = []
    page.on('pageerror', (e) => errors.push(e.message))
    await open()
    await content().locator('h2.probe').waitFor()
    // Let both images settle, so an onerror or onload would have had its chance.
    await waitFor(
      () => content().evaluate((c) => [...c.querySelectorAll('img')].every((i) => i.complete)),
      'the images to settle',
    )
    await content().locator('.hover').hover()
    await content().locator('a.js').click()
    const seen = await page.evaluate(() => ({
      script: window.__pageScript,
      onerror: window.__pageOnerror,
      onload: window.__pageOnload,
      hover: window.__pageHover,
      href: window.__pageHref,
      scripts: document.querySelectorAll('.page-content script').length,
      handlers: [...document.querySelectorAll('.page-content *')].filter((e) =>
        [...e.attributes].some((a) => a.name.startsWith('on')),
      ).length,
    }))
    assert.deepEqual(seen, {
      script: undefined,
      onerror: undefined,
      onload: undefined,
      hover: undefined,
      href: undefined,
      scripts: 0,
      handlers: 0,
    })
    const look = await content().locator('h2.probe').evaluate((h) => [getComputedStyle(h).color, h.style.letterSpacing])
    assert.deepEqual(look, ['rgb(1, 2, 3)', '2px'])
    const role = await content().locator('img.role').evaluate((i) => i.naturalWidth)
    assert.ok(role > 0, 'the role picture is shown')
    assert.deepEqual(errors, [])
  })

  it('scrolls a page larger than the area inside its block, not the window', async () => {
    writeWelcome(`<div style="width: 3000px; height: 4000px">大页面</div>`)
    await open()
    await content().waitFor()
    const scroll = await content().evaluate((c) => {
      c.scrollTop = 500
      c.scrollLeft = 400
      return [c.scrollTop, c.scrollLeft, document.scrollingElement.scrollTop]
    })
    assert.deepEqual(scroll, [500, 400, 0])
    const header = await page.locator('header.header').boundingBox()
    assert.equal(header.y, 0)
    writeWelcome(defaultWelcome)
  })
})
