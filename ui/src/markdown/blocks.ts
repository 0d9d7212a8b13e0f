import type { MarkdownIt, Token } from 'markdown-it'

// Token ranges [start, end) that render independently and to balanced markup (each is parsed
// into nodes on its own): a range ends where the nesting of block tokens is back to zero, and
// none starts at a token whose rendering looks at a hidden predecessor.
export function blockRanges(tokens: Token[]): Array<[number, number]> {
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

// The first word of a fence's info string: its language name, or empty.
export function fenceLang(md: MarkdownIt, token: Token): string {
  const info = token.info ? md.utils.unescapeAll(token.info).trim() : ''
  return info.split(/\s+/)[0] ?? ''
}
