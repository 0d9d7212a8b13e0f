// The mirrors follow the core: the whole state from frame|ready, then field changes and reply
// fragments from the state events, in the order they arrive.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { applyChange, chat, frame, session, startMirrors, stopMirrors } from './mirrors'
import { FakeHost } from './fake_host'

let host: FakeHost

beforeEach(() => {
  host = new FakeHost().install()
  Object.assign(session, { userInfo: null, token: null, logging: false })
  Object.assign(chat, { messageList: null, messageListLoading: false, topicList: [] })
})

afterEach(() => {
  stopMirrors()
  delete window.__corvo
})

describe('applyChange', () => {
  it.each([
    ['sets several fields at once', { a: 1, b: 'x' }, { set: { b: 'y', c: null } }, { a: 1, b: 'y', c: null }],
    ['keeps fields the page does not know', { a: 1 }, { set: { extra: [1] } }, { a: 1, extra: [1] }],
    ['ignores an empty change', { a: 1 }, {}, { a: 1 }],
  ])('%s', (_name, before, change, after) => {
    const target = { ...before }
    applyChange(target, change)
    expect(target).toEqual(after)
  })

  it('appends a fragment to one message only', () => {
    const target = { messageList: [{ id: 1, role: 'user', message: 'q' }, { id: 2, role: 'assistant', message: '你' }] }
    applyChange(target, { append: { index: 1, text: '好' } })
    applyChange(target, { append: { index: 1, text: '！' } })
    expect(target.messageList.map((m) => m.message)).toEqual(['q', '你好！'])
  })

  it('drops a fragment for a message that is not there', () => {
    const none = { messageList: null }
    applyChange(none, { append: { index: 0, text: 'x' } })
    expect(none).toEqual({ messageList: null })
    const short = { messageList: [{ id: 1, role: 'assistant', message: 'a' }] }
    applyChange(short, { append: { index: 3, text: 'x' } })
    expect(short.messageList).toEqual([{ id: 1, role: 'assistant', message: 'a' }])
  })
})

describe('startMirrors', () => {
  it('takes the whole state from frame|ready and the changes after it', async () => {
    host.answers.set('frame|ready', () => ({
      session: { token: 't', logging: true },
      chat: { messageList: [{ id: 1, role: 'assistant', message: 'a' }] },
      frame: { isNarrow: true, asideOpen: false, route: { path: '/', query: {} } },
    }))
    await startMirrors()
    expect(session.logging).toBe(true)
    expect(frame.asideOpen).toBe(false)

    host.deliver('state://session', { set: { logging: false, userInfo: { name: '小明' } } })
    host.deliver('state://chat', { append: { index: 0, text: 'b' } })
    host.deliver('state://frame', { set: { asideOpen: true } })
    expect(session).toMatchObject({ token: 't', logging: false, userInfo: { name: '小明' } })
    expect(chat.messageList?.[0].message).toBe('ab')
    expect(frame.asideOpen).toBe(true)
  })

  it('stops following the core once stopped, and restarting does not double the listeners', async () => {
    await startMirrors()
    await startMirrors()
    expect(host.listenerCount('state://chat')).toBe(1)
    stopMirrors()
    host.deliver('state://session', { set: { token: 'late' } })
    expect(session.token).toBe(null)
  })

  it('passes a failing frame|ready on to the caller', async () => {
    host.answers.set('frame|ready', () => {
      throw 'command frame|ready not found'
    })
    await expect(startMirrors()).rejects.toBe('command frame|ready not found')
  })
})
