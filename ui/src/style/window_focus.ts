// Marks the document while the window is not the active one, for the tinted scroll bars.
export function trackWindowFocus(win: Window = window): () => void {
  const root = win.document.documentElement
  const update = () => root.classList.toggle('window-inactive', !win.document.hasFocus())
  win.addEventListener('focus', update)
  win.addEventListener('blur', update)
  update()
  return () => {
    win.removeEventListener('focus', update)
    win.removeEventListener('blur', update)
  }
}
