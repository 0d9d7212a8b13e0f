// The rules run through the same validator library the form uses, so a rule that looks right
// on its own but is read differently there (the required flag, the message) shows up here.
import Schema from 'async-validator'
import type { FormItemRule } from 'element-plus'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  codePointLength,
  loginRules,
  nicknameRules,
  registerRules,
  resetRules,
} from './rules'

// What the form item does on a blur: keep the rules for that trigger, drop the trigger, and
// stop at the first failing rule of the field.
async function check(rules: FormItemRule[], value: unknown): Promise<string | null> {
  const forBlur = rules
    .filter((r) => r.trigger === 'blur')
    .map(({ trigger: _t, ...rule }) => rule)
  try {
    await new Schema({ f: forBlur as never }).validate({ f: value }, { firstFields: true })
    return null
  } catch (err) {
    return (err as { errors: { message: string }[] }).errors[0].message
  }
}

describe('required fields', () => {
  const cases: [string, FormItemRule[], string][] = [
    ['login email', loginRules().email, '邮箱不能为空'],
    ['login password', loginRules().password, '密码不能为空'],
    ['register email', registerRules(() => '').email, '邮箱不能为空'],
    ['register password', registerRules(() => '').password, '密码不能为空'],
    ['register code', registerRules(() => '').code, '验证码不能为空'],
    ['reset email', resetRules(() => '').email, '邮箱不能为空'],
    ['reset new password', resetRules(() => '').password, '新密码不能为空'],
    ['reset code', resetRules(() => '').code, '验证码不能为空'],
    ['nickname', nicknameRules(), '要更新的昵称不能为空'],
  ]
  it.each(cases)('%s: only the empty text fails', async (_what, rules, message) => {
    expect(await check(rules, '')).toBe(message)
    expect(await check(rules, '   ')).toBeNull()
    expect(await check(rules, 'a')).toBeNull()
  })

  it.each(cases)('%s: is marked required and runs on blur only', (_what, rules) => {
    expect(rules.some((r) => r.required)).toBe(true)
    expect(rules.every((r) => r.trigger === 'blur')).toBe(true)
  })
})

describe('password confirmation', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    ['register', registerRules],
    ['reset', resetRules],
  ])('%s: an empty confirmation fails at once', async (_what, rulesOf) => {
    const rules = rulesOf(() => 'secret').rePassword
    expect(rules[0].required).toBe(true)
    // No timer needs to run for this answer.
    expect(await check(rules, '')).toBe('确认密码不能为空')
  })

  it.each([
    ['register', registerRules],
    ['reset', resetRules],
  ])('%s: compares after one second with the password of that moment', async (_what, rulesOf) => {
    let password = 'first'
    const rules = rulesOf(() => password).rePassword
    const results: (string | null)[] = []
    void check(rules, 'first').then((r) => results.push(r))
    await vi.advanceTimersByTimeAsync(999)
    expect(results).toEqual([])
    // Changed during the wait: the comparison sees the new password.
    password = 'second'
    await vi.advanceTimersByTimeAsync(1)
    expect(results).toEqual(['两个密码不一致'])

    void check(rules, 'second').then((r) => results.push(r))
    await vi.advanceTimersByTimeAsync(1000)
    expect(results).toEqual(['两个密码不一致', null])
  })
})

describe('nickname length', () => {
  it.each([
    ['ten ASCII letters', 'abcdefghij', null],
    ['eleven ASCII letters', 'abcdefghijk', '名称不能超过10个字符'],
    ['ten CJK characters', '一二三四五六七八九十', null],
    // Five emoji are ten UTF-16 units but only five characters.
    ['ten emoji', '😀😀😀😀😀😀😀😀😀😀', null],
    ['eleven emoji', '😀😀😀😀😀😀😀😀😀😀😀', '名称不能超过10个字符'],
    ['spaces only', '   ', null],
  ])('%s', async (_what, name, message) => {
    expect(await check(nicknameRules(), name)).toBe(message)
  })

  it('counts code points, not UTF-16 units', () => {
    expect(codePointLength('𠀀a😀')).toBe(3)
  })
})
