// The headless host's access token has been traded for a cookie by the time any script runs;
// it is no part of a route. Imported first, before the router reads the address.
const start = new URL(window.location.href)
if (start.searchParams.has('token')) {
  start.searchParams.delete('token')
  window.history.replaceState(window.history.state, '', start.pathname + start.search + start.hash)
}
