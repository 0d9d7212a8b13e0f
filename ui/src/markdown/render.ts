// Markdown text -> display markup. Plain TypeScript with no view code, so it can be tested
// and measured on its own; the highlighter is handed in with every render.
import markdownIt from 'markdown-it'
import type { MarkdownIt, RendererRule } from 'markdown-it'
import abbr from 'markdown-it-abbr'
import anchor from 'markdown-it-anchor'
import deflist from 'markdown-it-deflist'
import { full as emoji } from 'markdown-it-emoji'
import footnote from 'markdown-it-footnote'
import ins from 'markdown-it-ins'
import mark from 'markdown-it-mark'
import sub from 'markdown-it-sub'
import sup from 'markdown-it-sup'
import taskLists from 'markdown-it-task-lists'
import toc from 'markdown-it-toc-done-right'
import { fenceLang } from './blocks'
import { escapeHtml, type Highlighter } from './highlight'

// An extra feature installed after the built-in ones. `key` names the extension together
// with its settings: equal keys must install the same behaviour, which lets renderers be
// shared between views and across re-renders of a view.
export interface MarkdownExtension {
  readonly key: string
  install(md: MarkdownIt): void
}

interface RenderEnv {
  highlight: Highlighter
}

function codeHighlighting(md: MarkdownIt): void {
  const fence: RendererRule = (tokens, idx, options, env) => {
    const token = tokens[idx]
    const lang = fenceLang(md, token)
    const body = (env as unknown as RenderEnv).highlight(token.content, lang) ?? escapeHtml(token.content)
    const names = lang ? `hljs ${options.langPrefix}${escapeHtml(lang)}` : 'hljs'
    return `<pre><code class="${names}">${body}</code></pre>\n`
  }
  // Indented blocks are never highlighted but look like highlighted ones.
  const codeBlock: RendererRule = (tokens, idx) =>
    `<pre><code class="hljs">${escapeHtml(tokens[idx].content)}</code></pre>\n`
  md.renderer.rules.fence = fence
  md.renderer.rules.code_block = codeBlock
}

// A footnote definition marks its name as defined and not yet referred to. In one parse of a
// whole text that is all it ever does, since definitions are read before any reference; when
// the start of a growing text was parsed earlier (see append.ts), references there already
// numbered the footnote, and that number must stay.
function keepFootnoteNumbers(md: MarkdownIt): void {
  const rule = md.block.ruler.__rules__.find((r) => r.name === 'footnote_def')
  if (!rule) return
  const define = rule.fn
  md.block.ruler.at(
    'footnote_def',
    (state, startLine, endLine, silent) => {
      const refs = (state.env.footnotes as { refs?: Record<string, number> } | undefined)?.refs
      const before = refs ? { ...refs } : null
      const found = define(state, startLine, endLine, silent)
      if (found && before) {
        const after = (state.env.footnotes as { refs: Record<string, number> }).refs
        for (const [key, id] of Object.entries(before)) if (id >= 0) after[key] = id
      }
      return found
    },
    { alt: rule.alt },
  )
}

export function createMarkdown(extensions: readonly MarkdownExtension[] = []): MarkdownIt {
  const md = markdownIt('default', {
    html: false,
    breaks: false,
    linkify: false,
    typographer: false,
    langPrefix: 'language-',
  })
  // The default link check already refuses javascript:, vbscript:, file: and data: other
  // than gif/png/jpeg/webp pictures, ignoring case and surrounding spaces.
  md.use(abbr)
    .use(anchor, { tabIndex: -1 })
    .use(deflist)
    .use(emoji)
    .use(footnote)
    .use(keepFootnoteNumbers)
    .use(codeHighlighting)
    .use(ins)
    .use(mark)
    .use(sub)
    .use(sup)
    .use(taskLists)
    .use(toc)
  for (const extension of extensions) extension.install(md)
  return md
}

const shared = new Map<string, MarkdownIt>()

// One renderer per distinct extension list, built on first use.
export function markdownFor(extensions: readonly MarkdownExtension[] = []): MarkdownIt {
  const key = JSON.stringify(extensions.map((e) => e.key))
  let md = shared.get(key)
  if (!md) {
    md = createMarkdown(extensions)
    shared.set(key, md)
  }
  return md
}

export function renderMarkdown(md: MarkdownIt, text: string, highlight: Highlighter): string {
  const env: RenderEnv = { highlight }
  return md.render(text, env as unknown as Record<string, unknown>)
}
