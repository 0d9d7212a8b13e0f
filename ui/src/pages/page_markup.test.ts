// Only new-window web, mail and phone links of a service page are handed to the system.
// (What the markup keeps is checked in Chromium: happy-dom's DOM does not let the sanitizer
// do its work.)
import { describe, expect, it } from 'vitest'
import { externalTarget } from './page_markup'

describe('externalTarget', () => {
  function link(href: string, target: string): { box: HTMLElement; inner: Element } {
    const box = document.createElement('div')
    box.innerHTML = `<p><a href="${href}" ${target ? `target="${target}"` : ''}><b>go</b></a></p>`
    return { box, inner: box.querySelector('b')! }
  }

  it.each([
    ['https://example.com/a?b=1', '_blank', 'https://example.com/a?b=1'],
    ['http://example.com/', '_blank', 'http://example.com/'],
    ['mailto:a@example.com', '_blank', 'mailto:a@example.com'],
    ['tel:+861234', '_blank', 'tel:+861234'],
    ['https://example.com/', '', null],
    ['https://example.com/', '_self', null],
    ['file:///etc/passwd', '_blank', null],
    ['/local/path', '_blank', null],
  ])('%s with target "%s" gives %s', (href, target, expected) => {
    const { box, inner } = link(href, target)
    expect(externalTarget(inner, box)).toBe(expected)
  })

  it('does not look past the page block for a link', () => {
    const outer = document.createElement('a')
    outer.href = 'https://example.com/'
    outer.target = '_blank'
    const box = document.createElement('div')
    box.innerHTML = '<span>text</span>'
    outer.appendChild(box)
    expect(externalTarget(box.querySelector('span'), box)).toBe(null)
  })
})
