// A page opened without the host (e.g. the Vite dev server) has no window.__corvo.
import { describe, expect, it } from 'vitest'
import { BRIDGE_UNAVAILABLE, invoke, listen } from '.'

describe('without a host bridge', () => {
  it('rejects commands with a clear text instead of throwing synchronously', async () => {
    expect(window.__corvo).toBeUndefined()
    await expect(invoke('frame|ready')).rejects.toBe(BRIDGE_UNAVAILABLE)
  })

  it('hands out an unlisten function that can be called', () => {
    const off = listen('store://change', () => {})
    expect(typeof off).toBe('function')
    off()
  })
})
