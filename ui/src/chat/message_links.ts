// Links in rendered messages. The client window always stays on the client: addresses go to
// the user's default application through the host, and references to places inside a message
// (footnotes, a table of contents) move the message area instead of the document.
import { invoke } from '../bridge'

export function followMessageLink(e: MouseEvent, area: HTMLElement): void {
  const target = e.target
  if (!(target instanceof Element)) return
  const link = target.closest('a')
  if (!link || !area.contains(link)) return
  const href = link.getAttribute('href')
  if (href === null) return
  // The host's own link handler on the body must not open the address a second time.
  e.preventDefault()
  e.stopPropagation()
  if (href.startsWith('#')) {
    scrollToPlace(href.slice(1), link, area)
    return
  }
  invoke('plugin:shell|open', { url: href }).catch((err) => console.warn('opening a link failed', err))
}

function decoded(fragment: string): string {
  try {
    return decodeURIComponent(fragment)
  } catch {
    return fragment
  }
}

// Every message is its own document, so several may use the same names (each reply has its
// footnote 1): the place is looked up in the message holding the link first.
// Heading identifiers are written percent-encoded by the renderer, so the fragment is tried
// as written and decoded.
function scrollToPlace(fragment: string, link: Element, area: HTMLElement): void {
  if (!fragment) return
  const names = new Set([fragment, decoded(fragment)])
  const byId = (root: ParentNode) =>
    Array.from(root.querySelectorAll('[id]')).find((el) => names.has(el.id)) as HTMLElement | undefined
  const message = link.closest('.markdown')
  const place = (message && byId(message)) || byId(area)
  if (!place) return
  const offset = place.getBoundingClientRect().top - area.getBoundingClientRect().top
  area.scrollTop += offset
}
