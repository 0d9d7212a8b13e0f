// What the chat journeys share: a reference service with fast replies, the headless client,
// Chromium allowed to use the clipboard, and a signed-in user on the client's page.
import { launchBrowser, startClient } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'
import { registerAccount, waitFor } from './support/frame_journey.mjs'

export { waitFor }

export const FAST_REPLIES = ['--reply-interval-ms', '2', '--reply-length', '300']

// Starts everything and signs `email` in through the bridge, as the sign-in dialog would.
// `viewport` is the page's size; `serviceFlags` go to corvo-server, `apiBase` (a proxy in
// front of the service) replaces its address for the client's HTTP requests.
export async function startChat({ email, password = 'chat-pass-1', serviceFlags = FAST_REPLIES, viewport, proxy } = {}) {
  const service = await startService(serviceFlags)
  const front = proxy ? await proxy(service) : null
  const clientArgs = front ? ['--api-base', front.base, '--ws-url', service.wsUrl] : service.clientArgs
  const client = await startClient(['--headless', ...clientArgs])
  const browser = await launchBrowser()
  const context = await browser.newContext({ viewport: viewport ?? { width: 1000, height: 700 } })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: client.origin })
  const page = await context.newPage()
  page.setDefaultTimeout(15000)
  const pageErrors = []
  page.on('pageerror', (e) => pageErrors.push(e.message))
  await page.goto(client.url)
  const account = await registerAccount(service, email, password)
  await page.waitForFunction(() => window.__corvo !== undefined)
  await page.evaluate(([e, p]) => window.__corvo.invoke('session|login', { email: e, password: p }), [email, password])
  await page.locator('.username[data-state="user"]').waitFor()
  await page.locator('.chat-list .main-container > .el-loading-mask').waitFor({ state: 'hidden' })
  const api = async (path, init = {}) => {
    const answer = await fetch(service.base + path, {
      ...init,
      headers: { authorization: `Bearer ${account.token}`, 'content-type': 'application/json', ...(init.headers ?? {}) },
    })
    return (await answer.json()).data
  }
  return {
    service,
    front,
    client,
    browser,
    context,
    page,
    pageErrors,
    // The service's own view of the account, with a session of its own.
    api,
    async stop() {
      await browser.close()
      await client.stop()
      client.remove()
      await front?.stop()
      await service.stop()
    },
  }
}

// The texts of the toasts on screen.
export function toasts(page) {
  return page.locator('.el-message').allInnerTexts()
}

// Resolves once the open topic's last reply has stopped growing on the service, with its text.
export async function finishedReply(api) {
  let previous = null
  return waitFor(
    async () => {
      const [topic] = (await api('/chat/topic')) ?? []
      const messages = topic ? await api(`/chat/${topic.id}/message`) : []
      const last = messages[messages.length - 1]
      const now = last?.role === 'assistant' ? last.message : null
      const ended = now && now === previous
      previous = now
      if (!ended) await new Promise((r) => setTimeout(r, 250))
      return ended ? now : null
    },
    'the whole reply',
    60000,
  )
}
