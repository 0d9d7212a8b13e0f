// Field rules of the sign-in and settings forms. They run on blur and on submit only: Element
// Plus also validates on every model change, and a rule without a trigger would then fire
// while the user is still typing (or when a tab change empties the fields).
import type { FormItemRule } from 'element-plus'

type Callback = (error?: Error) => void

// How long the confirmation waits before it compares, so that a user who fills the
// confirmation first still has a moment to finish the password.
export const CONFIRM_DELAY_MS = 1000

export function isEmptyText(value: unknown): boolean {
  return value === undefined || value === null || value === ''
}

// Only the empty text fails: a text of spaces is a value the service may judge itself.
export function requiredRule(message: string): FormItemRule {
  return {
    required: true,
    trigger: 'blur',
    validator: (_rule: unknown, value: unknown, callback: Callback) =>
      isEmptyText(value) ? callback(new Error(message)) : callback(),
  }
}

// Compares with the password as it is when the delay has passed, not as it was on blur.
export function confirmationRule(
  password: () => string,
  delayMs: number = CONFIRM_DELAY_MS,
): FormItemRule {
  return {
    required: true,
    trigger: 'blur',
    validator: (_rule: unknown, value: unknown, callback: Callback) => {
      if (isEmptyText(value)) {
        callback(new Error('确认密码不能为空'))
        return
      }
      setTimeout(() => {
        if (value !== password()) callback(new Error('两个密码不一致'))
        else callback()
      }, delayMs)
    },
  }
}

// Counted in code points, as the service counts them: an emoji or a rare CJK character is one.
export function codePointLength(text: string): number {
  let n = 0
  for (const _ of text) n++
  return n
}

export const NICKNAME_MAX = 10

export function nicknameRules(): FormItemRule[] {
  return [
    requiredRule('要更新的昵称不能为空'),
    {
      trigger: 'blur',
      validator: (_rule: unknown, value: unknown, callback: Callback) =>
        typeof value === 'string' && codePointLength(value) > NICKNAME_MAX
          ? callback(new Error('名称不能超过10个字符'))
          : callback(),
    },
  ]
}

export function loginRules(): Record<string, FormItemRule[]> {
  return {
    email: [requiredRule('邮箱不能为空')],
    password: [requiredRule('密码不能为空')],
  }
}

export function registerRules(password: () => string): Record<string, FormItemRule[]> {
  return {
    email: [requiredRule('邮箱不能为空')],
    password: [requiredRule('密码不能为空')],
    rePassword: [confirmationRule(password)],
    code: [requiredRule('验证码不能为空')],
  }
}

export function resetRules(password: () => string): Record<string, FormItemRule[]> {
  return {
    email: [requiredRule('邮箱不能为空')],
    password: [requiredRule('新密码不能为空')],
    rePassword: [confirmationRule(password)],
    code: [requiredRule('验证码不能为空')],
  }
}
