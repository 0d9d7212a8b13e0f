// Highlighted code by language and content, shared by every view in the window, and the
// queue that feeds the highlighting worker one block at a time.
import { cacheKey, escapeHtml, highlightCode, type Highlighter } from './highlight'
import type { HighlightAnswer, HighlightRequest } from './highlight.worker'

export interface HighlightBackend {
  // Where highlighting runs; a worker that fails to start turns into 'main thread'.
  readonly where: 'worker' | 'main thread'
  post(request: HighlightRequest): void
  // Set by the service; called once for every posted request.
  onAnswer: (answer: HighlightAnswer) => void
}

export interface HighlightClient {
  // A block this client asked for has been highlighted.
  highlighted(): void
}

interface Wanted {
  code: string
  lang: string
  clients: Set<HighlightClient>
  since: number
  renderings: number
}

// A block still growing changes with every rendering, and highlighting each of its versions
// (automatic detection of a few kilobytes takes a tenth of a second or more) would only
// compete with the window for the processor. A block is worth highlighting once a second
// rendering still shows it unchanged, or once it has stayed unchanged this long.
const SETTLE_MS = 80

export class HighlightService {
  private readonly cache = new Map<string, string>()
  private readonly wanted = new Map<string, Wanted>()
  private inFlight: string | null = null
  private timer: ReturnType<typeof setTimeout> | null = null

  constructor(
    private readonly backend: HighlightBackend,
    private readonly capacity = 500,
  ) {
    backend.onAnswer = (answer) => this.answer(answer)
  }

  // Looks `code` up; a miss is remembered in `misses` for the following want().
  highlighter(misses: Map<string, HighlightRequest>): Highlighter {
    return (code, lang) => {
      const key = cacheKey(code, lang)
      const html = this.cache.get(key)
      if (html === undefined) {
        misses.set(key, { key, code, lang })
        return undefined
      }
      // Most recently used last, so eviction drops the oldest.
      this.cache.delete(key)
      this.cache.set(key, html)
      return html
    }
  }

  // What `client` missed in its latest rendering replaces what it missed before: versions
  // of a block that has grown since are no longer worth highlighting.
  want(client: HighlightClient, misses: ReadonlyMap<string, HighlightRequest>): void {
    for (const [key, entry] of this.wanted) {
      if (misses.has(key)) continue
      entry.clients.delete(client)
      if (entry.clients.size === 0) this.wanted.delete(key)
    }
    const now = performance.now()
    for (const [key, request] of misses) {
      const entry = this.wanted.get(key)
      if (entry) {
        if (!entry.clients.has(client)) entry.clients.add(client)
        else entry.renderings++
      } else {
        const fresh = { code: request.code, lang: request.lang, clients: new Set([client]), since: now, renderings: 1 }
        this.wanted.set(key, fresh)
      }
    }
    this.pump()
  }

  release(client: HighlightClient): void {
    this.want(client, new Map())
  }

  get pending(): number {
    return this.wanted.size
  }

  get where(): HighlightBackend['where'] {
    return this.backend.where
  }

  private pump(): void {
    if (this.inFlight !== null) return
    const now = performance.now()
    let due = Infinity
    for (const [key, entry] of this.wanted) {
      if (entry.renderings >= 2 || now - entry.since >= SETTLE_MS) {
        this.inFlight = key
        this.backend.post({ key, code: entry.code, lang: entry.lang })
        return
      }
      due = Math.min(due, entry.since + SETTLE_MS)
    }
    if (due === Infinity || this.timer !== null) return
    this.timer = setTimeout(() => {
      this.timer = null
      this.pump()
    }, due - now)
  }

  private answer({ key, html }: HighlightAnswer): void {
    if (this.inFlight === key) this.inFlight = null
    this.cache.set(key, html)
    while (this.cache.size > this.capacity) {
      const oldest = this.cache.keys().next()
      if (oldest.done) break
      this.cache.delete(oldest.value)
    }
    const entry = this.wanted.get(key)
    this.wanted.delete(key)
    this.pump()
    if (entry) for (const client of entry.clients) client.highlighted()
  }
}

// Highlighting on this thread, one block per task, with highlight.js loaded on first use.
// Only for places without module workers.
export function mainThreadBackend(): HighlightBackend {
  let loaded: Promise<typeof import('highlight.js').default> | null = null
  const backend: HighlightBackend = {
    where: 'main thread',
    onAnswer: () => {},
    post(request) {
      loaded ??= import('highlight.js').then((m) => m.default)
      loaded.then(
        (hljs) => setTimeout(() => backend.onAnswer({ key: request.key, html: highlightCode(hljs, request.code, request.lang) })),
        () => backend.onAnswer({ key: request.key, html: escapeHtml(request.code) }),
      )
    },
  }
  return backend
}

export function workerBackend(): HighlightBackend | null {
  if (typeof Worker === 'undefined') return null
  let worker: Worker
  try {
    worker = new Worker(new URL('./highlight.worker.ts', import.meta.url), { type: 'module' })
  } catch {
    return null
  }
  let fallback: HighlightBackend | null = null
  let last: HighlightRequest | null = null
  const backend = {
    where: 'worker' as HighlightBackend['where'],
    onAnswer: (_answer: HighlightAnswer) => {},
    post(request: HighlightRequest) {
      last = request
      if (fallback) fallback.post(request)
      else worker.postMessage(request)
    },
  }
  worker.onmessage = (event: MessageEvent<HighlightAnswer>) => backend.onAnswer(event.data)
  // A worker that cannot start (blocked script, no module workers) hands over to this thread,
  // including the request it was given.
  worker.onerror = () => {
    if (fallback) return
    fallback = mainThreadBackend()
    backend.where = 'main thread'
    fallback.onAnswer = (answer) => backend.onAnswer(answer)
    worker.terminate()
    if (last) fallback.post(last)
  }
  return backend
}

let shared: HighlightService | null = null

export function highlightService(): HighlightService {
  shared ??= new HighlightService(workerBackend() ?? mainThreadBackend())
  return shared
}
