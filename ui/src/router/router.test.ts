// Navigation as views and the core use it: pushes, the way back from a dialog, what the core
// is told, and what it may ask for.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { backOrHome, push, router, startNavigation, stopNavigation } from '.'
import { FakeHost } from '../bridge/fake_host'

// The dialogs themselves are the session views' business; here they only need to exist.
vi.mock('../session/LoginDialog.vue', () => ({ default: defineComponent({ render: () => h('div', 'login') }) }))
vi.mock('../session/SettingDialog.vue', () => ({ default: defineComponent({ render: () => h('div', 'setting') }) }))

let host: FakeHost

beforeAll(async () => {
  host = new FakeHost().install()
  startNavigation()
  await router.push('/')
  await router.isReady()
})

afterAll(() => {
  stopNavigation()
  delete window.__corvo
})

beforeEach(async () => {
  await router.push('/')
  host.calls = []
})

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('push', () => {
  it('navigates and tells the core the new route with its query', async () => {
    await push('/setting', { default: 'about' })
    expect(router.currentRoute.value.name).toBe('setting')
    expect(host.callsOf('frame|route')).toEqual([{ path: '/setting', query: { default: 'about' } }])
  })

  it('ignores a push to the current location but not one with another query', async () => {
    await push('/login', { callback: '/setting' })
    const matched = router.currentRoute.value
    await push('/login', { callback: '/setting' })
    expect(router.currentRoute.value).toBe(matched)
    expect(host.callsOf('frame|route')).toHaveLength(1)

    await push('/login', { callback: '/' })
    expect(router.currentRoute.value.query).toEqual({ callback: '/' })
    expect(host.callsOf('frame|route')).toHaveLength(2)
  })

  it('keeps the layout on a path no route knows', async () => {
    await push('/nowhere')
    expect(router.currentRoute.value.path).toBe('/nowhere')
    expect(router.currentRoute.value.matched).toHaveLength(0)
  })
})

describe('backOrHome', () => {
  it.each([
    ['the callback when there is one', '/login', { callback: '/setting' }, '/setting'],
    ['home without a callback', '/setting', { default: 'account' }, '/'],
    ['home with an empty callback', '/login', { callback: '' }, '/'],
  ])('goes to %s', async (_name, from, query, expected) => {
    await push(from, query)
    await backOrHome()
    expect(router.currentRoute.value.path).toBe(expected)
    expect(router.currentRoute.value.query).toEqual({})
  })
})

describe('ui://navigate', () => {
  it('is obeyed with its query', async () => {
    host.deliver('ui://navigate', { path: '/login', query: { callback: '/setting' } })
    for (let i = 0; i < 20 && router.currentRoute.value.path !== '/login'; i++) await flush()
    expect(router.currentRoute.value.path).toBe('/login')
    expect(router.currentRoute.value.query).toEqual({ callback: '/setting' })
  })

  it('is ignored without a path', async () => {
    host.deliver('ui://navigate', { query: { a: 'b' } })
    host.deliver('ui://navigate', null)
    await flush()
    expect(router.currentRoute.value.path).toBe('/')
  })
})
