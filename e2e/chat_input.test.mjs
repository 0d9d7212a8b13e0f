// The chat input in Chromium against corvo-chat --headless and the reference service (each
// send held back a little, so the input's busy state can be seen): blank text, trimming,
// line breaks, a double Enter, and a send the service refuses.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startDelayingProxy } from './support/frame_journey.mjs'
import { startChat, toasts, waitFor } from './chat_setup.mjs'

const SEND_DELAY_MS = 800

describe('chat input', () => {
  let chat
  let page

  const field = () => page.locator('.chat-input textarea')
  const sendButton = () => page.locator('.chat-input .send')
  const focused = () => field().evaluate((el) => document.activeElement === el)
  const sentTexts = async () => {
    const topics = await chat.api('/chat/topic')
    const all = []
    for (const t of topics) all.push(...(await chat.api(`/chat/${t.id}/message`)))
    return all.filter((m) => m.role === 'user').map((m) => m.message)
  }
  const clearToasts = () => page.evaluate(() => document.querySelectorAll('.el-message').forEach((m) => m.remove()))

  before(async () => {
    chat = await startChat({
      email: 'input@example.com',
      proxy: (service) => startDelayingProxy(service.base, ['/chat/send'], SEND_DELAY_MS),
    })
    page = chat.page
  })

  after(async () => {
    await chat?.stop()
  })

  it('shows its parts', async () => {
    assert.equal(await field().getAttribute('placeholder'), '有什么要问问AI的 shift+enter换行')
    assert.equal(await page.locator('.chat-action .el-switch.is-checked').count(), 0)
    assert.equal(await sendButton().locator('svg').count(), 1)
    assert.match(await sendButton().getAttribute('class'), /el-button--success/)
  })

  it('grows with its text up to 120 px, then scrolls', async () => {
    const oneLine = (await field().boundingBox()).height
    await field().fill('a\nb\nc')
    await waitFor(async () => (await field().boundingBox()).height > oneLine * 2, 'a taller field')
    await field().fill(Array.from({ length: 30 }, (_, i) => `line ${i}`).join('\n'))
    await waitFor(async () => (await field().boundingBox()).height === 120, 'the field at 120 px')
    assert.ok(await field().evaluate((el) => el.scrollHeight > el.clientHeight && getComputedStyle(el).overflowY !== 'hidden'))
    await field().fill('')
    await waitFor(async () => (await field().boundingBox()).height === oneLine, 'one line again')
  })

  it('warns about blank text, sends nothing and keeps what was typed', async () => {
    for (const blank of ['', ' \n\u3000\t ']) {
      await clearToasts()
      await field().fill(blank)
      await field().press('Enter')
      await waitFor(async () => (await toasts(page)).includes('请先输入会话内容'), 'the warning')
      assert.equal(await field().inputValue(), blank)
    }
    await clearToasts()
    await sendButton().click()
    await waitFor(async () => (await toasts(page)).includes('请先输入会话内容'), 'the warning after a click')
    assert.deepEqual(await chat.api('/chat/topic'), [])
  })

  it('sends the text trimmed with its inner line breaks, busy meanwhile, then empty and focused', async () => {
    await field().fill('\u3000 line one')
    await field().press('Shift+Enter')
    await field().pressSequentially('  line two  ')
    assert.equal(await field().inputValue(), '\u3000 line one\n  line two  ', 'Shift+Enter breaks the line')
    await field().press('Enter')
    // Held back by the proxy: the field is disabled and the button spins.
    await waitFor(() => field().isDisabled(), 'the disabled field')
    assert.match(await sendButton().getAttribute('class'), /is-loading/)
    assert.equal(await field().inputValue(), '\u3000 line one\n  line two  ', 'the text stays until the send succeeded')
    await waitFor(async () => (await field().inputValue()) === '', 'the cleared field')
    assert.equal(await field().isDisabled(), false)
    await waitFor(focused, 'the focus back in the field')
    assert.deepEqual(await sentTexts(), ['line one\n  line two'])
  })

  it('sends once however fast Enter comes twice', async () => {
    await clearToasts()
    await field().fill('once')
    // Both presses reach the field before it has been redrawn as disabled.
    await field().evaluate((el) => {
      for (let i = 0; i < 2; i++) {
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13, bubbles: true, cancelable: true }))
      }
    })
    await field().press('Enter').catch(() => {})
    await waitFor(async () => (await field().inputValue()) === '', 'the cleared field')
    assert.deepEqual((await sentTexts()).filter((t) => t === 'once'), ['once'])
    // A second send would have been refused as a repeat, with a toast.
    assert.deepEqual(await toasts(page), [])
  })

  it('sends with Ctrl+Enter and Alt+Enter too', async () => {
    for (const [text, keys] of [['with ctrl', 'Control+Enter'], ['with alt', 'Alt+Enter']]) {
      await field().fill(text)
      await field().press(keys)
      await waitFor(async () => (await field().inputValue()) === '', `the field cleared after ${keys}`)
    }
    const sent = await sentTexts()
    assert.deepEqual(sent.slice(-2), ['with ctrl', 'with alt'])
  })

  it('keeps the text of a send the service refuses, usable and focused again', async () => {
    await clearToasts()
    const tooLong = 'x'.repeat(8001)
    await field().fill(tooLong)
    await sendButton().click()
    await waitFor(async () => (await toasts(page)).includes('消息不能超过8000个字符'), "the service's refusal")
    await waitFor(async () => !(await field().isDisabled()), 'the field enabled again')
    assert.equal(await field().inputValue(), tooLong)
    await waitFor(focused, 'the focus back in the field')
    assert.equal((await sentTexts()).includes(tooLong), false)
    assert.deepEqual(chat.pageErrors, [])
  })
})
