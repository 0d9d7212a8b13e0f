import type { MarkdownIt, RendererRule } from 'markdown-it'
import { escapeHtml } from './highlight'
import type { MarkdownExtension } from './render'

export interface CodeCopySettings {
  iconStyle: string
  buttonStyle: string
  buttonClass: string
}

export const defaultCodeCopySettings: Readonly<CodeCopySettings> = {
  iconStyle: 'font-size: 21px; opacity: 0.8;',
  buttonStyle:
    'position: absolute; top: 3px; right: 3px; cursor: pointer; outline: none; background-color: transparent; border: 0;color: white',
  buttonClass: '',
}

// Two sheets on a 1024 grid: the outline of the one behind (upper left) shows only where the
// front sheet does not cover it; the front sheet is a rounded frame.
const COPY_ICON =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">' +
  '<path fill="currentColor" d="M320 640H192Q128 640 128 576V192Q128 128 192 128H576Q640 128 640 192V320H576V192H192V576H320Z"/>' +
  '<path fill="currentColor" fill-rule="evenodd" d="M448 384H832Q896 384 896 448V832Q896 896 832 896H448Q384 896 384 832V448Q384 384 448 384ZM448 448V832H832V448Z"/>' +
  '</svg>'

function wrapWithButton(render: RendererRule, settings: CodeCopySettings): RendererRule {
  return (tokens, idx, options, env, self) => {
    const html = render(tokens, idx, options, env, self)
    const content = tokens[idx].content
    if (!content) return html
    return (
      '<div style="position: relative">' +
      html +
      `<button class="markdown-it-code-copy ${escapeHtml(settings.buttonClass)}"` +
      ` data-clipboard-text="${escapeHtml(content)}"` +
      ` style="${escapeHtml(settings.buttonStyle)}" title="Copy">` +
      `<i class="el-icon" style="${escapeHtml(settings.iconStyle)}">${COPY_ICON}</i>` +
      '</button></div>'
    )
  }
}

// A copy button on every non-empty fenced or indented code block; its data-clipboard-text
// reads back as the block's content to the byte, final line break included.
export function codeCopyExtension(settings: Partial<CodeCopySettings> = {}): MarkdownExtension {
  const resolved: CodeCopySettings = { ...defaultCodeCopySettings, ...settings }
  return {
    key: 'code-copy:' + JSON.stringify([resolved.iconStyle, resolved.buttonStyle, resolved.buttonClass]),
    install(md: MarkdownIt) {
      const rules = md.renderer.rules
      if (rules.fence) rules.fence = wrapWithButton(rules.fence, resolved)
      if (rules.code_block) rules.code_block = wrapWithButton(rules.code_block, resolved)
    },
  }
}

