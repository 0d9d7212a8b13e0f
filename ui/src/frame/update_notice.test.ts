// The update notice: shown only for a newer version, stays open when clicked, and sends the
// user to the homepage on every click.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { ElNotification } from 'element-plus'
import { DEFAULT_HOMEPAGE, homepageFrom, runUpdateNotice } from './update_notice'
import { frame } from '../bridge/mirrors'
import { FakeHost } from '../bridge/fake_host'
import type { UpdateResult } from '../bridge/update'

let host: FakeHost
const newer: UpdateResult = { shouldUpdate: true, manifest: { version: '0.0.10', date: null, body: '' } }

async function settle() {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0))
    await nextTick()
  }
}

const notices = () => [...document.querySelectorAll('.el-notification')]

beforeEach(() => {
  host = new FakeHost().install()
  delete frame.homepage
})

afterEach(async () => {
  ElNotification.closeAll()
  await settle()
  for (const n of notices()) n.parentElement?.remove()
  delete window.__corvo
})

describe('runUpdateNotice', () => {
  it('shows the notice for a newer version; each click opens the homepage and it stays', async () => {
    await runUpdateNotice(async () => newer)
    await settle()
    expect(notices()).toHaveLength(1)
    const notice = notices()[0] as HTMLElement
    expect(notice.querySelector('.el-notification__title')?.textContent).toBe('发现新版本')
    expect(notice.querySelector('.el-notification__content')?.textContent).toBe('检测到新版本，请及时更新，点击前往主页更新')
    expect(notice.className).not.toMatch(/el-notification--|is-(error|success|warning|info)/)
    // 40 px of its own offset on top of the kit's 16 px.
    expect(notice.style.top).toBe('56px')
    notice.click()
    notice.click()
    await settle()
    expect(host.callsOf('plugin:shell|open')).toEqual([{ url: DEFAULT_HOMEPAGE }, { url: DEFAULT_HOMEPAGE }])
    expect(notices()).toHaveLength(1)
  })

  it.each([
    ['the version is current', async () => ({ shouldUpdate: false }) as UpdateResult],
    ['the check fails', () => Promise.reject('Could not fetch a valid release JSON from the remote')],
  ])('shows nothing when %s', async (_name, check) => {
    await runUpdateNotice(check)
    await settle()
    expect(notices()).toHaveLength(0)
  })
})

describe('homepageFrom', () => {
  it('prefers the address the core publishes over the build default', () => {
    expect(homepageFrom(newer)).toBe(DEFAULT_HOMEPAGE)
    frame.homepage = 'https://home.example/'
    expect(homepageFrom(newer)).toBe('https://home.example/')
    const withAddress: UpdateResult = { shouldUpdate: true, manifest: { ...newer.manifest, homepage: 'https://event.example/' } }
    expect(homepageFrom(withAddress)).toBe('https://event.example/')
  })
})
