// What of a service page may enter the client's document, and which of its links leave it.
import DOMPurify from 'dompurify'

// Structure, styles and images stay; scripts, event-handler attributes and script addresses go,
// so nothing the page carries can run inside the client.
export function cleanPageMarkup(html: string): string {
  // Without a DOM it can trust, the sanitizer hands its input back untouched: show nothing.
  if (!DOMPurify.isSupported) return ''
  return DOMPurify.sanitize(html, {
    // A page may open with its <style> block; without this it would be dropped with the head.
    FORCE_BODY: true,
    ADD_TAGS: ['style'],
    ADD_ATTR: ['target'],
    FORBID_TAGS: ['script'],
  })
}

const OPENABLE = /^(https?:\/\/|mailto:|tel:)/i

// The address a click should hand to the system browser, or null when the click is the
// page's own business.
export function externalTarget(target: EventTarget | null, within: Element): string | null {
  let el = target instanceof Element ? target : null
  while (el && el !== within && !(el instanceof HTMLAnchorElement)) el = el.parentElement
  if (!(el instanceof HTMLAnchorElement) || el.target !== '_blank') return null
  const href = el.getAttribute('href') ?? ''
  return OPENABLE.test(href) ? href : null
}
