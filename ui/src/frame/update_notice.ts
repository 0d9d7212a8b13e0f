// Asks once whether a newer version is published and, if so, points the user at the homepage.
import { ElNotification } from 'element-plus'
import 'element-plus/es/components/notification/style/css'
import { invoke } from '../bridge'
import { frame } from '../bridge/mirrors'
import { checkUpdate, type UpdateResult } from '../bridge/update'

// The installation's homepage is a host setting; this is its build default, used while the
// core does not publish the configured address to the page.
export const DEFAULT_HOMEPAGE = 'https://corvolab.com'

export function homepageFrom(result: UpdateResult): string {
  const fromEvent = result.shouldUpdate ? result.manifest.homepage : undefined
  if (typeof fromEvent === 'string' && fromEvent) return fromEvent
  if (typeof frame.homepage === 'string' && frame.homepage) return frame.homepage
  return DEFAULT_HOMEPAGE
}

export function showUpdateNotice(homepage: string): void {
  ElNotification({
    icon: 'UploadFilled',
    title: '发现新版本',
    message: '检测到新版本，请及时更新，点击前往主页更新',
    duration: 0,
    offset: 40,
    // The notice stays: every click opens the homepage again.
    onClick: () => {
      invoke('plugin:shell|open', { url: homepage }).catch((err) => console.warn('open homepage failed', err))
    },
  })
}

// A failed check shows nothing and is not retried.
export async function runUpdateNotice(check: () => Promise<UpdateResult> = checkUpdate): Promise<void> {
  let result: UpdateResult
  try {
    result = await check()
  } catch (err) {
    console.warn('update check failed', err)
    return
  }
  if (result.shouldUpdate) showUpdateNotice(homepageFrom(result))
}
