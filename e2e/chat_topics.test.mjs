// The topic list and the new-topic dialog in Chromium against corvo-chat --headless and the
// reference service: creating topics with and without a role, the role tiles, deleting the
// open topic and another one, and the tiles on narrow windows.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { startDelayingProxy } from './support/frame_journey.mjs'
import { startChat, toasts, waitFor } from './chat_setup.mjs'

// Long enough to see the roles being fetched on every opening.
const ROLES_DELAY_MS = 700

describe('topic list and new-topic dialog', () => {
  let chat
  let page
  let roles

  const dialog = () => page.locator('.new-topic-container')
  const tiles = () => dialog().locator('.role-item:not(.hidden)')
  const nameField = () => dialog().locator('.name-input input')
  const rolesMask = () => dialog().locator('.role-panel > .el-loading-mask')
  const rows = () => page.locator('.chat-list .topic-box')
  const rowNames = () => rows().allInnerTexts().then((t) => t.map((s) => s.trim()))

  // The client refuses a POST to the same path within a second of the last one as a double
  // click, whatever the query: topics are created at least that far apart.
  let lastCreation = 0
  async function submitCreation() {
    const wait = lastCreation + 1100 - Date.now()
    if (wait > 0) await new Promise((r) => setTimeout(r, wait))
    lastCreation = Date.now()
    await dialog().locator('.submit-button').click()
  }

  async function openDialog() {
    await page.locator('.new-topic').click()
    await dialog().waitFor()
  }

  async function closeDialog() {
    await dialog().locator('.el-dialog__headerbtn').click()
    await dialog().waitFor({ state: 'hidden' })
  }

  before(async () => {
    chat = await startChat({
      email: 'topics@example.com',
      proxy: (service) => startDelayingProxy(service.base, ['/chat/roles'], ROLES_DELAY_MS),
    })
    page = chat.page
    roles = await chat.api('/chat/roles')
    assert.ok(roles.length >= 3, 'the service offers a few roles')
  })

  after(async () => {
    await chat?.stop()
  })

  it('starts with an empty list and the welcome page', async () => {
    assert.equal(await page.locator('.chat-list .el-empty__description').innerText(), '会话为空')
    assert.equal(await rows().count(), 0)
    assert.equal(await page.locator('.welcome').count(), 1)
    const button = page.locator('.new-topic')
    assert.equal(await button.innerText(), '新建会话')
    assert.equal(await button.evaluate((b) => getComputedStyle(b).color), 'rgb(98, 106, 239)')
  })

  it('fetches the roles on opening, picks, moves and drops a role choice', async () => {
    await openDialog()
    assert.equal(await dialog().locator('.el-dialog__title').innerText(), '新建会话')
    // The fetch is under way: the panel is covered and nothing is listed yet.
    await rolesMask().waitFor({ state: 'visible' })
    assert.equal(await tiles().count(), 0)
    await rolesMask().waitFor({ state: 'hidden' })
    assert.deepEqual(await tiles().allInnerTexts(), roles.map((r) => r.name))
    assert.equal(await dialog().locator('.role-item.hidden').count(), 3)
    assert.equal(await nameField().inputValue(), '新会话')
    assert.equal(await nameField().getAttribute('placeholder'), '请输入会话名称')
    assert.equal(await dialog().locator('.el-divider__text').innerText(), '角色')
    const tile = await tiles().first().boundingBox()
    assert.deepEqual([tile.width, tile.height], [200, 60])

    await nameField().fill('我的名字')
    await tiles().nth(0).click()
    assert.equal(await nameField().inputValue(), roles[0].name, 'picking a role replaces the typed name')
    assert.deepEqual(await dialog().locator('.role-item.active').allInnerTexts(), [roles[0].name])
    await tiles().nth(1).click()
    assert.equal(await nameField().inputValue(), roles[1].name, 'another role moves the choice')
    assert.deepEqual(await dialog().locator('.role-item.active').allInnerTexts(), [roles[1].name])
    await tiles().nth(1).click()
    assert.equal(await dialog().locator('.role-item.active').count(), 0, 'the same tile again drops the choice')
    assert.equal(await nameField().inputValue(), roles[1].name, '... and keeps the name')
  })

  it('opens again with the default form, the old roles shown while they are fetched anew', async () => {
    await tiles().nth(2).click()
    await closeDialog()
    await openDialog()
    await rolesMask().waitFor({ state: 'visible' })
    assert.deepEqual(await tiles().allInnerTexts(), roles.map((r) => r.name), 'the previous roles under the overlay')
    assert.equal(await nameField().inputValue(), '新会话')
    assert.equal(await dialog().locator('.role-item.active').count(), 0)
    await rolesMask().waitFor({ state: 'hidden' })
  })

  it('creates a topic with a role, opens it and closes the dialog', async () => {
    await tiles().nth(2).click()
    await submitCreation()
    await dialog().waitFor({ state: 'hidden' })
    await waitFor(async () => (await rowNames()).includes(roles[2].name), 'the new topic in the list')
    const [stored] = await chat.api('/chat/topic')
    assert.equal(stored.name, roles[2].name)
    assert.equal(stored.roleId, roles[2].id)
    assert.equal(await page.locator('.topic-box.active').innerText().then((t) => t.trim()), roles[2].name)
    // An open topic without messages.
    assert.equal(await page.locator('.message-panel .el-empty__description').innerText(), '消息为空')
    assert.equal(await page.locator('.welcome').count(), 0)
  })

  it('creates a topic without a role under the typed name', async () => {
    await openDialog()
    await nameField().fill('没有角色的会话')
    await submitCreation()
    await dialog().waitFor({ state: 'hidden' })
    await waitFor(async () => (await rowNames())[0] === '没有角色的会话', 'the second topic first in the list')
    const [stored] = await chat.api('/chat/topic')
    assert.equal(stored.name, '没有角色的会话')
    assert.equal(stored.roleId, null)
    assert.equal(await page.locator('.topic-box.active').innerText().then((t) => t.trim()), '没有角色的会话')
  })

  it('moves the highlight to a clicked row', async () => {
    await rows().filter({ hasText: roles[2].name }).click()
    await waitFor(
      async () => (await page.locator('.topic-box.active').innerText()).trim() === roles[2].name,
      'the clicked row highlighted',
    )
    assert.equal(await page.locator('.topic-box.active').count(), 1)
  })

  it('deletes a topic that is not open, ending on the welcome page', async () => {
    await rows().filter({ hasText: '没有角色的会话' }).locator('.del').click()
    await waitFor(async () => (await toasts(page)).includes('删除成功'), 'the success toast')
    await waitFor(async () => (await rowNames()).join() === roles[2].name, 'the list without the deleted topic')
    await page.locator('.welcome').waitFor()
    assert.equal(await page.locator('.topic-box.active').count(), 0)
    assert.deepEqual((await chat.api('/chat/topic')).map((t) => t.name), [roles[2].name])
  })

  it('deletes the open topic, ending with an empty list and the welcome page', async () => {
    await rows().first().click()
    await page.locator('.message-panel').waitFor()
    await rows().first().locator('.del').click()
    await page.locator('.chat-list .el-empty').waitFor()
    await page.locator('.welcome').waitFor()
    assert.equal(await rows().count(), 0)
    assert.deepEqual(await chat.api('/chat/topic'), [])
  })

  it('shrinks the role tiles on narrow windows', async () => {
    const cases = [
      { width: 460, tile: [130, 60], avatar: 50, font: '10px' },
      { width: 400, tile: [120, 40], avatar: 30, font: '10px' },
      { width: 461, tile: [200, 60], avatar: 50, font: '15px' },
    ]
    const toggle = page.locator('.aside-switch [data-icon]')
    await page.setViewportSize({ width: cases[0].width, height: 700 })
    // A window turning narrow closes the side panel; it opens again as a drawer.
    await waitFor(async () => (await toggle.count()) === 1 && (await toggle.getAttribute('data-icon')) === 'Expand', 'the closed drawer')
    await toggle.click()
    await page.locator('.aside-mobile').waitFor()
    for (const c of cases) {
      await page.setViewportSize({ width: c.width, height: 700 })
      await openDialog()
      await rolesMask().waitFor({ state: 'hidden' })
      const tile = await tiles().first().boundingBox()
      const avatar = await tiles().first().locator('.role-avatar').boundingBox()
      assert.deepEqual([tile.width, tile.height], c.tile, `tile at ${c.width} px`)
      assert.deepEqual([avatar.width, avatar.height], [c.avatar, c.avatar], `avatar at ${c.width} px`)
      assert.equal(await tiles().first().evaluate((t) => getComputedStyle(t).fontSize), c.font)
      const box = await dialog().boundingBox()
      assert.equal(Math.round(box.width), Math.min(800, Math.round(c.width * 0.9)))
      await closeDialog()
    }
    assert.deepEqual(chat.pageErrors, [])
  })
})
