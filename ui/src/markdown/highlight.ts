import type { HLJSApi } from 'highlight.js'

// Returns the markup that goes inside a code element for `code`, or undefined while it is
// not known yet (the block is then shown as escaped plain code). `lang` is the first word
// of the fence's info string; empty asks for automatic detection.
export type Highlighter = (code: string, lang: string) => string | undefined

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }

// The same escaping for text and for double-quoted attribute values.
export function escapeHtml(text: string): string {
  return /[&<>"]/.test(text) ? text.replace(/[&<>"]/g, (c) => ESCAPES[c]) : text
}

// The one place that decides the final markup of a code block's content, so the main thread
// and the highlighting worker always agree on it.
export function highlightCode(hljs: HLJSApi, code: string, lang: string): string {
  try {
    if (lang) {
      if (!hljs.getLanguage(lang)) return escapeHtml(code)
      return hljs.highlight(code, { language: lang, ignoreIllegals: true }).value
    }
    return hljs.highlightAuto(code).value
  } catch {
    // A grammar that fails on some input must not take the whole message down with it.
    return escapeHtml(code)
  }
}

// A highlighter working synchronously with a loaded highlight.js.
export function syncHighlighter(hljs: HLJSApi): Highlighter {
  return (code, lang) => highlightCode(hljs, code, lang)
}

export function cacheKey(code: string, lang: string): string {
  return lang + '\u0000' + code
}
