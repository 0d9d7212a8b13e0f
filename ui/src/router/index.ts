// The route table and the two ways views navigate. Every route but "/" is a modal dialog laid
// over the always-present layout; its view is loaded the first time the route is entered.
import { defineComponent } from 'vue'
import { createRouter, createWebHistory, type LocationQuery, type RouteLocationNormalized } from 'vue-router'
import { invoke, listen, type Unlisten } from '../bridge'

// "/" shows nothing in the outlet: the layout alone is the home view.
const Nothing = defineComponent({ name: 'Home', render: () => null })

export const router = createRouter({
  history: createWebHistory('/'),
  routes: [
    { path: '/', name: 'home', component: Nothing },
    { path: '/login', name: 'login', component: () => import('../session/LoginDialog.vue') },
    { path: '/setting', name: 'setting', component: () => import('../session/SettingDialog.vue') },
  ],
})

export type Query = Record<string, string>

// vue-router allows repeated keys and null values; routes here only ever carry one text each.
export function plainQuery(query: LocationQuery): Query {
  const out: Query = {}
  for (const [key, value] of Object.entries(query)) {
    const first = Array.isArray(value) ? value[0] : value
    if (typeof first === 'string') out[key] = first
  }
  return out
}

function sameQuery(a: Query, b: Query): boolean {
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((k) => b[k] === a[k])
}

// Resolves once the new route is current and its view shown; a push to the location that is
// already current does nothing, so no view is rebuilt.
export async function push(path: string, query: Query = {}): Promise<void> {
  const current = router.currentRoute.value
  if (current.path === path && sameQuery(plainQuery(current.query), query)) return
  await router.push({ path, query })
}

// Leaves an overlay route: back to where a 401 sent the user from, else to the bare layout.
export async function backOrHome(): Promise<void> {
  const callback = plainQuery(router.currentRoute.value.query).callback
  await push(callback ? callback : '/')
}

function reportRoute(to: RouteLocationNormalized): void {
  invoke('frame|route', { path: to.path, query: plainQuery(to.query) }).catch((err) =>
    console.warn('frame|route failed', err),
  )
}

let started: Unlisten[] = []

// Keeps the core told of the current route and lets it navigate (a 401 answer opens sign-in).
export function startNavigation(): void {
  stopNavigation()
  const offAfter = router.afterEach((to, _from, failure) => {
    if (!failure) reportRoute(to)
  })
  const offNavigate = listen<{ path?: unknown; query?: unknown }>('ui://navigate', (target) => {
    if (!target || typeof target.path !== 'string') return
    const query = target.query && typeof target.query === 'object' ? (target.query as LocationQuery) : {}
    push(target.path, plainQuery(query)).catch((err) => console.warn('navigation failed', err))
  })
  started = [offAfter, offNavigate]
  // The first navigation may already be over when this runs.
  if (router.currentRoute.value.matched.length > 0) reportRoute(router.currentRoute.value)
}

export function stopNavigation(): void {
  for (const off of started) off()
  started = []
}
