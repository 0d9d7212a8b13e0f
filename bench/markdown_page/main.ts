// The page of bench/markdown_stream.sh: the real MarkdownView fed a reply fragment by fragment
// at a fixed rate, and the naive way (everything rendered and highlighted on this thread once
// per fragment) measured in the same page.
import hljs from 'highlight.js'
import { createApp, h, ref } from 'vue'
import { invoke } from '../../ui/src/bridge'
import MarkdownView from '../../ui/src/markdown/MarkdownView.vue'
import { codeCopyExtension } from '../../ui/src/markdown/copy'
import { syncHighlighter } from '../../ui/src/markdown/highlight'
import { renderStats, resetRenderStats } from '../../ui/src/markdown/live'
import { markdownFor, renderMarkdown } from '../../ui/src/markdown/render'
import { highlightService } from '../../ui/src/markdown/service'

const source = ref('')
const extensions = [codeCopyExtension()]
createApp({ render: () => h(MarkdownView, { source: source.value, extensions }) }).mount('#app')
const view = () => document.querySelector('#app .markdown-view') as HTMLElement

// Cuts `text` every `size` UTF-16 units, never inside a surrogate pair.
function fragmentEnds(text: string, size: number): number[] {
  const ends: number[] = []
  let end = 0
  while (end < text.length) {
    end = Math.min(text.length, end + size)
    const code = text.charCodeAt(end - 1)
    if (end < text.length && code >= 0xd800 && code <= 0xdbff) end++
    ends.push(end)
  }
  return ends
}

interface LongTasks {
  count: number | null // null: the engine does not report long tasks
  longestMs: number
  longestGapMs: number
  // Where the time of the longest animation frame went, where the engine tells.
  longestFrame: string
}

// Long tasks as the engine reports them (Chromium), and for every engine the longest time a
// 4 ms timer had to wait beyond its delay: nothing ran on this thread's queue meanwhile.
function watchLongTasks(): { stop(): LongTasks } {
  const seen: LongTasks = { count: null, longestMs: 0, longestGapMs: 0, longestFrame: '' }
  let observer: PerformanceObserver | null = null
  let frames: PerformanceObserver | null = null
  let longestFrame = 0
  if (PerformanceObserver.supportedEntryTypes?.includes('long-animation-frame')) {
    frames = new PerformanceObserver((list) => {
      for (const entry of list.getEntries() as Array<PerformanceEntry & Record<string, any>>) {
        if (entry.duration <= longestFrame) continue
        longestFrame = entry.duration
        const scripts = (entry.scripts ?? [])
          .map((s: Record<string, any>) => `${s.invoker || s.invokerType} ${s.duration.toFixed(0)} ms`)
          .join(', ')
        const layout = entry.duration - (entry.styleAndLayoutStart - entry.startTime)
        seen.longestFrame =
          `${entry.duration.toFixed(0)} ms: scripts [${scripts}], rendering ${(entry.startTime + entry.duration - entry.renderStart).toFixed(0)} ms` +
          ` (style and layout ${layout.toFixed(0)} ms)`
      }
    })
    frames.observe({ type: 'long-animation-frame' })
  }
  const note = (entries: PerformanceEntryList) => {
    for (const entry of entries) {
      seen.count = (seen.count ?? 0) + 1
      seen.longestMs = Math.max(seen.longestMs, entry.duration)
    }
  }
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    seen.count = 0
    observer = new PerformanceObserver((list) => note(list.getEntries()))
    observer.observe({ type: 'longtask' })
  }
  let running = true
  let last = performance.now()
  const beat = () => {
    const now = performance.now()
    seen.longestGapMs = Math.max(seen.longestGapMs, now - last - 4)
    last = now
    if (running) setTimeout(beat, 4)
  }
  setTimeout(beat, 4)
  return {
    stop() {
      running = false
      if (observer) {
        note(observer.takeRecords())
        observer.disconnect()
      }
      frames?.disconnect()
      return seen
    },
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

async function settle(): Promise<number> {
  const started = performance.now()
  let last = ''
  let stableSince = performance.now()
  for (;;) {
    await sleep(50)
    const now = view().innerHTML
    if (now !== last || highlightService().pending > 0) {
      last = now
      stableSince = performance.now()
    } else if (performance.now() - stableSince > 300) {
      return stableSince - started
    }
  }
}

// Streams `text` in `fragmentSize` pieces, `perSecond` of them a second; each due piece is
// handed to the view as its own source change.
async function stream(text: string, fragmentSize: number, perSecond: number) {
  const ends = fragmentEnds(text, fragmentSize)
  source.value = ''
  // As in the client, where a reply never starts the moment the window opens.
  await sleep(1000)
  resetRenderStats()
  const longTasks = watchLongTasks()
  const started = performance.now()
  let next = 0
  await new Promise<void>((done) => {
    const tick = () => {
      const due = Math.min(ends.length, Math.floor(((performance.now() - started) * perSecond) / 1000) + 1)
      while (next < due) source.value = text.slice(0, ends[next++])
      if (next < ends.length) setTimeout(tick, 1)
      else done()
    }
    tick()
  })
  const streamMs = performance.now() - started
  const settleMs = await settle()
  const tasks = longTasks.stop()
  return {
    fragments: ends.length,
    streamMs,
    settleMs,
    renders: renderStats.renders,
    renderMs: renderStats.totalMs,
    longestRenderMs: renderStats.longestMs,
    slowest: renderStats.slowest.map((r) => `${r.ms.toFixed(1)} ms at ${r.chars} characters${r.whole ? ' (whole text parsed)' : ''}`),
    longTaskCount: tasks.count,
    longestTaskMs: tasks.longestMs,
    longestGapMs: tasks.longestGapMs,
    longestFrame: tasks.longestFrame,
    highlighting: highlightService().where,
    markup: view().innerHTML,
  }
}

// The naive way on every `every`-th fragment: render the whole text so far, highlighting
// included, and put it into the page.
function baseline(text: string, fragmentSize: number, every: number) {
  const ends = fragmentEnds(text, fragmentSize)
  const md = markdownFor(extensions)
  const highlight = syncHighlighter(hljs)
  const target = document.getElementById('baseline')!
  target.innerHTML = renderMarkdown(md, text, highlight) // grammars compiled before timing
  let sampled = 0
  let totalMs = 0
  let longestMs = 0
  for (let i = every - 1; i < ends.length; i += every) {
    const t0 = performance.now()
    target.innerHTML = renderMarkdown(md, text.slice(0, ends[i]), highlight)
    const took = performance.now() - t0
    totalMs += took
    longestMs = Math.max(longestMs, took)
    sampled++
  }
  target.innerHTML = renderMarkdown(md, text, highlight)
  const markup = target.innerHTML
  target.innerHTML = ''
  return { fragments: ends.length, sampled, every, sampledMs: totalMs, estimatedMs: totalMs * every, longestMs, markup }
}

declare global {
  interface Window {
    markdownBench: { stream: typeof stream; baseline: typeof baseline }
  }
}
window.markdownBench = { stream, baseline }

// Opened by the client's window (the host's bridge is there): run by itself with the reply
// and settings placed next to the page, and hand the figures out through the open-address
// command, whose xdg-open the benchmark has replaced by a recorder.
async function runInHost() {
  const text = await (await fetch('./reply.md')).text()
  const settings = await (await fetch('./settings.json')).json()
  const live = await stream(text, settings.fragment, settings.rate)
  const naive = baseline(text, settings.fragment, settings.every)
  const same = live.markup === naive.markup
  const figures = { live: { ...live, markup: undefined }, naive: { ...naive, markup: undefined }, same }
  await invoke('plugin:shell|open', { url: 'https://bench.invalid/#' + encodeURIComponent(JSON.stringify(figures)) })
}
if (window.__corvo) runInHost()
