// The client served headless and driven by Chromium: the document, the root view's first
// bridge call, the bridge itself, the page handlers, and the process around them.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { artifactsDir, launchBrowser, runToEnd, startClient } from './support/headless_client.mjs'

async function waitFor(check, what, ms = 10000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > end) assert.fail('timed out waiting for ' + what)
    await new Promise((r) => setTimeout(r, 50))
  }
}

describe('corvo-chat --headless in Chromium', () => {
  let client
  let browser
  let context
  let page
  const consoleLines = []

  before(async () => {
    client = await startClient()
    browser = await launchBrowser()
    context = await browser.newContext({ viewport: { width: 1000, height: 700 } })
    page = await context.newPage()
    page.setDefaultTimeout(15000)
    page.on('console', (m) => consoleLines.push(m.text()))
    page.on('pageerror', (e) => consoleLines.push('pageerror: ' + e.message))
    await page.goto(client.url)
  })

  after(async () => {
    await browser?.close()
    if (client) {
      await client.stop()
      client.remove()
    }
  })

  it('prints exactly one listening line with a 128-bit token', () => {
    assert.match(client.url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/)
    assert.equal(client.stdout(), `listening ${client.url}\n`)
  })

  it('serves the document: title, language, icon and one empty #app', async () => {
    assert.equal(await page.title(), 'CorvoAI')
    assert.equal(await page.getAttribute('html', 'lang'), 'en')
    assert.equal(await page.getAttribute('link[rel="icon"]', 'href'), '/favicon.ico')
    const icon = await page.request.get(client.origin + '/favicon.ico')
    assert.equal(icon.status(), 200)
    assert.equal(icon.headers()['content-type'], 'image/x-icon')
    assert.deepEqual([...(await icon.body()).subarray(0, 4)], [0, 0, 1, 0])

    // As served, before any script ran: the body holds only the empty container.
    const html = await (await page.request.get(client.origin + '/')).text()
    const body = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>')).trim()
    assert.equal(body, '<div id="app"></div>')
    assert.ok(html.indexOf('<head><script>') >= 0, 'bridge script opens the head')
    assert.equal(await page.locator('body > #app').count(), 1)
  })

  it('answers frame|ready with the whole state and draws the frame', async () => {
    const whole = await page.evaluate(() => window.__corvo.invoke('frame|ready'))
    assert.deepEqual(Object.keys(whole).sort(), ['chat', 'frame', 'session'])
    assert.equal(whole.frame.route.path, '/')
    const title = page.locator('.header-title')
    await waitFor(async () => (await title.count()) > 0 && (await title.innerText()).includes('CorvoAI'), 'frame')
    assert.equal((await title.innerText()).trim(), 'CorvoAI（测试版）')
    mkdirSync(artifactsDir, { recursive: true })
    await page.screenshot({ path: join(artifactsDir, 'headless-root.png') })
  })

  it('carries commands and events between the page and the host', async () => {
    const result = await page.evaluate(async () => {
      const seen = []
      const off = window.__corvo.listen('store://change', (p) => seen.push(p))
      const set = await window.__corvo.invoke('plugin:store|set', {
        path: '.e2e.dat',
        key: 'greeting',
        value: { text: '你好', n: [1, 2] },
      })
      const got = await window.__corvo.invoke('plugin:store|get', { path: '.e2e.dat', key: 'greeting' })
      const unknown = await window.__corvo.invoke('nope|x').catch((e) => e)
      const minimize = await window.__corvo.invoke('plugin:window|minimize', { label: 'main' })
      for (let i = 0; i < 100 && seen.length === 0; i++) await new Promise((r) => setTimeout(r, 20))
      off()
      return { set, got, unknown, minimize, seen }
    })
    assert.equal(result.set, null)
    assert.deepEqual(result.got, { text: '你好', n: [1, 2] })
    assert.equal(result.unknown, 'command nope|x not found')
    assert.equal(result.minimize, null)
    assert.deepEqual(result.seen, [{ path: '.e2e.dat', key: 'greeting', value: { text: '你好', n: [1, 2] } }])
  })

  it('suppresses the context menu, text fields included', async () => {
    const prevented = await page.evaluate(() => {
      const input = document.createElement('input')
      document.body.appendChild(input)
      const results = [document.body, input].map((target) => {
        const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 })
        target.dispatchEvent(e)
        return e.defaultPrevented
      })
      input.remove()
      return results
    })
    assert.deepEqual(prevented, [true, true])
  })

  it('hands _blank web links to the system and leaves other links alone', async () => {
    await page.evaluate(() => {
      for (const [id, href, target] of [
        ['web', 'https://example.com/a?b=1', '_blank'],
        ['mail', 'mailto:someone@example.com', '_blank'],
        ['file', 'file:///etc/passwd', '_blank'],
        ['same', 'https://example.com/same-window', ''],
      ]) {
        const a = document.createElement('a')
        a.id = id
        a.href = href
        if (target) a.target = target
        a.textContent = id
        // Keep the same-window link from navigating the page away.
        if (!target) a.addEventListener('click', (e) => e.preventDefault())
        document.body.appendChild(a)
      }
    })
    const pagesBefore = context.pages().length
    await page.click('#web')
    await page.click('#mail')
    await page.click('#same')
    const opened = await waitFor(() => {
      const lines = readFileSync(client.openedFile, 'utf8').split('\n').filter(Boolean)
      return lines.length >= 2 && lines
    }, 'xdg-open calls')
    assert.deepEqual(opened, ['https://example.com/a?b=1', 'mailto:someone@example.com'])
    assert.equal(context.pages().length, pagesBefore, 'no browser tab was opened for _blank links')
  })

  it('keeps serving after a reload through the cookie, at any client route', async () => {
    await page.goto(client.origin + '/some/client/route')
    assert.equal(await page.title(), 'CorvoAI')
    const answer = await page.evaluate(() => window.__corvo.invoke('plugin:store|has', { path: '.e2e.dat', key: 'greeting' }))
    assert.equal(answer, true)
  })

  it('refuses a browser that has neither the token nor the cookie', async () => {
    const stranger = await browser.newContext()
    const res = await (await stranger.newPage()).goto(client.origin + '/')
    assert.equal(res.status(), 403)
    await stranger.close()
  })

  it('gives a same-origin frame no bridge and keeps the page connected', async () => {
    const frame = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const iframe = document.createElement('iframe')
          iframe.src = '/inner'
          iframe.addEventListener('load', () => {
            const w = iframe.contentWindow
            resolve({ title: w.document.title, bridge: typeof w.__corvo, transport: typeof w.__corvoTransport })
            iframe.remove()
          })
          document.body.appendChild(iframe)
        }),
    )
    assert.deepEqual(frame, { title: 'CorvoAI', bridge: 'undefined', transport: 'undefined' })
    // Had the frame opened a bridge connection, it would have replaced the page's.
    await new Promise((r) => setTimeout(r, 300))
    assert.equal(consoleLines.filter((l) => l.includes('bridge: connection closed')).length, 0)
    assert.equal(await page.evaluate(() => window.__corvo.invoke('plugin:window|minimize')), null)
  })

  it('lets a newer page take over the bridge from an older one', async () => {
    const newer = await context.newPage()
    await newer.goto(client.url)
    await waitFor(
      () => consoleLines.some((l) => l.includes('bridge: connection closed (1001)')),
      'the older page to lose its connection',
    )
    assert.equal(await newer.evaluate(() => window.__corvo.invoke('plugin:window|close', { label: 'main' })), null)
    const olderAnswer = await page.evaluate(() =>
      Promise.race([
        window.__corvo.invoke('plugin:window|close').then(() => 'answered'),
        new Promise((r) => setTimeout(() => r('no answer'), 500)),
      ]),
    )
    assert.equal(olderAnswer, 'no answer')
    await newer.close()
  })

  it('has no page errors', () => {
    assert.deepEqual(
      consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    )
  })

  it('ends with status 0 on SIGTERM after saving the stores', async () => {
    await browser.close()
    const { code, signal } = await client.stop('SIGTERM')
    assert.equal(signal, null, 'corvo-chat died of a signal; stderr: ' + client.stderr())
    assert.equal(code, 0, 'exit status after SIGTERM; stderr: ' + client.stderr())
    // The page set a value above and never asked for a save: the exit save wrote it.
    const saved = JSON.parse(readFileSync(join(client.dataDir, '.e2e.dat'), 'utf8'))
    assert.deepEqual(saved, { greeting: { text: '你好', n: [1, 2] } })
  })
})

describe('corvo-chat --headless start-up', () => {
  it('refuses to listen anywhere but 127.0.0.1', async () => {
    for (const listen of ['0.0.0.0:0', 'localhost:0', '127.0.0.1:99999']) {
      const { code, stdout, stderr } = await runToEnd(['--headless', '--listen', listen])
      assert.notEqual(code, 0, listen)
      assert.equal(stdout, '', listen)
      assert.match(stderr, /--listen/, listen)
    }
  })

  it('listens on the port it was given, refuses a taken one, ends with 0 on SIGINT', async () => {
    // Find a free port by letting the client pick one, then ask for exactly that one.
    const first = await startClient()
    const port = new URL(first.url).port
    assert.deepEqual(await first.stop('SIGINT'), { code: 0, signal: null })
    first.remove()
    const second = await startClient(['--headless', '--listen', `127.0.0.1:${port}`])
    try {
      assert.equal(new URL(second.url).port, port)
      assert.notEqual(second.token, first.token, 'every run has its own token')
      // The port is taken now: a third start says so and ends.
      const third = await runToEnd(['--headless', '--listen', `127.0.0.1:${port}`])
      assert.equal(third.code, 1)
      assert.equal(third.stdout, '')
      assert.match(third.stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${port}`))
    } finally {
      await second.stop()
      second.remove()
    }
  })
})
