// The page's one question to the host's update check: is a newer version published?
import { emit, listen } from './index'

export interface UpdateAvailable {
  version: string
  date: string | null
  body: string
  [field: string]: unknown
}

export type UpdateResult = { shouldUpdate: true; manifest: UpdateAvailable } | { shouldUpdate: false }

interface UpdateStatus {
  status?: string
  error?: string | null
}

// Settles on the first answer the host sends: a newer version, up to date, or a failure.
// Statuses that belong to installing are not answers to this question and are passed over.
export function checkUpdate(): Promise<UpdateResult> {
  return new Promise((resolve, reject) => {
    let settled = false
    const finish = () => {
      settled = true
      offAvailable()
      offStatus()
    }
    const offAvailable = listen<UpdateAvailable>('app://update-available', (manifest) => {
      if (settled) return
      finish()
      resolve({ shouldUpdate: true, manifest })
    })
    const offStatus = listen<UpdateStatus>('app://update-status', (status) => {
      if (settled || !status) return
      if (status.error) {
        finish()
        reject(status.error)
      } else if (status.status === 'UPTODATE') {
        finish()
        resolve({ shouldUpdate: false })
      }
    })
    emit('app://update')
  })
}
