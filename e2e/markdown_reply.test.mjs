// A reply of the reference service shown in the real client: every code block of the
// assistant's reply carries a copy button whose copy text is the block's content to the
// byte, and code is highlighted (off the window's thread) in the client's own page.
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { launchBrowser, repoRoot, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'
import { registerAccount, waitFor } from './support/frame_journey.mjs'

const MarkdownIt = createRequire(join(repoRoot, 'ui', 'package.json'))('markdown-it')

const EMAIL = 'markdown@example.com'
const PASSWORD = 'secret-pass-1'

// The code blocks of a Markdown text, in order, as the parser reads them.
function codeBlocks(text) {
  return new MarkdownIt()
    .parse(text, {})
    .filter((t) => t.type === 'fence' || t.type === 'code_block')
    .map((t) => t.content)
}

describe('code blocks of a reply in the client', () => {
  let service, client, browser, page, token

  before(async () => {
    service = await startService(['--reply-interval-ms', '2', '--reply-chunk', '24'])
    client = await startClient(['--headless', ...service.clientArgs])
    browser = await launchBrowser()
    page = await browser.newPage({ viewport: { width: 1100, height: 800 } })
    await page.goto(client.url)
    token = (await registerAccount(service, EMAIL, PASSWORD)).token
    await page.waitForFunction(() => window.__corvo !== undefined)
    await page.evaluate(([email, password]) => window.__corvo.invoke('session|login', { email, password }), [EMAIL, PASSWORD])
  })

  after(async () => {
    await browser?.close()
    await client?.stop()
    client?.remove()
    service?.proc.kill()
  })

  it('copies exactly the code text, and highlights it', async () => {
    await page.evaluate(() =>
      window.__corvo.invoke('chat|sendMessage', { text: 'Show me code with "quotes" & <tags>', withContext: false }),
    )
    const api = (path) => fetch(service.base + path, { headers: { authorization: `Bearer ${token}` } }).then((r) => r.json())
    // The service lists the reply as far as it has been sent; it has ended when it stops growing.
    const storedReply = async () => {
      const [topic] = (await api('/chat/topic')).data
      const messages = topic ? (await api(`/chat/${topic.id}/message`)).data : []
      const last = messages[messages.length - 1]
      return last?.role === 'assistant' ? last.message : ''
    }
    let previous = ''
    const reply = await waitFor(async () => {
      const now = await storedReply()
      const ended = now !== '' && now === previous
      previous = now
      if (!ended) await new Promise((r) => setTimeout(r, 300))
      return ended ? now : null
    }, 'the whole reply', 60000)
    const expected = codeBlocks(reply).filter((code) => code !== '')
    assert.ok(expected.length >= 5, `the reply has code blocks: ${expected.length}`)

    const copyTexts = () =>
      page.$$eval('.markdown-it-code-copy', (buttons) => buttons.map((b) => b.getAttribute('data-clipboard-text')))
    await waitFor(async () => JSON.stringify(await copyTexts()) === JSON.stringify(expected), 'the copy buttons of the whole reply', 30000)

    const button = page.locator('.markdown-it-code-copy').first()
    assert.equal(await button.getAttribute('title'), 'Copy')
    assert.equal(await button.locator('svg').getAttribute('viewBox'), '0 0 1024 1024')
    assert.equal(await button.evaluate((b) => b.parentElement.style.position), 'relative')
    // Highlighting arrives from the worker after the text.
    await waitFor(() => page.locator('.markdown-view pre code.hljs [class^="hljs-"]').count(), 'highlighted code')
    assert.deepEqual(
      await page.$$eval('.markdown-view pre code.hljs', (codes) => codes.map((c) => getComputedStyle(c).backgroundColor)).then((c) => [...new Set(c)]),
      ['rgb(40, 43, 46)'],
    )
  })
})
