// The page's end of the bridge as the host installs it (window.__corvo) before any UI script.

export type Unlisten = () => void

export interface HostBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>
  listen(event: string, fn: (payload: unknown) => void): Unlisten
  emit(event: string, payload?: unknown): void
}

declare global {
  interface Window {
    __corvo?: HostBridge
  }
}
