// Copying text to the system clipboard from a click, in Chromium and inside the WebKitGTK
// window alike.

// The asynchronous clipboard first; where it is missing or refuses (an embedding that keeps it
// switched off, a page that lost the click's user activation), a selected off-screen text
// area and the copy command, which WebKitGTK allows inside a click handler.
export async function copyText(text: string, doc: Document = document): Promise<boolean> {
  const clipboard = doc.defaultView?.navigator.clipboard
  if (clipboard?.writeText) {
    try {
      await clipboard.writeText(text)
      return true
    } catch {
      // fall through to the copy command
    }
  }
  return copyBySelection(text, doc)
}

function copyBySelection(text: string, doc: Document): boolean {
  const area = doc.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.top = '-1000px'
  area.style.opacity = '0'
  const focused = doc.activeElement as HTMLElement | null
  doc.body.appendChild(area)
  try {
    area.focus()
    area.select()
    area.setSelectionRange(0, text.length)
    return doc.execCommand('copy')
  } catch {
    return false
  } finally {
    area.remove()
    focused?.focus?.()
  }
}

export const COPY_BUTTON_CLASS = 'markdown-it-code-copy'

// One listener on the whole document for the copy buttons of rendered code blocks, whichever
// message they sit in and however often that message is rendered again. Returns its removal.
export function listenForCopyButtons(onCopied: () => void, doc: Document = document): () => void {
  const onClick = (e: Event) => {
    const target = e.target
    if (!(target instanceof Element)) return
    const button = target.closest('.' + COPY_BUTTON_CLASS)
    const text = button?.getAttribute('data-clipboard-text')
    if (text === null || text === undefined) return
    copyText(text, doc).then(
      (copied) => copied && onCopied(),
      () => {},
    )
  }
  doc.addEventListener('click', onClick)
  return () => doc.removeEventListener('click', onClick)
}
