import { afterEach, describe, expect, it, vi } from 'vitest'
import { copyText, listenForCopyButtons } from './clipboard'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function stubClipboard(writeText?: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: writeText ? { writeText } : undefined,
  })
}

// happy-dom has no copy command of its own.
function stubCopyCommand(result: boolean | 'throws') {
  const copied: string[] = []
  const exec = vi.fn((command: string) => {
    if (result === 'throws') throw new Error('not allowed')
    const area = document.activeElement as HTMLTextAreaElement
    if (command === 'copy' && result) copied.push(area.value.slice(area.selectionStart, area.selectionEnd))
    return result
  })
  Object.defineProperty(document, 'execCommand', { configurable: true, value: exec })
  return copied
}

describe('copyText', () => {
  it('uses the asynchronous clipboard where it works', async () => {
    const written: string[] = []
    stubClipboard(async (t) => void written.push(t))
    const copied = stubCopyCommand(true)
    expect(await copyText('a "b" & c')).toBe(true)
    expect(written).toEqual(['a "b" & c'])
    expect(copied).toEqual([])
  })

  it.each([
    ['refuses', async () => Promise.reject(new DOMException('denied', 'NotAllowedError'))],
    ['is missing', undefined],
  ])('falls back to the copy command when the clipboard %s, leaving no trace', async (_name, writeText) => {
    stubClipboard(writeText)
    const copied = stubCopyCommand(true)
    const input = document.createElement('input')
    document.body.append(input)
    input.focus()
    expect(await copyText('line 1\n  line 2\n')).toBe(true)
    expect(copied).toEqual(['line 1\n  line 2\n'])
    expect(document.querySelector('textarea')).toBeNull()
    expect(document.activeElement).toBe(input)
  })

  it.each([
    ['declines', false],
    ['throws', 'throws'],
  ] as const)('reports failure when the copy command %s too', async (_name, result) => {
    stubClipboard(undefined)
    stubCopyCommand(result)
    expect(await copyText('x')).toBe(false)
    expect(document.querySelector('textarea')).toBeNull()
  })
})

describe('listenForCopyButtons', () => {
  it('copies the text of the button clicked, or of the button around the icon clicked, until removed', async () => {
    const written: string[] = []
    stubClipboard(async (t) => void written.push(t))
    const copied = vi.fn()
    document.body.innerHTML =
      '<div><button class="markdown-it-code-copy " data-clipboard-text="one &amp; &quot;two&quot;"><i><svg></svg></i></button>' +
      '<button class="other" data-clipboard-text="not mine">x</button><button class="markdown-it-code-copy">no text</button></div>'
    const stop = listenForCopyButtons(copied)
    document.querySelector('svg')!.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    document.querySelector('.other')!.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    document.querySelectorAll('button')[2].dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await vi.waitFor(() => expect(copied).toHaveBeenCalledTimes(1))
    expect(written).toEqual(['one & "two"'])
    stop()
    document.querySelector('button')!.click()
    await new Promise((r) => setTimeout(r, 0))
    expect(copied).toHaveBeenCalledTimes(1)
  })

  it('tells nothing when nothing could be copied', async () => {
    stubClipboard(async () => Promise.reject(new Error('denied')))
    stubCopyCommand(false)
    const copied = vi.fn()
    document.body.innerHTML = '<button class="markdown-it-code-copy" data-clipboard-text="x"></button>'
    const stop = listenForCopyButtons(copied)
    document.querySelector('button')!.click()
    await new Promise((r) => setTimeout(r, 10))
    expect(copied).not.toHaveBeenCalled()
    stop()
  })
})
