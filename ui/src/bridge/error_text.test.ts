import { describe, expect, it } from 'vitest'
import { errorText } from './error_text'

describe('errorText', () => {
  it.each([
    ['a host service text', 'command x|y not found', 'command x|y not found'],
    ['a service error object', { code: 500, message: '服务器错误' }, '服务器错误'],
    ['an error object without code', { message: '网络异常' }, '网络异常'],
    ['a thrown Error', new Error('boom'), 'boom'],
    ['an object without message', { code: 7 }, '{"code":7}'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'unknown error'],
  ])('shows %s as one line', (_what, err, text) => {
    expect(errorText(err)).toBe(text)
  })
})
