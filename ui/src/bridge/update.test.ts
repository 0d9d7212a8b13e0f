// The update question settles once, on the first answer that is an answer.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { checkUpdate } from './update'
import { FakeHost } from './fake_host'

let host: FakeHost

beforeEach(() => {
  host = new FakeHost().install()
})

afterEach(() => {
  delete window.__corvo
})

const available = { version: '0.0.10', date: null, body: '' }

describe('checkUpdate', () => {
  it('asks the host with app://update after listening for both answers', () => {
    void checkUpdate().catch(() => {})
    expect(host.emitted).toEqual([{ event: 'app://update', payload: null }])
    expect(host.listenerCount('app://update-available')).toBe(1)
    expect(host.listenerCount('app://update-status')).toBe(1)
  })

  it.each([
    ['a newer version', 'app://update-available', available, { shouldUpdate: true, manifest: available }],
    ['up to date', 'app://update-status', { status: 'UPTODATE', error: null }, { shouldUpdate: false }],
  ])('resolves on %s and stops listening', async (_name, event, payload, expected) => {
    const result = checkUpdate()
    host.deliver(event, payload)
    await expect(result).resolves.toEqual(expected)
    expect(host.listenerCount('app://update-available')).toBe(0)
    expect(host.listenerCount('app://update-status')).toBe(0)
  })

  it('fails with the error text of a failed check', async () => {
    const result = checkUpdate()
    host.deliver('app://update-status', { status: 'ERROR', error: 'Could not fetch a valid release JSON from the remote' })
    await expect(result).rejects.toBe('Could not fetch a valid release JSON from the remote')
    expect(host.listenerCount('app://update-status')).toBe(0)
  })

  it('passes over installing statuses and keeps the first answer', async () => {
    const result = checkUpdate()
    host.deliver('app://update-status', { status: 'PENDING', error: null })
    host.deliver('app://update-status', { status: 'DONE', error: null })
    host.deliver('app://update-available', available)
    host.deliver('app://update-status', { status: 'ERROR', error: 'late' })
    await expect(result).resolves.toEqual({ shouldUpdate: true, manifest: available })
  })
})
