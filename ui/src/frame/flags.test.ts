// The narrow flag follows its media condition and is reported to the core; the side-panel
// flag is the core's, so the page only asks for changes.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick, watch } from 'vue'
import { MediaQueryFlag } from './media_query_flag'
import { asideOpen, isNarrow, NARROW_QUERY, setAsideOpen, startFlags, stopFlags, toggleAside } from './flags'
import { frame } from '../bridge/mirrors'
import { FakeHost } from '../bridge/fake_host'

// A media condition whose result the test sets, as a window resize would.
class FakeMedia {
  matches: boolean
  queries: string[] = []
  private fns = new Set<(e: MediaQueryListEvent) => void>()
  constructor(matches: boolean) {
    this.matches = matches
  }
  matchMedia(query: string): MediaQueryList {
    this.queries.push(query)
    const media = this
    return {
      get matches() {
        return media.matches
      },
      addEventListener: (_: string, fn: (e: MediaQueryListEvent) => void) => media.fns.add(fn),
      removeEventListener: (_: string, fn: (e: MediaQueryListEvent) => void) => media.fns.delete(fn),
    } as unknown as MediaQueryList
  }
  set(matches: boolean) {
    this.matches = matches
    for (const fn of this.fns) fn({ matches } as MediaQueryListEvent)
  }
  get subscribers() {
    return this.fns.size
  }
}

let host: FakeHost

beforeEach(() => {
  host = new FakeHost().install()
})

afterEach(() => {
  stopFlags()
  delete window.__corvo
})

describe('MediaQueryFlag', () => {
  it('starts with the condition, tells observers only of real changes, and unsubscribes', async () => {
    const media = new FakeMedia(false)
    const flag = new MediaQueryFlag('(max-width: 820px)', media)
    const seen: boolean[] = []
    watch(flag.value, (v) => seen.push(v), { flush: 'sync' })
    media.set(false)
    media.set(true)
    media.set(true)
    media.set(false)
    expect(seen).toEqual([true, false])
    flag.dispose()
    expect(media.subscribers).toBe(0)
    media.set(true)
    expect(flag.value.value).toBe(false)
  })
})

describe('isNarrow and asideOpen', () => {
  it('use the 820 px condition and report the start width to the core', () => {
    const media = new FakeMedia(true)
    startFlags(media)
    expect(media.queries).toEqual([NARROW_QUERY])
    expect(NARROW_QUERY).toBe('(max-width: 820px)')
    expect(isNarrow.value).toBe(true)
    // A narrow start shows no drawer, before the core has even answered.
    expect(asideOpen.value).toBe(false)
    expect(host.callsOf('frame|narrow')).toEqual([{ value: true }])
  })

  it('report every change of width class, and only those', async () => {
    const media = new FakeMedia(false)
    startFlags(media)
    media.set(true)
    await nextTick()
    media.set(true)
    await nextTick()
    media.set(false)
    await nextTick()
    expect(host.callsOf('frame|narrow')).toEqual([{ value: false }, { value: true }, { value: false }])
  })

  it('read asideOpen from the frame mirror and ask the core to change it', async () => {
    startFlags(new FakeMedia(true))
    frame.asideOpen = true
    await toggleAside()
    frame.asideOpen = false
    await toggleAside()
    await setAsideOpen(false)
    expect(host.callsOf('frame|setAsideOpen')).toEqual([{ value: false }, { value: true }, { value: false }])
  })
})
