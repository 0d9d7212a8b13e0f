import hljs from 'highlight.js'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { codeCopyExtension } from './copy'
import { highlightCode, syncHighlighter } from './highlight'
import type { HighlightRequest } from './highlight.worker'
import { LiveMarkdown, renderBlocks, renderStats, resetRenderStats } from './live'
import { markdownFor, renderMarkdown } from './render'
import { HighlightService, type HighlightBackend } from './service'

// A reply touching every construct whose rendering reaches across blocks.
const REPLY = `Intro with HTML and a note[^n] :)

[[toc]]

*[HTML]: Hyper Text

# Part one

- [ ] task
- [x] done

  nested paragraph

1. loose

2. list

\`\`\`python
def f(x):
    return x * 2
\`\`\`

Term
: meaning

## Part one

| a | b |
|---|---|
| 1 | 2 |

\`\`\`
SELECT a, b FROM t WHERE a = "x" & b;
\`\`\`

> quote with [link][ref] and ^[inline note]

[ref]: https://example.com

    indented block

[^n]: The note.
`

// A backend the test answers by hand, highlighting with the real library.
class ManualBackend implements HighlightBackend {
  readonly where = 'worker'
  onAnswer: HighlightBackend['onAnswer'] = () => {}
  posted: HighlightRequest[] = []
  post(request: HighlightRequest) {
    this.posted.push(request)
  }
  answerAll() {
    while (this.posted.length) {
      const r = this.posted.shift()!
      this.onAnswer({ key: r.key, html: highlightCode(hljs, r.code, r.lang) })
    }
  }
}

let frames: Array<() => void> = []
const runFrame = () => {
  const due = frames
  frames = []
  for (const f of due) f()
}

beforeEach(() => {
  frames = []
  vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f))
  vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] })
  resetRenderStats()
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

// One full render, as the nodes a browser makes of it.
function fullRender(text: string, extensions = [codeCopyExtension()]): string {
  const div = document.createElement('div')
  div.innerHTML = renderMarkdown(markdownFor(extensions), text, syncHighlighter(hljs))
  return div.innerHTML
}

describe('renderBlocks', () => {
  it.each([
    ['a rich reply', REPLY],
    ['a reply cut inside a fence', REPLY.slice(0, REPLY.indexOf('return'))],
    ['a reply cut inside a table', REPLY.slice(0, REPLY.indexOf('| 1 |'))],
    ['an empty text', ''],
  ])('joins to exactly one full render for %s', (_name, text) => {
    const md = markdownFor([codeCopyExtension()])
    const hl = syncHighlighter(hljs)
    expect(renderBlocks(md, text, { highlight: hl }).join('')).toBe(renderMarkdown(md, text, hl))
  })
})

describe('LiveMarkdown', () => {
  it('streams a reply fragment by fragment into exactly the markup of one full render', () => {
    const backend = new ManualBackend()
    const service = new HighlightService(backend)
    const root = document.createElement('div')
    const live = new LiveMarkdown(root, service)
    const extensions = [codeCopyExtension()]
    let fragments = 0
    for (let end = 7; end < REPLY.length + 7; end += 7) {
      live.update(REPLY.slice(0, end), extensions)
      fragments++
      if (fragments % 3 === 0) runFrame() // three fragments per frame
      if (fragments % 10 === 0) backend.answerAll() // the worker is slower still
    }
    // Rendered at most once per frame, and the first fragment at once.
    expect(renderStats.renders).toBeLessThanOrEqual(Math.ceil(fragments / 3) + 1)
    runFrame()
    vi.advanceTimersByTime(200)
    backend.answerAll()
    runFrame()
    expect(live.settled).toBe(true)
    expect(root.innerHTML).toBe(fullRender(REPLY))
    // Stale versions of growing blocks are not kept waiting for.
    expect(service.pending).toBe(0)
  })

  it('shows a block as escaped plain code until its highlight arrives, then re-renders', () => {
    const backend = new ManualBackend()
    const service = new HighlightService(backend)
    const root = document.createElement('div')
    const rendered = vi.fn()
    const live = new LiveMarkdown(root, service, rendered)
    live.update('```sql\nSELECT "a" < 1;\n```\n')
    expect(root.innerHTML).toBe(fullRender('```nosuchlang\nSELECT "a" < 1;\n```\n', []).replace('nosuchlang', 'sql'))
    expect(live.settled).toBe(false)
    vi.advanceTimersByTime(100)
    expect(backend.posted).toHaveLength(1)
    backend.answerAll()
    runFrame()
    expect(root.querySelector('.hljs-keyword')?.textContent).toBe('SELECT')
    expect(rendered).toHaveBeenCalledTimes(2)
    expect(live.settled).toBe(true)
  })

  it('highlights a finished block once, however often the text around it changes', () => {
    const backend = new ManualBackend()
    const service = new HighlightService(backend)
    const live = new LiveMarkdown(document.createElement('div'), service)
    const block = '```\nlet a = 1\n```\n'
    live.update(block)
    vi.advanceTimersByTime(100)
    backend.answerAll()
    for (let i = 0; i < 5; i++) {
      runFrame()
      live.update(block + 'more '.repeat(i + 1))
    }
    expect(backend.posted).toHaveLength(0)
    // A second view showing the same code uses the same cache.
    new LiveMarkdown(document.createElement('div'), service).update('text\n\n' + block)
    expect(backend.posted).toHaveLength(0)
  })

  it('leaves a block alone while it grows and highlights the version that stays', () => {
    const backend = new ManualBackend()
    const live = new LiveMarkdown(document.createElement('div'), new HighlightService(backend))
    let text = '```\n'
    for (let i = 0; i < 20; i++) {
      text += `line ${i}\n`
      live.update(text)
      vi.advanceTimersByTime(16)
      runFrame()
    }
    expect(backend.posted).toHaveLength(0)
    vi.advanceTimersByTime(100)
    expect(backend.posted.map((r) => r.code)).toEqual([text.slice(4)])
  })

  it('keeps the nodes of blocks that did not change', () => {
    const service = new HighlightService(new ManualBackend())
    const root = document.createElement('div')
    const live = new LiveMarkdown(root, service)
    live.update('# Title\n\nfirst paragraph\n\nsecond')
    const heading = root.querySelector('h1')
    runFrame()
    live.update('# Title\n\nfirst paragraph\n\nsecond, longer')
    expect(root.querySelector('h1')).toBe(heading)
    expect(root.innerHTML).toBe('<h1 id="title" tabindex="-1">Title</h1>\n<p>first paragraph</p>\n<p>second, longer</p>\n')
  })

  it('keeps rendering when no frames come, and stops after disposal', () => {
    const service = new HighlightService(new ManualBackend())
    const root = document.createElement('div')
    const live = new LiveMarkdown(root, service)
    live.update('one')
    live.update('one two')
    expect(root.textContent).toBe('one\n')
    vi.advanceTimersByTime(150)
    expect(root.textContent).toBe('one two\n')
    live.update('one two three')
    live.dispose()
    vi.advanceTimersByTime(150)
    runFrame()
    expect(root.textContent).toBe('one two\n')
  })
})
