// An observable boolean bound to one media condition of the window's content area.
import { shallowRef, type Ref } from 'vue'

export interface MediaQuerySource {
  matchMedia(query: string): MediaQueryList
}

export class MediaQueryFlag {
  readonly query: string
  // A shallowRef only notifies when the stored value actually changes.
  readonly value: Ref<boolean>
  private list: MediaQueryList | null = null
  private readonly onChange = (e: MediaQueryListEvent) => {
    this.value.value = e.matches
  }

  constructor(query: string, source: MediaQuerySource = window) {
    this.query = query
    this.list = source.matchMedia(query)
    this.value = shallowRef(this.list.matches)
    this.list.addEventListener('change', this.onChange)
  }

  dispose(): void {
    this.list?.removeEventListener('change', this.onChange)
    this.list = null
  }
}
