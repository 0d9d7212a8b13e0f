import hljs from 'highlight.js'
import { describe, expect, it } from 'vitest'
import { AppendRenderer } from './append'
import { codeCopyExtension } from './copy'
import { escapeHtml, syncHighlighter, type Highlighter } from './highlight'
import { createMarkdown, renderMarkdown } from './render'

// A long reply whose document-wide parts cross the places where the renderer freezes what
// came before: a table of contents, repeated heading names, abbreviation and link
// definitions before and after their use, inline footnotes, and (with `notes`) footnotes
// referred to early and defined at the end.
function longReply(notes: boolean): string {
  let text = '*[API]: Application Programming Interface\n\n[home]: https://example.com/home\n\nIntro :)\n\n[[toc]]\n\n'
  for (let i = 0; i < 10; i++) {
    text += `## Setup\n\nThe API call, see [the home page][home] and [later] plus ^[inline ${i}]`
    text += notes ? ` and a note[^n${i}].\n\n` : '.\n\n'
    text += `- [ ] step ${i}\n- [x] done\n\nTerm ${i}\n: meaning\n\n`
    text += '| a | b |\n|---|---|\n| 1 | 2 |\n\n'
    text += `\`\`\`${i % 2 ? 'python' : ''}\ndef f${i}(x):\n    return "x" & ${i}\n\`\`\`\n\n`
    text += 'Lorem ipsum dolor sit amet, ==marked== and ++inserted++ text, H~2~O and x^2^. '.repeat(3) + '\n\n'
  }
  text += '[later]: https://example.com/later\n\n*[HTML]: Hyper Text\n\n'
  if (notes) for (let i = 0; i < 10; i++) text += `[^n${i}]: Note ${i}.\n`
  return text
}

const md = createMarkdown([codeCopyExtension()])

// Detecting the language of every stage of every growing block would take long; a marker
// shows well enough which highlight went where.
const highlight: Highlighter = (code, lang) => `<b data-lang="${lang}">${escapeHtml(code)}</b>`

describe('AppendRenderer', () => {
  it('renders every stage of a growing reply exactly like one render of it', () => {
    const text = longReply(false)
    expect(text.length).toBeGreaterThan(4000)
    const appender = new AppendRenderer(md)
    let frozeSomething = false
    for (let end = 1; end <= text.length + 96; end += 97) {
      const prefix = text.slice(0, end)
      const blocks = appender.render(prefix, highlight)
      if (!appender.parsedWhole) frozeSomething = true
      expect(blocks.join(''), `after ${end} characters`).toBe(renderMarkdown(md, prefix, highlight))
    }
    expect(frozeSomething).toBe(true)
  }, 20000)

  it('numbers footnotes referred to before their definitions as one render does once they are there', () => {
    const text = longReply(true)
    const appender = new AppendRenderer(md)
    const definitions = text.indexOf('[^n0]:')
    let beforeDefinitions = ''
    for (let end = 1; end <= text.length + 96; end += 97) {
      const prefix = text.slice(0, end)
      const blocks = appender.render(prefix, highlight).join('')
      if (end < definitions) beforeDefinitions = blocks
    }
    // The early references were frozen as footnote references already ...
    expect(beforeDefinitions).toContain('<a href="#fn1" id="fnref1">[1]</a>')
    // ... and the end, with the definitions there, needs no whole parse to be exact.
    expect(appender.parsedWhole).toBe(false)
    expect(appender.render(text, highlight).join('')).toBe(renderMarkdown(md, text, highlight))
  }, 20000)

  it('starts over when the text is not an extension of the previous one', () => {
    const text = longReply(true)
    const appender = new AppendRenderer(md)
    appender.render(text, highlight)
    appender.render(text + 'more', highlight)
    appender.render(text + 'more and more', highlight)
    expect(appender.parsedWhole).toBe(false)
    const edited = 'Changed start\n\n' + text
    expect(appender.render(edited, highlight).join('')).toBe(renderMarkdown(md, edited, highlight))
    expect(appender.parsedWhole).toBe(true)
  })

  it('renders frozen code again once its highlight is known', () => {
    const known = new Map<string, string>()
    const partial: Highlighter = (code, lang) => known.get(lang + code)
    const text = longReply(true)
    const appender = new AppendRenderer(md)
    for (let end = 500; end < text.length; end += 500) appender.render(text.slice(0, end), partial)
    const real = syncHighlighter(hljs)
    for (const m of text.matchAll(/```(\w*)\n([^`]*)```/g)) known.set(m[1] + m[2], real(m[2], m[1])!)
    expect(appender.render(text, partial).join('')).toBe(renderMarkdown(md, text, real))
  })
})
