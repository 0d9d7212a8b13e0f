// The placeholder root view must say whether the host answered frame|ready, and why not.
import { afterEach, describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import App from './App.vue'
import type { HostBridge } from './bridge'

async function mountWith(invoke: HostBridge['invoke']): Promise<HTMLElement> {
  window.__corvo = { invoke, listen: () => () => {}, emit: () => {} }
  const el = document.createElement('div')
  createApp(App).mount(el)
  for (let i = 0; i < 5; i++) await nextTick()
  return el
}

afterEach(() => {
  delete window.__corvo
})

describe('App', () => {
  it('shows that frame|ready answered', async () => {
    const calls: string[] = []
    const el = await mountWith(async (cmd) => {
      calls.push(cmd)
      return { session: {}, chat: {}, frame: {} }
    })
    expect(calls).toEqual(['frame|ready'])
    expect(el.querySelector('[data-status]')?.getAttribute('data-status')).toBe('ready')
    expect(el.textContent).toContain('已连接')
  })

  it('shows the error text when frame|ready fails', async () => {
    const el = await mountWith(() => Promise.reject('command frame|ready not found'))
    expect(el.querySelector('[data-status]')?.getAttribute('data-status')).toBe('failed')
    expect(el.textContent).toContain('command frame|ready not found')
  })

  it('stays waiting while the host has not answered', async () => {
    const el = await mountWith(() => new Promise(() => {}))
    expect(el.querySelector('[data-status]')?.getAttribute('data-status')).toBe('waiting')
  })
})
