export { codeCopyExtension, defaultCodeCopySettings, type CodeCopySettings } from './copy'
export type { MarkdownExtension } from './render'
export { default as MarkdownView } from './MarkdownView.vue'
