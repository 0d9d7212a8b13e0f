// Reactive mirrors of the native stores. The core owns the state; the page only applies the
// changes it is sent (`state://NAME` events) on top of the whole state `frame|ready` answers.
import { reactive } from 'vue'
import { invoke, listen } from './index'
import type { Unlisten } from './types'

export type Id = number | string

export interface UserInfo {
  memberId?: Id
  nickName?: string
  email?: string
  avatar?: string
  [field: string]: unknown
}

export interface SessionMirror {
  userInfo: UserInfo | null
  token: string | null
  logging: boolean
}

export interface Topic {
  id: Id
  name: string
  roleId?: Id | null
  createTime?: number
  [field: string]: unknown
}

export interface ChatMessage {
  id: Id
  topicId?: Id
  role: string
  message: string
  createTime?: number
  [field: string]: unknown
}

export interface ChatMirror {
  topicList: Topic[]
  topicListLoading: boolean
  currentTopic: Id | null
  // null: no topic open; []: an open topic without messages.
  messageList: ChatMessage[] | null
  messageListLoading: boolean
  ws: boolean
}

export interface Route {
  path: string
  query: Record<string, string>
}

export interface FrameMirror {
  isNarrow: boolean
  asideOpen: boolean
  route: Route
  // The product homepage, when the core publishes it with the layout state.
  homepage?: string
}

export interface StateChange {
  set?: Record<string, unknown>
  append?: { index: number; text: string }
}

export const session = reactive<SessionMirror>({ userInfo: null, token: null, logging: false })
export const chat = reactive<ChatMirror>({
  topicList: [],
  topicListLoading: false,
  currentTopic: null,
  messageList: null,
  messageListLoading: false,
  ws: false,
})
export const frame = reactive<FrameMirror>({
  isNarrow: false,
  asideOpen: true,
  route: { path: '/', query: {} },
})

// Applies one change to a mirror. Unknown fields are kept too: the core decides what exists.
export function applyChange(target: object, change: StateChange): void {
  const fields = target as Record<string, unknown>
  if (change.set && typeof change.set === 'object') {
    for (const [key, value] of Object.entries(change.set)) fields[key] = value
  }
  if (change.append && 'messageList' in fields) {
    const list = fields.messageList as ChatMessage[] | null
    const item = list?.[change.append.index]
    if (item) item.message = (item.message ?? '') + change.append.text
  }
}

export interface ReadyAnswer {
  session?: Partial<SessionMirror>
  chat?: Partial<ChatMirror>
  frame?: Partial<FrameMirror>
}

let unlisteners: Unlisten[] = []

// Subscribes to the state events, then asks for the whole state (which also starts the
// session start-up sequence in the core). Events that cross before the answer are covered by
// it; those after it apply on top.
export async function startMirrors(): Promise<void> {
  stopMirrors()
  unlisteners = [
    listen<StateChange>('state://session', (c) => applyChange(session, c)),
    listen<StateChange>('state://chat', (c) => applyChange(chat, c)),
    listen<StateChange>('state://frame', (c) => applyChange(frame, c)),
  ]
  const whole = await invoke<ReadyAnswer>('frame|ready')
  if (whole?.session) applyChange(session, { set: whole.session })
  if (whole?.chat) applyChange(chat, { set: whole.chat })
  if (whole?.frame) applyChange(frame, { set: whole.frame })
}

export function stopMirrors(): void {
  for (const un of unlisteners) un()
  unlisteners = []
}
