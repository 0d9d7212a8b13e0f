import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CODE_IDLE_LABEL, createCodeCountdown, type CodeType } from './code_countdown'

function harness(answer: () => Promise<unknown>) {
  const sent: [string, CodeType][] = []
  const toasts: string[] = []
  const countdown = createCodeCountdown({
    send: (email, type) => {
      sent.push([email, type])
      return answer()
    },
    warn: (t) => toasts.push('warning:' + t),
    info: (t) => toasts.push('info:' + t),
  })
  return { countdown, sent, toasts }
}

describe('verification-code countdown', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('counts from one less than the server value down to 1, then offers a new code', async () => {
    const { countdown, sent, toasts } = harness(() => Promise.resolve({ code: 200, data: 4 }))
    await countdown.request('a@b.c', 'register')
    expect(sent).toEqual([['a@b.c', 'register']])
    expect(toasts).toEqual(['info:验证码已发送'])
    const seen: (string | number)[] = [countdown.label.value]
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(1000)
      seen.push(countdown.label.value)
    }
    expect(seen).toEqual([CODE_IDLE_LABEL, 3, 2, 1, CODE_IDLE_LABEL, CODE_IDLE_LABEL])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('ignores requests while sending and while the numbers show, for either type', async () => {
    let release: ((v: unknown) => void) | undefined
    const { countdown, sent } = harness(() =>
      release === undefined ? new Promise((r) => (release = r)) : Promise.resolve({ data: 3 }),
    )
    const first = countdown.request('a@b.c', 'register')
    expect(countdown.sending.value).toBe(true)
    await countdown.request('a@b.c', 'reset')
    expect(sent.length).toBe(1)
    release!({ data: 3 })
    await first
    expect(countdown.sending.value).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(countdown.label.value).toBe(2)
    await countdown.request('a@b.c', 'reset')
    await vi.advanceTimersByTimeAsync(1000)
    expect(countdown.label.value).toBe(1)
    await countdown.request('a@b.c', 'register')
    expect(sent.length).toBe(1)
    await vi.advanceTimersByTimeAsync(1000)
    expect(countdown.label.value).toBe(CODE_IDLE_LABEL)
    await countdown.request('x@y.z', 'reset')
    expect(sent).toEqual([
      ['a@b.c', 'register'],
      ['x@y.z', 'reset'],
    ])
  })

  it('warns about an empty address and sends nothing', async () => {
    const { countdown, sent, toasts } = harness(() => Promise.resolve({ data: 60 }))
    await countdown.request('', 'register')
    expect(sent).toEqual([])
    expect(toasts).toEqual(['warning:邮箱不能为空'])
    expect(countdown.sending.value).toBe(false)
  })

  it('after a failure shows nothing, clears the busy flag and allows another try', async () => {
    let fail = true
    const { countdown, sent, toasts } = harness(() =>
      fail ? Promise.reject({ code: 500, message: 'busy' }) : Promise.resolve({ data: 2 }),
    )
    await countdown.request('a@b.c', 'reset')
    expect(toasts).toEqual([])
    expect(countdown.sending.value).toBe(false)
    expect(countdown.label.value).toBe(CODE_IDLE_LABEL)
    fail = false
    await countdown.request('a@b.c', 'reset')
    expect(sent.length).toBe(2)
    expect(toasts).toEqual(['info:验证码已发送'])
  })

  it('stop() ends a running countdown', async () => {
    const { countdown } = harness(() => Promise.resolve({ data: 60 }))
    await countdown.request('a@b.c', 'register')
    await vi.advanceTimersByTimeAsync(2000)
    expect(countdown.label.value).toBe(58)
    countdown.stop()
    expect(vi.getTimerCount()).toBe(0)
  })
})
