// The update notice against a manifest served by corvo-server: a newer version brings the
// notice, whose clicks hand the homepage to the system; the same version brings nothing.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launchBrowser, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'
import { openedAddresses, waitFor } from './support/frame_journey.mjs'

// The build default: the client does not yet hand the configured homepage to the page.
const HOMEPAGE = 'https://corvolab.com'

function manifest(version) {
  return JSON.stringify({
    version,
    notes: '修复若干问题',
    pub_date: '2024-05-01T08:00:00Z',
    url: 'https://download.example.com/corvo-chat.msi',
    signature: 'c2lnbmF0dXJl',
  })
}

describe('update notice', () => {
  let service
  let browser

  before(async () => {
    service = await startService()
    browser = await launchBrowser()
  })

  after(async () => {
    await browser?.close()
    await service?.stop()
  })

  // Opens the client with the service's manifest holding `version`.
  async function openWith(version) {
    writeFileSync(join(service.dataDir, 'update.json'), manifest(version))
    const client = await startClient([
      '--headless',
      ...service.clientArgs,
      '--update-url',
      service.base + '/desktop/update.json',
    ])
    const page = await (await browser.newContext({ viewport: { width: 1000, height: 700 } })).newPage()
    page.setDefaultTimeout(15000)
    await page.goto(client.url)
    await page.locator('.header-title').waitFor()
    return { client, page }
  }

  async function close({ client, page }) {
    await page.context().close()
    await client.stop()
    client.remove()
  }

  it('shows the notice for a newer version; clicks open the homepage and leave it open', async () => {
    const run = await openWith('v0.0.10')
    const { client, page } = run
    try {
      const notice = page.locator('.el-notification')
      await notice.waitFor()
      assert.equal(await notice.count(), 1)
      assert.equal(await notice.locator('.el-notification__title').innerText(), '发现新版本')
      assert.equal(await notice.locator('.el-notification__content').innerText(), '检测到新版本，请及时更新，点击前往主页更新')
      assert.equal(await notice.locator('.el-notification__icon svg').count(), 1, 'the UploadFilled icon is drawn')
      const place = await notice.evaluate((n) => {
        const r = n.getBoundingClientRect()
        return { top: r.top, right: window.innerWidth - r.right, cls: n.className }
      })
      assert.equal(place.top, 56)
      assert.equal(place.right, 16)
      assert.doesNotMatch(place.cls, /el-notification--|is-(error|success|warning|info)/)
      assert.equal(await notice.locator('.el-notification__closeBtn').count(), 1)

      await notice.locator('.el-notification__title').click()
      await notice.locator('.el-notification__content').click()
      await waitFor(() => openedAddresses(client).length >= 2, 'two homepage openings')
      assert.deepEqual(openedAddresses(client), [HOMEPAGE, HOMEPAGE])
      assert.equal(await notice.count(), 1, 'the notice stays after clicks')

      // It never closes by itself; its close button removes it without opening anything.
      await new Promise((r) => setTimeout(r, 4800))
      assert.equal(await notice.count(), 1)
      await notice.locator('.el-notification__closeBtn').click()
      await notice.waitFor({ state: 'detached' })
      assert.deepEqual(openedAddresses(client), [HOMEPAGE, HOMEPAGE])
    } finally {
      await close(run)
    }
  })

  it('shows nothing when the published version is the current one', async () => {
    const run = await openWith('0.0.9')
    const { page } = run
    try {
      // Ask the host the same question; once it has answered this one, the page's own
      // question (asked earlier, of the same manifest) has had its answer too.
      const status = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const off = window.__corvo.listen('app://update-status', (p) => {
              off()
              resolve(p)
            })
            window.__corvo.emit('app://update')
          }),
      )
      assert.deepEqual(status, { status: 'UPTODATE', error: null })
      await new Promise((r) => setTimeout(r, 300))
      assert.equal(await page.locator('.el-notification').count(), 0)
    } finally {
      await close(run)
    }
  })
})
