// Keeps one element showing the rendering of a text that may change many times a second
// (a reply streaming in). Every change is applied, but the element is rendered at most once
// per animation frame, with all changes since the last frame; code is highlighted by the
// shared service off this thread and shown as escaped plain code until then. Top-level blocks
// whose markup did not change keep their nodes, so a growing reply mostly touches its end.
import type { Env, MarkdownIt, Token } from 'markdown-it'
import type { HighlightRequest } from './highlight.worker'
import { markdownFor, type MarkdownExtension } from './render'
import type { HighlightClient, HighlightService } from './service'

// Time spent rendering on this thread, for measurements.
export const renderStats = { renders: 0, totalMs: 0, longestMs: 0 }

export function resetRenderStats(): void {
  renderStats.renders = 0
  renderStats.totalMs = 0
  renderStats.longestMs = 0
}

// Token ranges [start, end) that render independently and to balanced markup (each is parsed
// into nodes on its own): a range ends where the nesting of block tokens is back to zero, and
// none starts at a token whose rendering looks at a hidden predecessor.
function blockRanges(tokens: Token[]): Array<[number, number]> {
  const ranges: Array<[number, number]> = []
  let start = 0
  let depth = 0
  for (let i = 0; i < tokens.length; i++) {
    depth += tokens[i].nesting
    const next = tokens[i + 1]
    if (depth === 0 && !tokens[i].hidden && (!next || !next.hidden)) {
      ranges.push([start, i + 1])
      start = i + 1
    }
  }
  if (start < tokens.length) ranges.push([start, tokens.length])
  return ranges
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

export class LiveMarkdown implements HighlightClient {
  private blocks: Block[] = []
  private source = ''
  private md: MarkdownIt
  private dirty = false
  private renderedThisFrame = false
  private frameWaiting = false
  private notBefore = 0
  private disposed = false

  constructor(
    private readonly root: HTMLElement,
    private readonly service: HighlightService,
    private readonly onRendered: () => void = () => {},
  ) {
    this.md = markdownFor([])
  }

  // Applies a new text (and extension list). Renders at once when no rendering happened in
  // the current frame, otherwise with the next frame.
  update(source: string, extensions: readonly MarkdownExtension[] = []): void {
    const md = markdownFor(extensions)
    if (source === this.source && md === this.md && this.blocks.length > 0) return
    this.source = source
    this.md = md
    this.dirty = true
    this.kick()
  }

  highlighted(): void {
    this.dirty = true
    this.kick()
  }

  // True when the element shows the final rendering: nothing left to apply or highlight.
  get settled(): boolean {
    return !this.dirty && !this.waitingForHighlight
  }

  private waitingForHighlight = false

  dispose(): void {
    this.disposed = true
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
    const env = { highlight: this.service.highlighter(misses) }
    const html = renderBlocks(this.md, this.source, env)
    this.patch(html)
    this.dirty = false
    this.renderedThisFrame = true
    const took = performance.now() - started
    // However large the text grows, rendering takes at most about half of the thread.
    this.notBefore = started + 2 * took
    renderStats.renders++
    renderStats.totalMs += took
    renderStats.longestMs = Math.max(renderStats.longestMs, took)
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
