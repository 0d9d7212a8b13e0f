// Highlighting, and above all automatic language detection, is far too slow for the window's
// thread (tens of milliseconds per kilobyte), so it runs here.
import hljs from 'highlight.js'
import { highlightCode } from './highlight'

export interface HighlightRequest {
  key: string
  code: string
  lang: string
}
export interface HighlightAnswer {
  key: string
  html: string
}

self.onmessage = (event: MessageEvent<HighlightRequest>) => {
  const { key, code, lang } = event.data
  const answer: HighlightAnswer = { key, html: highlightCode(hljs, code, lang) }
  self.postMessage(answer)
}
