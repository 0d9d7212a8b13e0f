// The usage record of the account as the service sends it; the left counts exist only when the
// account has a quota.
export interface UsageSummary {
  messageNum?: number
  wordNum?: number
  leftMessage?: number | null
  leftWord?: number | null
  [field: string]: unknown
}

// No quota, and a quota of 0, both mean unlimited.
export function usageValue(left: number | null | undefined): string | number {
  return left === undefined || left === null || left === 0 ? '∞' : left
}
