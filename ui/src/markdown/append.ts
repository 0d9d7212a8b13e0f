// Rendering of a text that grows at its end (a reply streaming in) without parsing all of
// it again every time. The text is cut before top-level headings and fences: nothing written
// after such a line changes how the blocks before it are parsed, so those blocks are parsed
// and rendered once ("frozen") and only the rest is parsed on each call. What the frozen part
// means for the whole document (link references, abbreviations, footnote numbers, heading
// identifiers) is carried on in a copy of its parse environment; link and abbreviation
// definitions found later for names used in the frozen part make it parse everything once more
// and freeze again knowing them; the table of contents is rebuilt from all headings every
// time. Each call gives exactly what rendering the whole text at once gives, except for
// footnotes referred to before their definition has arrived (see expectFootnotes).
import type { Env, MarkdownIt, Token } from 'markdown-it'
import type { Highlighter } from './highlight'
import { blockRanges, fenceLang } from './blocks'

// Frozen parts are made no smaller than this, so freezing (one extra parse of the part) stays
// rare next to the renderings it saves.
const MIN_FROZEN_CHARS = 1024

interface FrozenBlock {
  html: string
  // Kept for blocks that must be rendered again: a table of contents (it lists headings
  // still to come) and code waiting for its highlight.
  tokens: Token[] | null
  toc: boolean
}

type TocRule = (state: { tokens: Token[] }) => void

// A footnote definition at the start of a line; frozen parts never hold one, because the
// footnote list at the end takes its content from the parse that saw it.
const FOOTNOTE_DEFINITION = /^ {0,3}\[\^[^\]\s]+\]:/m

// The names a document defines for use anywhere in it.
function definedNames(env: Env): string[] {
  const notes = (env.footnotes as FootnoteEnv | undefined)?.refs
  return [
    ...Object.keys(env.references ?? {}).map((k) => 'r:' + k),
    ...Object.keys((env.abbreviations as object | undefined) ?? {}).map((k) => 'a' + k),
    ...Object.keys(notes ?? {}).map((k) => 'f' + k),
  ]
}

// Gives `env` the definitions of `from` it lacks, as a parse that had already seen them would
// hold them (a footnote as defined but not yet referred to).
function seedDefinitions(env: Env, from: Env): void {
  if (from.references) env.references = { ...from.references, ...env.references }
  if (from.abbreviations) env.abbreviations = { ...(from.abbreviations as object), ...(env.abbreviations as object | undefined) }
  const fromNotes = (from.footnotes as FootnoteEnv | undefined)?.refs
  if (fromNotes) {
    const notes = ((env.footnotes as FootnoteEnv | undefined) ?? {}) as FootnoteEnv
    const refs = { ...notes.refs }
    for (const key of Object.keys(fromNotes)) if (!(key in refs)) refs[key] = -1
    env.footnotes = { ...notes, refs }
  }
}

interface FootnoteEnv {
  refs?: Record<string, number>
  list?: Array<Record<string, unknown>>
}

// A copy deep enough that parsing with it leaves `env` as it was.
function copyEnv(env: Env): Env {
  const copy: Env = { ...env }
  if (env.references) copy.references = { ...env.references }
  if (env.abbreviations) copy.abbreviations = { ...(env.abbreviations as object) }
  const anchor = env.markdownItAnchor as { slugs?: object } | undefined
  if (anchor) copy.markdownItAnchor = { ...anchor, slugs: { ...anchor.slugs } }
  const notes = env.footnotes as FootnoteEnv | undefined
  if (notes) {
    copy.footnotes = {
      ...notes,
      refs: notes.refs && { ...notes.refs },
      list: notes.list?.map((item) => ({ ...item })),
    }
  }
  return copy
}

function cannotCut(text: string): boolean {
  // The parser rewrites these before counting lines, so line numbers would not map back.
  return text.includes('\r') || text.includes('\0')
}

// Footnotes are mostly defined at the very end, so a reply would show its references as plain
// text until then, and the definitions' arrival would make the whole text be parsed again,
// once per definition. A frozen part therefore treats every footnote it refers to as defined:
// until the definition arrives the reference shows as a footnote already (a whole rendering
// shows it as text); should it never arrive, the rendering once the text is idle corrects it.
function expectFootnotes(env: Env, part: string): void {
  const labels = [...part.matchAll(/\[\^([^\]\s]+)\]/g)].map((m) => ':' + m[1])
  if (labels.length === 0) return
  const notes = ((env.footnotes as FootnoteEnv | undefined) ?? {}) as FootnoteEnv
  const refs = { ...notes.refs }
  for (const label of labels) if (!(label in refs)) refs[label] = -1
  env.footnotes = { ...notes, refs }
}

export class AppendRenderer {
  private text = ''
  private env: Env = {}
  private blocks: FrozenBlock[] = []
  private headings: Token[] = []
  // Names whose definitions the frozen part was rendered with.
  private known = new Set<string>()
  private readonly tocRule: TocRule | null

  constructor(private readonly md: MarkdownIt) {
    const rule = md.core.ruler.__rules__.find((r) => r.name === 'generateTocAst')
    this.tocRule = rule ? (rule.fn as unknown as TocRule) : null
  }

  render(source: string, highlight: Highlighter): string[] {
    if (!source.startsWith(this.text)) this.forget()
    this.parsedWhole = this.text === ''
    const md = this.md
    const env = copyEnv(this.env)
    env.highlight = highlight
    const tail = source.slice(this.text.length)
    const tokens = md.parse(tail, env)
    if (this.text !== '' && this.usesNewDefinition(env)) {
      this.forget()
      return this.render(source, highlight)
    }
    if (this.headings.length > 0 && this.tocRule) this.tocRule({ tokens: [...this.headings, ...tokens] })

    const html: string[] = []
    for (const block of this.blocks) {
      if (block.tokens) {
        block.html = md.renderer.render(block.tokens, md.options, env)
        if (!block.toc && !this.misses(block.tokens, highlight)) block.tokens = null
      }
      html.push(block.html)
    }
    for (const [a, b] of blockRanges(tokens)) html.push(md.renderer.render(tokens.slice(a, b), md.options, env))
    this.freeze(tail, tokens, env, highlight)
    return html
  }

  // The latest render parsed the whole text at once (nothing was frozen yet), so it is exact.
  parsedWhole = false

  forget(): void {
    this.text = ''
    this.env = {}
    this.blocks = []
    this.headings = []
    this.known = new Set()
  }

  // True when `env` defines a name the frozen part was rendered without and may use. Names it
  // does not mention are only remembered.
  private usesNewDefinition(env: Env): boolean {
    let lower: string | null = null
    for (const name of definedNames(env)) {
      if (this.known.has(name)) continue
      const label = name.slice(2) // kind letter and the plugins' ':' prefix
      let used: boolean
      if (name[0] === 'r') used = (lower ??= this.text.toLowerCase()).includes(label.toLowerCase().split(' ')[0])
      else if (name[0] === 'f') used = this.text.includes(`[^${label}]`)
      else used = this.text.includes(label)
      if (used) return true
      this.known.add(name)
    }
    return false
  }

  // True while a code block among `tokens` has no highlight yet.
  private misses(tokens: Token[], highlight: Highlighter): boolean {
    return tokens.some((t) => t.type === 'fence' && highlight(t.content, fenceLang(this.md, t)) === undefined)
  }

  // Moves the part of `tail` before its last top-level heading or fence (and before any
  // footnote definition) into the frozen part. `tailEnv` holds what parsing the tail found.
  private freeze(tail: string, tokens: Token[], tailEnv: Env, highlight: Highlighter): void {
    if (cannotCut(tail)) return
    const cuts: number[] = []
    let depth = 0
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i]
      if (depth === 0 && i > 0 && t.map && (t.type === 'fence' || (t.type === 'heading_open' && t.markup.startsWith('#'))))
        cuts.push(t.map[0])
      depth += t.nesting
    }
    const lineStarts = [0]
    for (let i = tail.indexOf('\n'); i >= 0; i = tail.indexOf('\n', i + 1)) lineStarts.push(i + 1)
    let offset = 0
    for (let c = cuts.length - 1; c >= 0 && offset === 0; c--) {
      const at = lineStarts[cuts[c]] ?? 0
      if (at < MIN_FROZEN_CHARS) break
      if (!FOOTNOTE_DEFINITION.test(tail.slice(0, at))) offset = at
    }
    if (offset === 0) return

    const md = this.md
    const part = tail.slice(0, offset)
    const env = copyEnv(this.env)
    seedDefinitions(env, tailEnv)
    expectFootnotes(env, part)
    env.highlight = highlight
    let partTokens = md.parse(part, env)
    // The footnote list the parser appends belongs at the very end of the whole text.
    const notes = partTokens.findIndex((t) => t.type === 'footnote_block_open')
    if (notes >= 0) partTokens = partTokens.slice(0, notes)
    for (const [a, b] of blockRanges(partTokens)) {
      const blockTokens = partTokens.slice(a, b)
      const toc = blockTokens.some((t) => t.type === 'tocOpen')
      const waiting = this.misses(blockTokens, highlight)
      this.blocks.push({ html: md.renderer.render(blockTokens, md.options, env), tokens: toc || waiting ? blockTokens : null, toc })
    }
    partTokens.forEach((t, i) => {
      if (t.type === 'heading_open') this.headings.push(t, partTokens[i + 1])
    })
    delete env.highlight
    this.env = env
    this.known = new Set(definedNames(env))
    this.text += part
  }
}
