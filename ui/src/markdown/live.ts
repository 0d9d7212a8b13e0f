// Keeps one element showing the rendering of a text that may change many times a second
// (a reply streaming in). Every change is applied, but the element is rendered at most once
// per animation frame, with all changes since the last frame; code is highlighted by the
// shared service off this thread and shown as escaped plain code until then. While the text
// keeps changing only its growing end is parsed (append.ts); once it has been still for a
// moment it is rendered whole, so what stays on screen is exactly one rendering of the text.
// Top-level blocks whose markup did not change keep their nodes, so a growing reply mostly
// touches its end.
import type { Env, MarkdownIt } from 'markdown-it'
import { AppendRenderer } from './append'
import { blockRanges } from './blocks'
import type { HighlightRequest } from './highlight.worker'
import { markdownFor, type MarkdownExtension } from './render'
import type { HighlightClient, HighlightService } from './service'

// Time spent rendering on this thread, for measurements.
export const renderStats = {
  renders: 0,
  totalMs: 0,
  longestMs: 0,
  // The slowest few: duration, text length, whether the whole text was parsed.
  slowest: [] as Array<{ ms: number; chars: number; whole: boolean }>,
}

export function resetRenderStats(): void {
  renderStats.renders = 0
  renderStats.totalMs = 0
  renderStats.longestMs = 0
  renderStats.slowest = []
}

function noteRendering(ms: number, chars: number, whole: boolean): void {
  renderStats.renders++
  renderStats.totalMs += ms
  renderStats.longestMs = Math.max(renderStats.longestMs, ms)
  const slowest = renderStats.slowest
  if (slowest.length < 3 || ms > slowest[slowest.length - 1].ms) {
    slowest.push({ ms, chars, whole })
    slowest.sort((a, b) => b.ms - a.ms)
    slowest.length = Math.min(slowest.length, 3)
  }
}

// The rendering of `text` as separately renderable pieces; joined, they are exactly what
// md.render gives.
export function renderBlocks(md: MarkdownIt, text: string, env: Env): string[] {
  const tokens = md.parse(text, env)
  return blockRanges(tokens).map(([a, b]) => md.renderer.render(tokens.slice(a, b), md.options, env))
}

interface Block {
  html: string
  nodes: Node[]
}

const FALLBACK_FRAME_MS = 100
// A text unchanged this long is rendered whole once more, which is exact where rendering only
// its growing end was not.
const IDLE_MS = 120

// The first rendering pays for compiling the parser's code and patterns (the emoji pattern
// alone is large): tens of milliseconds, more in the window's engine. Pay it while the window
// is idle soon after start, not on the first fragment of the first reply.
const WARM_UP_TEXT =
  '# Title\n\n*[A]: a\n\nText :) **b** _c_ `d` [e](https://e.example) ~f~ ^g^ ++h++ ==i== [^1]\n\n' +
  '- [x] one\n  1. two\n\n> quote\n\nTerm\n: def\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nx\n```\n\n[^1]: note\n'
const WARM_UP_AFTER_MS = 300

if (typeof window !== 'undefined') {
  setTimeout(() => {
    const run = () => renderBlocks(markdownFor([]), WARM_UP_TEXT, { highlight: () => undefined })
    if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: 2000 })
    else run()
  }, WARM_UP_AFTER_MS)
}

export class LiveMarkdown implements HighlightClient {
  private blocks: Block[] = []
  private source = ''
  private md: MarkdownIt
  private dirty = false
  private renderedThisFrame = false
  private frameWaiting = false
  private notBefore = 0
  private disposed = false
  private appender: AppendRenderer
  private lastUpdate = 0
  private idleTimer: ReturnType<typeof setTimeout> | null = null
  // The shown markup came from parsing the whole text at once.
  private whole = false
  private waitingForHighlight = false

  constructor(
    private readonly root: HTMLElement,
    private readonly service: HighlightService,
    private readonly onRendered: () => void = () => {},
  ) {
    this.md = markdownFor([])
    this.appender = new AppendRenderer(this.md)
  }

  // Applies a new text (and extension list). Renders at once when no rendering happened in
  // the current frame, otherwise with the next frame.
  update(source: string, extensions: readonly MarkdownExtension[] = []): void {
    const md = markdownFor(extensions)
    if (source === this.source && md === this.md && this.blocks.length > 0) return
    this.source = source
    if (md !== this.md) this.appender = new AppendRenderer(md)
    this.md = md
    this.dirty = true
    this.lastUpdate = performance.now()
    if (this.idleTimer !== null) clearTimeout(this.idleTimer)
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null
      if (!this.whole) this.refresh()
    }, IDLE_MS)
    this.kick()
  }

  highlighted(): void {
    this.refresh()
  }

  private refresh(): void {
    this.dirty = true
    this.kick()
  }

  // True when the element shows the final rendering: nothing left to apply or highlight.
  get settled(): boolean {
    return !this.dirty && !this.waitingForHighlight && this.whole
  }

  dispose(): void {
    this.disposed = true
    if (this.idleTimer !== null) clearTimeout(this.idleTimer)
    this.service.release(this)
  }

  private kick(): void {
    if (this.disposed || !this.dirty) return
    if (!this.renderedThisFrame && performance.now() >= this.notBefore) this.render()
    else this.awaitFrame()
  }

  private awaitFrame(): void {
    if (this.frameWaiting) return
    this.frameWaiting = true
    let done = false
    const next = () => {
      if (done) return
      done = true
      this.frameWaiting = false
      this.renderedThisFrame = false
      this.kick()
    }
    // Frames stop while the window is hidden; the timer keeps the text current regardless.
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(next)
    setTimeout(next, FALLBACK_FRAME_MS)
  }

  private render(): void {
    const started = performance.now()
    const misses = new Map<string, HighlightRequest>()
    const highlight = this.service.highlighter(misses)
    let html: string[]
    if (started - this.lastUpdate >= IDLE_MS) {
      html = renderBlocks(this.md, this.source, { highlight })
      this.whole = true
    } else {
      html = this.appender.render(this.source, highlight)
      this.whole = this.appender.parsedWhole
    }
    this.patch(html)
    this.dirty = false
    this.renderedThisFrame = true
    const took = performance.now() - started
    // However large the text grows, rendering takes at most about half of the thread.
    this.notBefore = started + 2 * took
    noteRendering(took, this.source.length, this.whole)
    this.waitingForHighlight = misses.size > 0
    this.service.want(this, misses)
    this.awaitFrame()
    this.onRendered()
  }

  // Replaces only the blocks between the unchanged head and the unchanged tail.
  private patch(html: string[]): void {
    const old = this.blocks
    let head = 0
    while (head < old.length && head < html.length && old[head].html === html[head]) head++
    let tail = 0
    while (
      tail < old.length - head &&
      tail < html.length - head &&
      old[old.length - 1 - tail].html === html[html.length - 1 - tail]
    )
      tail++
    let after: Node | null = null
    for (let i = old.length - tail; i < old.length && !after; i++) after = old[i].nodes[0] ?? null
    for (let i = head; i < old.length - tail; i++) for (const node of old[i].nodes) node.parentNode?.removeChild(node)
    const fresh: Block[] = []
    const template = document.createElement('template')
    for (let i = head; i < html.length - tail; i++) {
      template.innerHTML = html[i]
      const nodes = Array.from(template.content.childNodes)
      for (const node of nodes) this.root.insertBefore(node, after)
      fresh.push({ html: html[i], nodes })
    }
    this.blocks = [...old.slice(0, head), ...fresh, ...old.slice(old.length - tail)]
  }
}
