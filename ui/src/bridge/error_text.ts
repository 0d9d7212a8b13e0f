// A command fails with a JSON value: a text for host services, {code?, message} for service
// operations. Views show one line of text either way.
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err
  if (err instanceof Error) return err.message
  if (err !== null && typeof err === 'object') {
    const message = (err as { message?: unknown }).message
    if (typeof message === 'string') return message
  }
  if (err === undefined) return 'unknown error'
  try {
    return JSON.stringify(err)
  } catch {
    return String(err)
  }
}
