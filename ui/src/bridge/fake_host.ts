// A stand-in host for view tests: records commands and emitted events, answers commands from a
// table, and delivers events to the page's listeners on demand.
import type { HostBridge } from './types'

export interface Call {
  cmd: string
  args: Record<string, unknown>
}

export type Answer = (args: Record<string, unknown>) => unknown

export class FakeHost implements HostBridge {
  calls: Call[] = []
  emitted: { event: string; payload: unknown }[] = []
  answers = new Map<string, Answer>()
  private listeners = new Map<string, Set<(payload: unknown) => void>>()

  invoke(cmd: string, args: unknown = {}): Promise<unknown> {
    const a = (args ?? {}) as Record<string, unknown>
    this.calls.push({ cmd, args: a })
    const answer = this.answers.get(cmd)
    if (!answer) return Promise.resolve(null)
    try {
      return Promise.resolve(answer(a))
    } catch (err) {
      return Promise.reject(err)
    }
  }

  listen(event: string, fn: (payload: unknown) => void): () => void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set())
    this.listeners.get(event)!.add(fn)
    return () => this.listeners.get(event)?.delete(fn)
  }

  emit(event: string, payload: unknown = null): void {
    this.emitted.push({ event, payload })
  }

  deliver(event: string, payload: unknown): void {
    for (const fn of [...(this.listeners.get(event) ?? [])]) fn(payload)
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args)
  }

  install(): this {
    window.__corvo = this
    return this
  }
}
