// One chat in the real GTK window under Xvfb, driven with the mouse and the keyboard like a
// person would: sign in through the dialog, send a message, wait for the reply with its
// highlighted code, press a code block's copy button and read the system clipboard.
// Leaves two pictures for a person to look at in e2e/artifacts/ (chat-window-reply.png,
// chat-window-copied.png) and exits with status 1 when a check fails.
//
//   cd e2e && CORVO_CHAT_BIN=... CORVO_SERVER_BIN=... node chat_window.mjs
//
// Needs Xvfb, xdotool, xwd, netpbm and Python 3 with GObject introspection (/usr/bin/python3)
// for reading the clipboard.
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { artifactsDir, corvoChatPath, repoRoot } from './support/headless_client.mjs'
import { startService } from './support/reference_service.mjs'
import { registerAccount, waitFor } from './support/frame_journey.mjs'

const MarkdownIt = createRequire(join(repoRoot, 'ui', 'package.json'))('markdown-it')

const EMAIL = 'window@example.com'
const PASSWORD = 'window-pass-1'
const QUESTION = 'Show me some code'
// Places in the default 1000 x 700 window, from its top-left corner.
const AT = {
  signIn: [80, 652],
  badgeEnd: [165, 650],
  email: [540, 176],
  password: [540, 226],
  loginButton: [380, 326],
  input: [610, 678],
  messages: [580, 350],
}
// The colours of a highlighted code block: its ground and the keyword colour.
const CODE_GROUND = [0x28, 0x2b, 0x2e]
const KEYWORD = [0xcc, 0x78, 0x32]

const work = mkdtempSync(join(tmpdir(), 'corvo-chat-window-'))
const procs = []
let service
// The environment every X client here runs in, once Xvfb is up.
let xEnv = process.env

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms))
}

async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  procs.push(proc)
  let out = ''
  const display = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error('Xvfb did not start')), 10000)
    proc.stdio[3].on('data', (d) => {
      out += d
      if (out.includes('\n')) {
        clearTimeout(timer)
        res(':' + out.trim())
      }
    })
  })
  return display
}

// The screen as rows of RGB pixels.
function screenshot() {
  const xwd = execFileSync('xwd', ['-root', '-silent'], { env: xEnv, maxBuffer: 64 << 20 })
  const ppm = execFileSync('xwdtopnm', [], { input: xwd, maxBuffer: 64 << 20, stdio: ['pipe', 'pipe', 'ignore'] })
  // P6 header: magic, width, height, maximum, each followed by white space.
  const fields = []
  let i = 0
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[i]))) i++
    let token = ''
    while (!/\s/.test(String.fromCharCode(ppm[i]))) token += String.fromCharCode(ppm[i++])
    fields.push(token)
  }
  i++
  const [, width, height, maximum] = fields.map(Number)
  const pixels = ppm.subarray(i)
  // Deep visuals give two bytes a sample, most significant first; scaled to 0..255 here.
  const wide = maximum > 255
  const sample = wide ? (o) => Math.round((pixels.readUInt16BE(o * 2) * 255) / maximum) : (o) => pixels[o]
  return {
    width,
    height,
    ppm,
    at: (x, y) => {
      const o = (y * width + x) * 3
      return [sample(o), sample(o + 1), sample(o + 2)]
    },
  }
}

function savePicture(shot, name) {
  mkdirSync(artifactsDir, { recursive: true })
  const png = execFileSync('pnmtopng', [], { input: shot.ppm, maxBuffer: 64 << 20 })
  const file = join(artifactsDir, name)
  writeFileSync(file, png)
  console.log('wrote', file)
}

// Looks at the screen every half second: grabbing it back to back starves the window's drawing.
async function waitForScreen(check, what, ms = 20000) {
  return waitFor(async () => {
    const seen = check()
    if (!seen) await sleep(500)
    return seen
  }, what, ms)
}

const near = (a, b, tolerance = 6) => a.every((v, k) => Math.abs(v - b[k]) <= tolerance)

// Code blocks whose top edge is on screen inside the message area: [left, top, right].
function visibleBlockTops(shot, area) {
  const blocks = []
  const column = area.x + 60
  for (let y = area.top + 1; y < area.bottom - 40; y++) {
    if (!near(shot.at(column, y), CODE_GROUND) || near(shot.at(column, y - 1), CODE_GROUND)) continue
    let right = column
    while (right < area.right && near(shot.at(right + 1, y + 2), CODE_GROUND)) right++
    let left = column
    while (left > area.x && near(shot.at(left - 1, y + 2), CODE_GROUND)) left--
    blocks.push([left, y, right])
  }
  return blocks
}

function countPixels(shot, colour, box) {
  let n = 0
  for (let y = box.top; y < box.bottom; y++) for (let x = box.x; x < box.right; x++) if (near(shot.at(x, y), colour, 10)) n++
  return n
}

// Nothing owns the clipboard of a fresh Xvfb display, so any text there was put by the window.
function readClipboard(display) {
  const script =
    "import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk, Gdk\n" +
    "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()\nimport sys\nsys.stdout.write(t if t is not None else '')\n"
  return execFileSync('/usr/bin/python3', ['-c', script], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' })
}

async function main() {
  service = await startService(['--reply-interval-ms', '2', '--reply-length', '300'])
  const { token } = await registerAccount(service, EMAIL, PASSWORD)
  const display = await startXvfb()
  const env = {
    ...process.env,
    DISPLAY: display,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    CORVO_DATA_DIR: join(work, 'data'),
    XDG_CACHE_HOME: join(work, 'cache'),
    XDG_DATA_HOME: join(work, 'share'),
    XDG_CONFIG_HOME: join(work, 'config'),
  }
  // No session bus: an instance of its own, whatever else runs.
  delete env.DBUS_SESSION_BUS_ADDRESS
  xEnv = env
  mkdirSync(env.CORVO_DATA_DIR)
  const xdo = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' })

  // Its diagnostics go to a file: a pipe left unread while this script waits would stall it.
  const log = join(work, 'chat.log')
  const chat = spawn(corvoChatPath(), service.clientArgs, { env, stdio: ['ignore', 'ignore', openSync(log, 'w')] })
  procs.push(chat)
  // The page has loaded and found nobody signed in.
  await waitFor(() => readFileSync(log, 'utf8').includes('当前用户未登录'), 'the page started', 30000)
  const id = await waitFor(() => {
    try {
      return xdo('search', '--onlyvisible', '--name', 'CorvoAI').trim().split('\n')[0]
    } catch {
      return null
    }
  }, 'the window')
  const geometry = xdo('getwindowgeometry', '--shell', id)
  const origin = { x: Number(/X=(\d+)/.exec(geometry)[1]), y: Number(/Y=(\d+)/.exec(geometry)[1]) }
  const click = ([x, y]) => xdo('mousemove', String(origin.x + x), String(origin.y + y), 'click', '1')
  const pixel = ([x, y]) => screenshot().at(origin.x + x, origin.y + y)
  const PRIMARY = [0x40, 0x9e, 0xff]
  const SUCCESS = [0x67, 0xc2, 0x3a]

  // Sign in through the dialog.
  await waitForScreen(() => near(pixel(AT.signIn), SUCCESS, 12), 'the sign-in button')
  click(AT.signIn)
  await waitForScreen(() => near(pixel(AT.loginButton), PRIMARY, 40), 'the sign-in dialog')
  const typeInto = async (place, text) => {
    click(place)
    // The field takes the focus a moment after the click.
    await sleep(300)
    xdo('type', '--delay', '40', text)
  }
  await typeInto(AT.email, EMAIL)
  await typeInto(AT.password, PASSWORD)
  click(AT.loginButton)
  // The badge's sign-in button gives way to the user's name, and no shade is left over it.
  await waitForScreen(() => near(pixel(AT.badgeEnd), [255, 255, 255], 3), 'signed in')

  // Send and wait for the whole reply.
  await typeInto(AT.input, QUESTION)
  xdo('key', 'Return')
  const api = (path) => fetch(service.base + path, { headers: { authorization: `Bearer ${token}` } }).then((r) => r.json())
  let previous = null
  const reply = await waitFor(async () => {
    const [topic] = (await api('/chat/topic')).data
    const messages = topic ? (await api(`/chat/${topic.id}/message`)).data : []
    const last = messages.at(-1)
    const now = last?.role === 'assistant' ? last.message : null
    const ended = now && now === previous
    previous = now
    if (!ended) await sleep(300)
    return ended ? now : null
  }, 'the whole reply', 60000)
  const codes = new MarkdownIt().parse(reply, {}).filter((t) => t.type === 'fence').map((t) => t.content)

  const area = { x: origin.x + 280, right: origin.x + 990, top: origin.y + 100, bottom: origin.y + 640 }
  // Highlighting arrives after the text: wait for the keyword colour on a code ground.
  await waitForScreen(() => countPixels(screenshot(), KEYWORD, area) > 20, 'highlighted code')
  // Up the reply until the top of a code block (where its copy button is) is in view.
  let shot = screenshot()
  let blocks = visibleBlockTops(shot, area)
  for (let i = 0; i < 20 && blocks.length === 0; i++) {
    xdo('mousemove', String(origin.x + AT.messages[0]), String(origin.y + AT.messages[1]), 'click', '4')
    await sleep(400)
    shot = screenshot()
    blocks = visibleBlockTops(shot, area)
  }
  assert.ok(blocks.length > 0, 'a code block in view')
  savePicture(shot, 'chat-window-reply.png')

  const [, top, right] = blocks[0]
  xdo('mousemove', String(right - 14), String(top + 15), 'click', '1')
  const copied = await waitFor(() => {
    const text = readClipboard(display)
    return text !== '' ? text : null
  }, 'the code on the clipboard', 10000)
  await sleep(300)
  savePicture(screenshot(), 'chat-window-copied.png')
  assert.ok(codes.includes(copied), `the clipboard holds one whole code block of the reply:\n${copied}`)
  console.log('copied a code block of', copied.length, 'characters, one of', codes.length, 'blocks in the reply')
  console.log('ok: signed in, sent, reply rendered with highlighted code, copied through the copy button')
}

try {
  await main()
} catch (err) {
  console.error(err)
  try {
    savePicture(screenshot(), 'chat-window-failed.png')
  } catch {
    // no display left to picture
  }
  process.exitCode = 1
} finally {
  for (const p of procs.reverse()) p.kill('SIGTERM')
  await service?.stop()
  rmSync(work, { recursive: true, force: true })
}
