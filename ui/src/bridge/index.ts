// Typed access to the host bridge. The bridge object is looked up on every call so that tests
// (and a page opened without a host) can provide or lack it at any time.
import type { HostBridge, Unlisten } from './types'

export type { HostBridge, Unlisten } from './types'
export { errorText } from './error_text'

export const BRIDGE_UNAVAILABLE = 'bridge unavailable: the page was not opened by the host'

function host(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__corvo
}

// Calls a host command; resolves with its answer, rejects with its error value unchanged.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = host()
  if (!bridge) return Promise.reject(BRIDGE_UNAVAILABLE)
  return bridge.invoke(cmd, args) as Promise<T>
}

export function listen<T = unknown>(event: string, fn: (payload: T) => void): Unlisten {
  const bridge = host()
  if (!bridge) return () => {}
  return bridge.listen(event, fn as (payload: unknown) => void)
}

export function emit(event: string, payload: unknown = null): void {
  host()?.emit(event, payload)
}
