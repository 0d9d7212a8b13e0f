// What the chat input does with a key press and with the typed text, kept apart from the view
// so the rules can be checked without a browser.

export interface KeyPress {
  keyCode: number
  shiftKey: boolean
}

// Enter sends unless Shift is held (Shift+Enter is the line break); Ctrl or Alt with Enter
// still sends. The key code rather than the key name is read on purpose: while an input
// method is composing, Enter arrives with the code 229 and must confirm the composition, not
// send a half-typed message.
export function sendsOnKey(e: KeyPress): boolean {
  return e.keyCode === 13 && !e.shiftKey
}

// Leading and trailing white space of every Unicode kind (the ideographic space included)
// and line breaks go; the text between them is kept exactly, inner line breaks too.
export function trimInput(text: string): string {
  return text.trim()
}
