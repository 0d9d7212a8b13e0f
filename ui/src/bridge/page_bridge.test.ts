// The typed client against the real page-side bridge script that the host injects, with a
// recording transport in place of the web view / WebSocket.
import { beforeAll, describe, expect, it } from 'vitest'
import pageBridge from '../../../src/platform/page/page_bridge.js?raw'
import { emit, invoke, listen } from '.'

const posted: unknown[] = []

function deliver(msg: unknown) {
  ;(window.__corvo as unknown as { __receive(text: string): void }).__receive(JSON.stringify(msg))
}

function lastPosted(): { id: number; cmd: string; args: unknown } {
  return posted[posted.length - 1] as { id: number; cmd: string; args: unknown }
}

beforeAll(() => {
  ;(window as unknown as { __corvoTransport: unknown }).__corvoTransport = {
    post(text: string) {
      posted.push(JSON.parse(text))
    },
  }
  new Function(pageBridge)()
  expect(window.__corvo).toBeDefined()
})

describe('commands over the page bridge', () => {
  it('sends the command with its arguments and resolves with the ok value', async () => {
    const answer = invoke<{ value: string }>('plugin:store|get', { path: '.user.dat', key: 'k' })
    const sent = lastPosted()
    expect(sent).toMatchObject({ cmd: 'plugin:store|get', args: { path: '.user.dat', key: 'k' } })
    deliver({ id: sent.id, ok: { value: 'v' } })
    await expect(answer).resolves.toEqual({ value: 'v' })
  })

  it('sends an empty object when a command has no arguments', () => {
    void invoke('frame|ready').catch(() => {})
    expect(lastPosted().args).toEqual({})
  })

  it.each([
    ['a host text', 'command frame|ready not found'],
    ['a service error object', { code: 401, message: '登录状态已过期' }],
  ])('rejects with the err value unchanged (%s)', async (_what, err) => {
    const answer = invoke('frame|ready')
    deliver({ id: lastPosted().id, err })
    await expect(answer).rejects.toEqual(err)
  })

  it('matches answers by id when they arrive out of order', async () => {
    const first = invoke<number>('a|one')
    const firstId = lastPosted().id
    const second = invoke<number>('a|two')
    const secondId = lastPosted().id
    expect(secondId).not.toBe(firstId)
    deliver({ id: secondId, ok: 2 })
    deliver({ id: firstId, ok: 1 })
    await expect(Promise.all([first, second])).resolves.toEqual([1, 2])
  })
})

describe('events over the page bridge', () => {
  it('delivers payloads to listeners of that name only, until unlistened', () => {
    const seen: unknown[] = []
    const off = listen('store://change', (p) => seen.push(p))
    listen('single-instance', () => seen.push('wrong listener'))
    deliver({ event: 'store://change', payload: { path: '.user.dat', key: 'a', value: 1 } })
    off()
    deliver({ event: 'store://change', payload: 'after unlisten' })
    expect(seen).toEqual([{ path: '.user.dat', key: 'a', value: 1 }])
  })

  it('posts page events with a null payload by default', () => {
    emit('app://update')
    expect(lastPosted()).toEqual({ event: 'app://update', payload: null })
  })
})
