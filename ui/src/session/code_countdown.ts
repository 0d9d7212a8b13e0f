// The verification-code button state, one for both code buttons of the sign-in dialog: a
// countdown started on the register tab blocks the reset tab's button too.
import { ref, type Ref } from 'vue'

export const CODE_IDLE_LABEL = '获取验证码'

export type CodeType = 'register' | 'reset'

export interface CodeCountdownDeps {
  // Sends the code request; resolves with the service envelope, whose `data` is the number of
  // seconds before another code may be asked for. A rejection was already shown to the user.
  send(email: string, type: CodeType): Promise<unknown>
  warn(text: string): void
  info(text: string): void
}

export interface CodeCountdown {
  label: Ref<string | number>
  sending: Ref<boolean>
  request(email: string, type: CodeType): Promise<void>
  stop(): void
}

function secondsOf(answer: unknown): number {
  const data = (answer as { data?: unknown } | null)?.data
  const n = typeof data === 'number' ? data : Number(data)
  return Number.isFinite(n) ? n : 0
}

export function createCodeCountdown(deps: CodeCountdownDeps): CodeCountdown {
  const label = ref<string | number>(CODE_IDLE_LABEL)
  const sending = ref(false)
  let timer: ReturnType<typeof setInterval> | undefined

  function stop() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  async function request(email: string, type: CodeType) {
    if (sending.value || label.value !== CODE_IDLE_LABEL) return
    if (email === '') {
      deps.warn('邮箱不能为空')
      return
    }
    sending.value = true
    let answer: unknown
    try {
      answer = await deps.send(email, type)
    } catch {
      sending.value = false
      return
    }
    sending.value = false
    deps.info('验证码已发送')
    let left = secondsOf(answer)
    stop()
    timer = setInterval(() => {
      left -= 1
      if (left <= 0) {
        label.value = CODE_IDLE_LABEL
        stop()
      } else {
        label.value = left
      }
    }, 1000)
  }

  return { label, sending, request, stop }
}
