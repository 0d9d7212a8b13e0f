import { describe, expect, it } from 'vitest'
import { sendsOnKey, trimInput } from './input_rules'

describe('trimInput', () => {
  it.each([
    ['ideographic spaces', '\u3000\u3000你好\u3000', '你好'],
    ['no-break and thin spaces', '\u00a0\u2009hi\u202f\u205f', 'hi'],
    ['line and paragraph separators', '\u2028\u2029x\u2028', 'x'],
    ['byte order mark', '\ufeffx', 'x'],
    ['carriage returns, tabs and new lines', '\r\n\t  x \r\n', 'x'],
    ['inner breaks and spaces kept', '  a \n\n  b\u3000c  ', 'a \n\n  b\u3000c'],
    ['only blanks of every kind', ' \u3000\n\t\u00a0\u2028', ''],
  ])('%s', (_name, input, trimmed) => {
    expect(trimInput(input)).toBe(trimmed)
  })

  it('leaves characters that are not white space, even invisible ones', () => {
    // A zero-width space is a format character: a message of it alone is not blank.
    expect(trimInput('\u200b')).toBe('\u200b')
  })
})

interface Press {
  keyCode: number
  shiftKey: boolean
  ctrlKey?: boolean
  altKey?: boolean
}

describe('sendsOnKey', () => {
  it.each<[Press, boolean, string]>([
    [{ keyCode: 13, shiftKey: false }, true, 'Enter'],
    [{ keyCode: 13, shiftKey: false, ctrlKey: true }, true, 'Ctrl+Enter'],
    [{ keyCode: 13, shiftKey: false, altKey: true }, true, 'Alt+Enter'],
    [{ keyCode: 13, shiftKey: true }, false, 'Shift+Enter'],
    [{ keyCode: 13, shiftKey: true, ctrlKey: true }, false, 'Ctrl+Shift+Enter'],
    [{ keyCode: 229, shiftKey: false }, false, 'Enter confirming an input method composition'],
    [{ keyCode: 32, shiftKey: false }, false, 'Space'],
  ])('%o sends: %s (%s)', (press, sends, _name) => {
    expect(sendsOnKey(press)).toBe(sends)
  })
})
