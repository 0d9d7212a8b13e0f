// The message panel with a reply streaming in, in Chromium against corvo-chat --headless and
// the reference service: sending with and without an open topic, following the reply to the
// bottom, copying code to the clipboard, continuous conversation, and links in messages.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { openedAddresses } from './support/frame_journey.mjs'
import { finishedReply, startChat, toasts, waitFor } from './chat_setup.mjs'

// Slow enough to watch a reply grow for a few seconds.
const STREAMING = ['--reply-interval-ms', '15', '--reply-chunk', '8', '--reply-length', '1500']
const LINK = 'https://example.com/docs?q=1&lang=zh'

describe('message panel', () => {
  let chat
  let page

  const area = () => page.locator('.message-panel .chat-content')
  const lastReply = () => page.locator('.chat-content .word').last()
  const field = () => page.locator('.chat-input textarea')
  const atBottom = () =>
    area().evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 2)
  const replyLength = () => lastReply().evaluate((el) => el.textContent.length)

  async function send(text) {
    await field().fill(text)
    await field().press('Enter')
    await waitFor(async () => (await field().inputValue()) === '', 'the sent text cleared')
  }

  // The reply has ended on the service and its end (the footnotes) is on screen.
  async function replyEnded() {
    const text = await finishedReply(chat.api)
    await lastReply().locator('.footnotes').waitFor()
    return text
  }

  before(async () => {
    chat = await startChat({ email: 'messages@example.com', serviceFlags: STREAMING })
    page = chat.page
  })

  after(async () => {
    await chat?.stop()
  })

  it('sends without an open topic and follows the reply to the bottom as it streams in', async () => {
    await send('Show me some code')
    await page.locator('.topic-box.active').waitFor()
    await lastReply().waitFor()
    const samples = []
    let scrolledUp = false
    await waitFor(async () => {
      const length = await replyLength()
      samples.push({ length, bottom: await atBottom() })
      // The user scrolls up in the middle of the reply: the next fragment brings the view back.
      if (!scrolledUp && length > 200) {
        await area().evaluate((el) => (el.scrollTop = 0))
        scrolledUp = true
        const before = length
        await waitFor(atBottom, 'back at the bottom after scrolling up', 3000)
        assert.ok((await replyLength()) > before, 'it was a fragment that brought it back')
      }
      return (await lastReply().locator('.footnotes').count()) > 0
    }, 'the end of the reply', 30000)
    const lengths = new Set(samples.map((s) => s.length))
    assert.ok(lengths.size >= 5, `the reply was seen growing: ${lengths.size} stages`)
    assert.deepEqual(samples.filter((s) => !s.bottom), [], 'at the bottom at every stage')
    assert.ok(scrolledUp)
    await replyEnded()
    await waitFor(atBottom, 'at the bottom at the end')

    const topics = await chat.api('/chat/topic')
    assert.equal(topics.length, 1)
    assert.equal((await page.locator('.topic-box.active').innerText()).trim(), topics[0].name)
    // Exactly the user's message on the right and the reply on the left.
    assert.equal(await page.locator('.chat-content > div').count(), 2)
    const mine = await page.locator('.word-my .info-content').boundingBox()
    const reply = await page.locator('.word .info-content').boundingBox()
    const box = await area().boundingBox()
    assert.ok(mine.x + mine.width > box.x + box.width - 40, 'the own message on the right')
    assert.ok(reply.x < box.x + 30, 'the reply on the left')
    assert.equal(await page.locator('.word-my').innerText(), 'Show me some code')
  })

  it('copies a code block of the reply to the clipboard', async () => {
    const button = lastReply().locator('.markdown-it-code-copy').nth(1)
    const expected = await button.getAttribute('data-clipboard-text')
    assert.ok(expected.length > 10)
    await page.evaluate(() => navigator.clipboard.writeText('before'))
    await button.click()
    await waitFor(async () => (await toasts(page)).includes('复制成功'), 'the copy toast')
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected)
  })

  it('continues the conversation only while the switch is on', async () => {
    const [topic] = await chat.api('/chat/topic')
    const switchOf = page.locator('.chat-action .el-switch')
    assert.equal(await page.locator('.chat-action').innerText().then((t) => t.trim()), '连续对话：')

    await switchOf.click()
    await send('Second question')
    const withContext = await replyEnded()
    assert.match(withContext, /已参考本会话之前的 2 条消息/)
    assert.match(await lastReply().innerText(), /已参考本会话之前的 2 条消息/)

    await switchOf.click()
    await send('Third question')
    const without = await replyEnded()
    assert.doesNotMatch(without, /已参考/)
    // All into the open topic.
    const stored = await chat.api(`/chat/${topic.id}/message`)
    assert.deepEqual(
      stored.filter((m) => m.role === 'user').map((m) => m.message),
      ['Show me some code', 'Second question', 'Third question'],
    )
    assert.equal((await chat.api('/chat/topic')).length, 1)
    assert.equal(await page.locator('.chat-content > div').count(), 6)
  })

  it('opens addresses in the default browser and moves to places within the message', async () => {
    await send(`[站点](${LINK}) and code:\n\n\`\`\`\nmine\n\`\`\``)
    await replyEnded()
    const mine = page.locator('.word-my').last()
    assert.equal(await mine.locator('pre').count(), 1)
    assert.equal(await mine.locator('.markdown-it-code-copy').count(), 0, 'no copy button in own messages')

    const location = page.url()
    await mine.locator('a').click()
    await waitFor(() => openedAddresses(chat.client).includes(LINK), 'the address handed to the system')
    assert.equal(page.url(), location)

    // Every reply numbers its footnote 1: the mark at the end of the last reply leads back to
    // its own reference, not to the first reply's.
    await lastReply().locator('a.footnote-backref').click()
    const target = lastReply().locator('[id="fnref1"]')
    const shown = async () => {
      const [t, a] = [await target.boundingBox(), await area().boundingBox()]
      return t.y >= a.y - 1 && t.y + t.height <= a.y + a.height + 1
    }
    await waitFor(shown, "the last reply's footnote reference in view")
    assert.equal(await atBottom(), false)
    assert.equal(page.url(), location)
    assert.deepEqual(openedAddresses(chat.client), [LINK])
  })

  it('copies once per click after the panel was made anew', async () => {
    // A new topic deleted at once: the same click opens it, then its removal closes it and
    // the welcome page takes the panel's place.
    await page.locator('.new-topic').click()
    await page.locator('.new-topic-container .submit-button').click()
    await page.locator('.new-topic-container').waitFor({ state: 'hidden' })
    await page.locator('.topic-box.active').filter({ hasText: '新会话' }).locator('.del').click()
    await page.locator('.welcome').waitFor()
    assert.equal(await page.locator('.message-panel').count(), 0)

    await page.locator('.topic-box').first().click()
    await lastReply().locator('.footnotes').waitFor()
    await waitFor(atBottom, 'the opened topic shown from its end')
    await waitFor(async () => (await page.locator('.el-message').count()) === 0, 'earlier toasts gone', 10000)

    await page.evaluate(() => navigator.clipboard.writeText('before'))
    const button = lastReply().locator('.markdown-it-code-copy').first()
    await button.click()
    await waitFor(async () => (await toasts(page)).includes('复制成功'), 'the copy toast')
    // A second listener left behind would have shown a second toast by now.
    await page.waitForTimeout(300)
    assert.deepEqual(await toasts(page), ['复制成功'])
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await button.getAttribute('data-clipboard-text'))
    assert.deepEqual(chat.pageErrors, [])
  })
})
