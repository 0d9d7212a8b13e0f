import hljs from 'highlight.js'
import { describe, expect, it } from 'vitest'
import { codeCopyExtension } from './copy'
import { syncHighlighter } from './highlight'
import { createMarkdown, renderMarkdown } from './render'

const plain = createMarkdown()
const reply = createMarkdown([codeCopyExtension()])
const highlight = syncHighlighter(hljs)
const render = (text: string, md = plain) => renderMarkdown(md, text, highlight)

function parse(html: string): HTMLElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

describe('built-in extensions', () => {
  it.each([
    ['abbreviation', '*[HTML]: Hyper Text Markup\n\nHTML, not XHTML', ['<abbr title="Hyper Text Markup">HTML</abbr>, not XHTML']],
    ['heading anchors', '# Hello  World\n\n## Hello World', ['<h1 id="hello-world" tabindex="-1">Hello  World</h1>', '<h2 id="hello-world-1" tabindex="-1">']],
    ['anchor percent-encoding', '## Größe 100%', ['id="gr%C3%B6%C3%9Fe-100%25"']],
    ['definition list', 'Term\n: first\n~ second', ['<dl>\n<dt>Term</dt>\n<dd>first</dd>\n<dd>second</dd>\n</dl>']],
    ['emoji by name and emoticon', ':rocket: :) :D', ['🚀 😃 😄']],
    ['inserted', '++new++', ['<ins>new</ins>']],
    ['marked', '==hot==', ['<mark>hot</mark>']],
    ['subscript and superscript', 'H~2~O x^2^', ['H<sub>2</sub>O x<sup>2</sup>']],
    ['strikethrough', '~~gone~~', ['<s>gone</s>']],
    ['table', '| a | b |\n|---|--:|\n| 1 | 2 |', ['<th>a</th>', '<td style="text-align:right">2</td>']],
    ['task list', '- [ ] open\n- [x] done\n- [X] also', [
      '<input class="task-list-item-checkbox" disabled="" type="checkbox"> open',
      '<input class="task-list-item-checkbox" checked="" disabled="" type="checkbox"> done',
      '<input class="task-list-item-checkbox" checked="" disabled="" type="checkbox"> also',
    ]],
  ])('%s', (_name, text, expected) => {
    const html = render(text)
    for (const part of expected) expect(html).toContain(part)
  })

  it('numbers footnotes, inline notes too, in a list after a rule with back-links', () => {
    const html = render('One[^a] two^[inline] three[^a].\n\n[^a]: The note.')
    expect(html).toContain('<sup class="footnote-ref"><a href="#fn1" id="fnref1">[1]</a></sup> two')
    expect(html).toContain('<a href="#fn2" id="fnref2">[2]</a>')
    expect(html).toMatch(/<hr class="footnotes-sep">\n<section class="footnotes">/)
    expect(html).toContain('<li id="fn1" class="footnote-item"><p>The note. <a href="#fnref1" class="footnote-backref">↩︎</a>')
    expect(html).toContain('<li id="fn2" class="footnote-item"><p>inline <a href="#fnref2" class="footnote-backref">↩︎</a>')
  })

  it.each(['[[toc]]', '[toc]', '[[_toc_]]', '${toc}', '[[TOC]]'])('builds a table of contents from %s, dropping the rest of the line', (marker) => {
    const html = render(`${marker} dropped words\n\n# Intro\n\n## Details\n\n## Details\n\n# End`)
    expect(html).not.toContain('dropped')
    expect(html).toContain(
      '<nav class="table-of-contents"><ol><li><a href="#intro">Intro</a><ol>' +
        '<li><a href="#details">Details</a></li><li><a href="#details-1">Details</a></li></ol></li>' +
        '<li><a href="#end">End</a></li></ol></nav>',
    )
    expect(html).toContain('<h2 id="details-1" tabindex="-1">')
  })
})

describe('base rules', () => {
  it('shows raw HTML as text', () => {
    const html = render('<script>alert(1)</script>\n\nsee <img src=x onerror=alert(1)>')
    expect(html).toContain('&lt;script&gt;alert(1)&lt;/script&gt;')
    expect(parse(html).querySelector('script, img')).toBeNull()
  })

  it('joins single line breaks into one paragraph and splits on a blank line', () => {
    expect(render('one\ntwo')).toBe('<p>one\ntwo</p>\n')
    expect(render('one\n\ntwo')).toBe('<p>one</p>\n<p>two</p>\n')
    expect(render('one  \ntwo')).toBe('<p>one<br>\ntwo</p>\n')
  })

  it('links neither bare addresses nor typesets quotes and dashes', () => {
    expect(render('see https://example.com "quoted" -- (c)')).toBe('<p>see https://example.com &quot;quoted&quot; -- (c)</p>\n')
    expect(render('<https://example.com>')).toContain('<a href="https://example.com">')
  })

  it.each([
    ['[x](javascript:alert(1))', false],
    ['[x]( JavaScript:alert(1) )', false],
    ['[x](vbscript:msgbox)', false],
    ['[x](file:///etc/passwd)', false],
    ['[x](data:text/html;base64,PHNjcmlwdD4=)', false],
    ['![x](DATA:image/svg+xml;base64,PHN2Zz4=)', false],
    ['![x](data:image/png;base64,iVBOR)', true],
    ['![x](data:image/webp;base64,UklG)', true],
    ['[x](https://example.com/a)', true],
  ])('%s becomes a link or picture: %s', (text, linked) => {
    const el = parse(render(text)).querySelector('a, img')
    expect(el !== null).toBe(linked)
  })
})

describe('code blocks', () => {
  it('highlights a named language with hljs and language- names', () => {
    const html = render('```sql\nSELECT name FROM t;\n```')
    expect(html).toMatch(/^<pre><code class="hljs language-sql"><span class="hljs-keyword">SELECT<\/span>/)
  })

  it('shows an unknown language escaped and unhighlighted but styled, with a button in replies', () => {
    const html = render('```nosuchlang\nif a < b && c\n```', reply)
    expect(html).toContain('<pre><code class="hljs language-nosuchlang">if a &lt; b &amp;&amp; c\n</code></pre>')
    expect(html).not.toContain('hljs-')
    expect(html).toContain('class="markdown-it-code-copy "')
  })

  it('detects the language of an unnamed block', () => {
    const html = render('```\ndef greet(name):\n    return f"hi {name}"\n```')
    expect(html).toContain('<pre><code class="hljs">')
    expect(html).toContain('<span class="hljs-keyword">def</span>')
  })

  it('styles indented blocks without highlighting, and leaves inline code alone', () => {
    expect(render('    SELECT 1;\n')).toBe('<pre><code class="hljs">SELECT 1;\n</code></pre>\n')
    expect(render('say `SELECT 1`')).toBe('<p>say <code>SELECT 1</code></p>\n')
  })
})

describe('copy buttons', () => {
  it('gives an empty fenced block no button', () => {
    expect(render('```js\n```', reply)).toBe('<pre><code class="hljs language-js"></code></pre>\n')
  })

  it('wraps the block and puts the button after it with the default settings', () => {
    const root = parse(render('```js\nlet a = 1\n```', reply))
    const wrapper = root.firstElementChild as HTMLElement
    expect(wrapper.getAttribute('style')).toBe('position: relative')
    expect(wrapper.firstElementChild?.tagName).toBe('PRE')
    const button = wrapper.querySelector('button')!
    expect(button.getAttribute('class')).toBe('markdown-it-code-copy ')
    expect(button.getAttribute('title')).toBe('Copy')
    expect(button.getAttribute('style')).toBe(
      'position: absolute; top: 3px; right: 3px; cursor: pointer; outline: none; background-color: transparent; border: 0;color: white',
    )
    const icon = button.querySelector('i.el-icon')!
    expect(icon.getAttribute('style')).toBe('font-size: 21px; opacity: 0.8;')
    expect(icon.querySelector('svg')?.getAttribute('viewBox')).toBe('0 0 1024 1024')
  })

  it('takes its settings', () => {
    const md = createMarkdown([codeCopyExtension({ buttonClass: 'extra', iconStyle: 'font-size: 10px' })])
    const button = parse(render('```\nx\n```', md)).querySelector('button')!
    expect(button.getAttribute('class')).toBe('markdown-it-code-copy extra')
    expect(button.querySelector('i')?.getAttribute('style')).toBe('font-size: 10px')
  })

  it.each([
    ['quotes and ampersands', '```js\nconst s = "a" + \'b\' && x\n```', 'const s = "a" + \'b\' && x\n'],
    ['character references stay literal', '```html\n<p title="&quot;">&amp; &lt; &#169; &nbsp;</p>\n```', '<p title="&quot;">&amp; &lt; &#169; &nbsp;</p>\n'],
    ['an indented block', '    a "b" &amp;\n    c\n', 'a "b" &amp;\nc\n'],
    ['blank lines and trailing spaces', '```\nfirst  \n\n\tlast\n\n```', 'first  \n\n\tlast\n\n'],
  ])('copies %s to the byte', (_name, text, content) => {
    const button = parse(render(text, reply)).querySelector('button')!
    expect(button.getAttribute('data-clipboard-text')).toBe(content)
  })

  it('leaves user messages without buttons', () => {
    expect(render('```js\nx\n```')).not.toContain('button')
  })
})
