// The two flags that arrange the side panel. `isNarrow` is measured here and reported to the
// core; `asideOpen` belongs to the core (the chat store closes the drawer on a topic pick), so
// the page reads it from the frame mirror and asks the core to change it.
import { computed, shallowRef, watch, type WatchStopHandle } from 'vue'
import { invoke } from '../bridge'
import { frame } from '../bridge/mirrors'
import { MediaQueryFlag, type MediaQuerySource } from './media_query_flag'

export const NARROW_QUERY = '(max-width: 820px)'

// Reactive itself, so that readers evaluated before start-up follow the flag once it exists.
const narrowFlag = shallowRef<MediaQueryFlag | null>(null)
let stopReporting: WatchStopHandle | null = null

function reportNarrow(value: boolean): void {
  invoke('frame|narrow', { value }).catch((err) => console.warn('frame|narrow failed', err))
}

// Creates the one shared narrow flag and reports its value now and on every change; the core
// then sets asideOpen to the negation.
export function startFlags(source: MediaQuerySource = window): void {
  stopFlags()
  const flag = new MediaQueryFlag(NARROW_QUERY, source)
  narrowFlag.value = flag
  // What the core will answer once it hears the width; set now so a narrow start never
  // flashes the drawer open.
  frame.isNarrow = flag.value.value
  frame.asideOpen = !flag.value.value
  reportNarrow(flag.value.value)
  stopReporting = watch(flag.value, reportNarrow)
}

export function stopFlags(): void {
  stopReporting?.()
  stopReporting = null
  narrowFlag.value?.dispose()
  narrowFlag.value = null
}

export const isNarrow = computed(() => (narrowFlag.value ? narrowFlag.value.value.value : frame.isNarrow))
export const asideOpen = computed(() => frame.asideOpen)

export function setAsideOpen(value: boolean): Promise<void> {
  return invoke<void>('frame|setAsideOpen', { value }).catch((err) =>
    console.warn('frame|setAsideOpen failed', err),
  )
}

export function toggleAside(): Promise<void> {
  return setAsideOpen(!asideOpen.value)
}
