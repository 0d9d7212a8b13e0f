// The root layout as the mirrors drive it: which content the main area shows, how the side
// panel and shade follow the two flags, the badge's three states and the server page's states.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, type App as VueApp } from 'vue'
import App from './App.vue'
import { router } from './router'
import { chat, frame, session } from './bridge/mirrors'
import { FakeHost } from './bridge/fake_host'
import { stopFlags } from './frame/flags'

// The chat views and dialogs are other views' business; here they only mark where they stand.
function marker(name: string) {
  return { default: defineComponent({ render: () => h('div', { 'data-view': name }) }) }
}
vi.mock('./chat/ChatList.vue', () => marker('ChatList'))
vi.mock('./chat/MessagePanel.vue', () => marker('MessagePanel'))
vi.mock('./chat/ChatInput.vue', () => marker('ChatInput'))
vi.mock('./session/LoginDialog.vue', () => marker('LoginDialog'))
vi.mock('./session/SettingDialog.vue', () => marker('SettingDialog'))
// happy-dom's DOM defeats the sanitizer (it mangles the markup); the journeys in Chromium check
// what the sanitizer keeps and drops.
vi.mock('./pages/page_markup', async (original) => ({
  ...(await original<typeof import('./pages/page_markup')>()),
  cleanPageMarkup: (html: string) => html,
}))

let host: FakeHost
let app: VueApp | null = null
let el: HTMLElement

async function settle() {
  for (let i = 0; i < 6; i++) {
    await new Promise((r) => setTimeout(r, 0))
    await nextTick()
  }
}

async function mount(ready: Record<string, unknown> = {}) {
  host.answers.set('frame|ready', () => ready)
  el = document.createElement('div')
  document.body.appendChild(el)
  app = createApp(App)
  app.use(router)
  app.mount(el)
  await router.isReady()
  await settle()
}

const $ = (sel: string) => el.querySelector(sel)

beforeEach(() => {
  host = new FakeHost().install()
  host.answers.set('api|getPage', () => ({ code: 200, data: '<h1 class="hi">你好</h1>' }))
  Object.assign(session, { userInfo: null, token: null, logging: false })
  Object.assign(chat, { messageList: null, messageListLoading: false })
  Object.assign(frame, { isNarrow: false, asideOpen: true })
})

afterEach(() => {
  app?.unmount()
  app = null
  el.remove()
  stopFlags()
  delete window.__corvo
})

describe('main area', () => {
  it('shows the welcome page while no topic is open, and the message panel otherwise', async () => {
    await mount()
    expect($('.welcome .custom-page h1.hi')?.textContent).toBe('你好')
    expect(host.callsOf('api|getPage')).toEqual([{ key: 'chat-welcome-desktop-test' }])
    expect($('[data-view=ChatInput]')).not.toBeNull()

    chat.messageListLoading = true
    await settle()
    expect($('.message [data-view=MessagePanel]')).not.toBeNull()
    expect($('.welcome')).toBeNull()

    chat.messageListLoading = false
    chat.messageList = []
    await settle()
    expect($('[data-view=MessagePanel]')).not.toBeNull()

    // Coming back to the welcome page fetches it anew.
    chat.messageList = null
    await settle()
    expect($('.welcome')).not.toBeNull()
    expect(host.callsOf('api|getPage')).toHaveLength(2)
  })

  it('takes the first state from frame|ready', async () => {
    await mount({ chat: { messageList: [] }, session: { userInfo: { name: '阿青' } } })
    expect(host.callsOf('frame|ready')).toHaveLength(1)
    expect($('[data-view=MessagePanel]')).not.toBeNull()
    expect($('.username')?.textContent).toBe('阿青')
  })
})

describe('side panel and header', () => {
  it.each([
    // isNarrow, asideOpen, panel, drawer, shade, toggle icon
    [false, true, true, false, false, null],
    [true, false, false, false, false, 'Expand'],
    [true, true, true, true, true, 'Fold'],
  ])('narrow %s, open %s', async (narrow, open, panel, drawer, shade, icon) => {
    await mount()
    frame.isNarrow = narrow
    frame.asideOpen = open
    await settle()
    expect(!!$('.aside')).toBe(panel)
    expect(!!$('.aside-mobile')).toBe(drawer)
    expect(!!$('.aside-shadow')).toBe(shade)
    expect($('.aside-switch [data-icon]')?.getAttribute('data-icon') ?? null).toBe(icon)
    expect(!!$('.aside-switch svg')).toBe(icon !== null)
  })

  it('asks the core to close the drawer on a shade click and to flip it on the toggle', async () => {
    await mount()
    frame.isNarrow = true
    frame.asideOpen = true
    await settle()
    ;($('.aside-shadow') as HTMLElement).click()
    ;($('.aside-switch .el-icon') as HTMLElement).click()
    expect(host.callsOf('frame|setAsideOpen')).toEqual([{ value: false }, { value: false }])
    frame.asideOpen = false
    await settle()
    ;($('.aside-switch .el-icon') as HTMLElement).click()
    expect(host.callsOf('frame|setAsideOpen').at(-1)).toEqual({ value: true })
  })

  it('makes the header alone the drag region and sends the window buttons', async () => {
    await mount()
    expect(el.querySelectorAll('[data-drag-region]')).toHaveLength(1)
    expect($('header.header')?.hasAttribute('data-drag-region')).toBe(true)
    expect($('.header-title')?.textContent).toBe('CorvoAI（测试版）')
    ;($('.titlebar-minimize') as HTMLElement).click()
    ;($('.titlebar-close') as HTMLElement).click()
    expect(host.calls.filter((c) => c.cmd.startsWith('plugin:window|'))).toEqual([
      { cmd: 'plugin:window|minimize', args: { label: 'main' } },
      { cmd: 'plugin:window|close', args: { label: 'main' } },
    ])
  })
})

describe('user badge', () => {
  it('shows the sign-in button, then the dots, then the name with the gear', async () => {
    await mount()
    expect($('.username button')?.textContent).toBe('登录 / 注册')
    expect($('.setting')).toBeNull()

    session.logging = true
    await settle()
    expect($('.username .logging')?.textContent).toBe('登录中...\n..\n.')
    expect($('.username .dot')).not.toBeNull()

    // The name wins over a check under way.
    session.userInfo = { name: '阿青' }
    await settle()
    expect($('.username')?.textContent).toBe('阿青')
    expect($('.setting')).not.toBeNull()
    expect($('.logo')?.getAttribute('alt')).toBe('User Avatar')
  })

  it('opens the dialogs through the router', async () => {
    await mount()
    ;($('.username button') as HTMLElement).click()
    await settle()
    expect(router.currentRoute.value.path).toBe('/login')
    expect($('[data-view=LoginDialog]')).not.toBeNull()

    session.userInfo = { name: '阿青' }
    await settle()
    ;($('.setting') as HTMLElement).click()
    await settle()
    expect(router.currentRoute.value.path).toBe('/setting')
    expect($('[data-view=SettingDialog]')).not.toBeNull()
    expect($('[data-view=LoginDialog]')).toBeNull()
    await router.push('/')
  })
})

describe('server page', () => {
  it('shows the failure panel on a failed or empty answer and reloads from it', async () => {
    const answers: Array<() => unknown> = [
      () => {
        throw { code: 500, message: '页面不存在' }
      },
      () => ({ code: 200, data: '' }),
      () => ({ code: 200, data: '<p class="back">回来了</p>' }),
    ]
    host.answers.set('api|getPage', () => answers.shift()!())
    await mount()
    for (const round of [1, 2]) {
      expect($('.custom-page .el-result__title')?.textContent, `round ${round}`).toBe('加载失败')
      expect($('.custom-page .el-result__subtitle')?.textContent).toBe('页面加载失败，如需帮助，请联系管理员')
      ;($('.custom-page .el-result button') as HTMLElement).click()
      await settle()
    }
    expect($('.custom-page .el-result')).toBeNull()
    expect($('.custom-page p.back')?.textContent).toBe('回来了')
    expect(host.callsOf('api|getPage')).toHaveLength(3)
  })

  it('shows only the overlay while the request is under way', async () => {
    host.answers.set('api|getPage', () => new Promise(() => {}))
    await mount()
    expect($('.custom-page .el-loading-mask')).not.toBeNull()
    expect($('.custom-page .page-content')).toBeNull()
    expect($('.custom-page .el-result')).toBeNull()
  })

  it('hands a new-window web link to the system once', async () => {
    host.answers.set('api|getPage', () => ({
      code: 200,
      data: '<a id="out" href="https://example.com/help" target="_blank"><b>帮助</b></a>',
    }))
    const bodyClicks: Event[] = []
    const onBody = (e: Event) => bodyClicks.push(e)
    document.body.addEventListener('click', onBody)
    await mount()
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    // Dispatched on the link itself: happy-dom runs a link's default action mid-way through the
    // bubbling otherwise.
    $('#out')!.dispatchEvent(click)
    document.body.removeEventListener('click', onBody)
    expect(click.defaultPrevented).toBe(true)
    expect(host.callsOf('plugin:shell|open')).toEqual([{ url: "https://example.com/help" }])
    // The host's own link handler listens on the body; it must not see the click too.
    expect(bodyClicks).toHaveLength(0)
  })
})
