// Toasts and corner notifications the core asks for (request failures, mostly).
import { ElMessage, ElNotification } from 'element-plus'
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/notification/style/css'
import { listen, type Unlisten } from '../bridge'

const TOAST_KINDS = ['success', 'warning', 'info', 'error'] as const
type ToastKind = (typeof TOAST_KINDS)[number]

export interface ToastRequest {
  kind?: string
  text?: string
  duration?: number
}

export interface NotifyRequest {
  kind?: string
  title?: string
  message?: string
  duration?: number
  offset?: number
  icon?: string
}

function toastKind(kind: unknown): ToastKind {
  return TOAST_KINDS.includes(kind as ToastKind) ? (kind as ToastKind) : 'info'
}

// Without a duration the kit's own 3000 ms applies.
export function showToast(req: ToastRequest): void {
  ElMessage({
    type: toastKind(req.kind),
    message: req.text ?? '',
    ...(typeof req.duration === 'number' ? { duration: req.duration } : {}),
  })
}

// Only the error kind carries a colour; anything else is the plain notification.
export function showNotify(req: NotifyRequest): void {
  ElNotification({
    ...(req.kind === 'error' ? { type: 'error' as const } : {}),
    title: req.title ?? '',
    message: req.message ?? '',
    ...(typeof req.duration === 'number' ? { duration: req.duration } : {}),
    ...(typeof req.offset === 'number' ? { offset: req.offset } : {}),
    ...(typeof req.icon === 'string' ? { icon: req.icon } : {}),
  })
}

export function startNotices(): Unlisten {
  const offToast = listen<ToastRequest>('ui://toast', (req) => req && showToast(req))
  const offNotify = listen<NotifyRequest>('ui://notify', (req) => req && showNotify(req))
  return () => {
    offToast()
    offNotify()
  }
}
