import { afterEach, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, ref } from 'vue'
import { codeCopyExtension, MarkdownView, type MarkdownExtension } from './index'

let host: HTMLElement | null = null
afterEach(() => host?.remove())

function mount(source: string, extensions?: MarkdownExtension[]) {
  const text = ref(source)
  const rendered = vi.fn()
  host = document.createElement('div')
  document.body.append(host)
  createApp({
    render: () => h(MarkdownView, { source: text.value, extensions, onRendered: rendered }),
  }).mount(host)
  return { text, rendered, view: host.querySelector('.markdown-view') as HTMLElement }
}

it('renders on mount and follows its source, telling the parent each time', async () => {
  const { text, rendered, view } = mount('# Hi\n\nsome *text*')
  expect(view.innerHTML).toBe('<h1 id="hi" tabindex="-1">Hi</h1>\n<p>some <em>text</em></p>\n')
  expect(rendered).toHaveBeenCalledTimes(1)
  text.value = 'other'
  await nextTick()
  await vi.waitFor(() => expect(view.innerHTML).toBe('<p>other</p>\n'))
  expect(rendered).toHaveBeenCalledTimes(2)
})

it('applies its extensions: copy buttons only where asked for', async () => {
  const reply = mount('```js\nx\n```', [codeCopyExtension()]).view
  expect(reply.querySelector('button.markdown-it-code-copy')?.getAttribute('data-clipboard-text')).toBe('x\n')
  host?.remove()
  expect(mount('```js\nx\n```').view.querySelector('button')).toBeNull()
})
