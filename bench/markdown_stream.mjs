// Streams a 40 KB reply into the real MarkdownView in Chromium and compares the main-thread
// rendering time with rendering everything once per fragment. See markdown_stream.sh.
import { spawn } from 'node:child_process'
import { createServer } from 'node:http'
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { loadavg, cpus, tmpdir } from 'node:os'
import { dirname, extname, join, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const root = resolve(here, '..')
const ui = join(root, 'ui')
const fromUi = createRequire(join(ui, 'package.json'))
const fromE2e = createRequire(join(root, 'e2e', 'package.json'))
const load = (req, name) => import(pathToFileURL(req.resolve(name)).href)

const replyPath = process.env.CORVO_BENCH_REPLY || resolve(root, '..', 'shared', 'bench', 'reply-40k.md')
const FRAGMENT = Number(process.env.CORVO_BENCH_FRAGMENT || 12)
const PER_SECOND = Number(process.env.CORVO_BENCH_RATE || 200)
const EVERY = Number(process.env.CORVO_BENCH_BASELINE_EVERY || 40)
// --webkit: in the client's real window (corvo-chat under Xvfb, the page served as its UI)
const WEBKIT = process.argv.includes('--webkit')
const CLIENT = process.env.CORVO_CHAT_BIN || join(root, 'build', 'src', 'corvo-chat')

if (!existsSync(replyPath)) {
  console.error(`markdown_stream: no reply text at ${replyPath} (set CORVO_BENCH_REPLY)`)
  process.exit(1)
}
const reply = readFileSync(replyPath, 'utf8')

const { build } = await load(fromUi, 'vite')
const { default: vue } = await load(fromUi, '@vitejs/plugin-vue')
const playwright = await load(fromE2e, 'playwright-core')
const chromium = playwright.chromium ?? playwright.default.chromium

const work = mkdtempSync(join(tmpdir(), 'corvo-md-bench-'))
const out = join(work, 'page')
const cleanups = []
try {
  await build({
    configFile: false,
    logLevel: 'error',
    root: join(here, 'markdown_page'),
    base: './',
    plugins: [vue()],
    resolve: {
      alias: [
        { find: /^vue$/, replacement: fromUi.resolve('vue/dist/vue.runtime.esm-bundler.js') },
        { find: /^highlight\.js$/, replacement: join(dirname(fromUi.resolve('highlight.js/package.json')), 'es', 'index.js') },
      ],
    },
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  })
  const figures = WEBKIT ? await inWindow() : await inChromium()
  report(figures, WEBKIT ? 'the client window (WebKitGTK)' : 'Chromium')
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup()
  rmSync(work, { recursive: true, force: true })
}

async function inChromium() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }
  const http = createServer((req, res) => {
    const path = join(out, decodeURIComponent(new URL(req.url, 'http://x').pathname))
    if (!path.startsWith(out) || !existsSync(path) || path === out) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': types[extname(path)] || 'application/octet-stream' }).end(readFileSync(path))
  })
  await new Promise((r) => http.listen(0, '127.0.0.1', r))
  cleanups.push(() => http.close())
  const browser = await chromium.launch({
    executablePath: process.env.CORVO_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  })
  cleanups.push(() => browser.close())
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } })
  await page.goto(`http://127.0.0.1:${http.address().port}/index.html`)
  await page.waitForFunction(() => window.markdownBench !== undefined)
  const live = await page.evaluate(([t, f, r]) => window.markdownBench.stream(t, f, r), [reply, FRAGMENT, PER_SECOND])
  const naive = await page.evaluate(([t, f, e]) => window.markdownBench.baseline(t, f, e), [reply, FRAGMENT, EVERY])
  return { live, naive, same: live.markup === naive.markup }
}

async function inWindow() {
  if (!existsSync(CLIENT)) throw new Error(`markdown_stream: ${CLIENT} not built (set CORVO_CHAT_BIN)`)
  writeFileSync(join(out, 'reply.md'), reply)
  writeFileSync(join(out, 'settings.json'), JSON.stringify({ fragment: FRAGMENT, rate: PER_SECOND, every: EVERY }))
  // The page hands its figures to the open-address command; this xdg-open records them.
  const bin = join(work, 'bin')
  const opened = join(work, 'opened.txt')
  mkdirSync(bin)
  writeFileSync(opened, '')
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`)
  chmodSync(join(bin, 'xdg-open'), 0o755)

  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  })
  cleanups.push(() => xvfb.kill())
  const display = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error('Xvfb did not start')), 10000)
    xvfb.stdio[3].on('data', (d) => {
      clearTimeout(timer)
      res(String(d).trim())
    })
  })
  const env = {
    ...process.env,
    DISPLAY: `:${display}`,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    XDG_CACHE_HOME: join(work, 'cache'),
    XDG_DATA_HOME: join(work, 'share'),
    XDG_CONFIG_HOME: join(work, 'config'),
    CORVO_DATA_DIR: join(work, 'data'),
    CORVO_ASSET_DIR: out,
    PATH: `${bin}:${process.env.PATH}`,
  }
  delete env.DBUS_SESSION_BUS_ADDRESS
  const client = spawn(CLIENT, [], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  client.stderr.on('data', (d) => (stderr += d))
  cleanups.push(() => client.kill())
  const deadline = Date.now() + 300000
  for (;;) {
    const line = readFileSync(opened, 'utf8').split('\n').find((l) => l.startsWith('https://bench.invalid/#'))
    if (line) return JSON.parse(decodeURIComponent(line.slice(line.indexOf('#') + 1)))
    if (client.exitCode !== null || Date.now() > deadline)
      throw new Error('markdown_stream: the window gave no figures; its output:\n' + stderr.slice(-3000))
    await new Promise((r) => setTimeout(r, 500))
  }
}

function report({ live, naive, same }, where) {
  const kb = (reply.length / 1024).toFixed(1)
  const ms = (v) => v.toFixed(1)
  console.log(`markdown_stream: ${kb} KB reply, ${live.fragments} fragments of ${FRAGMENT} characters at ${PER_SECOND}/s, in ${where}`)
  console.log(`  (${cpus().length} processors, load average ${loadavg()[0].toFixed(1)} at the end: a busy machine stretches every task)`)
  console.log(`  MarkdownView:  ${live.renders} renderings in ${ms(live.streamMs)} ms of streaming (+${ms(live.settleMs)} ms until the last highlight), highlighting in the ${live.highlighting}`)
  console.log(`                 main-thread rendering ${ms(live.renderMs)} ms, longest rendering ${ms(live.longestRenderMs)} ms`)
  console.log(`                 slowest renderings: ${live.slowest.join('; ')}`)
  const counted = live.longTaskCount === null ? 'not reported by this engine' : `${live.longTaskCount}${live.longTaskCount ? `, longest ${ms(live.longestTaskMs)} ms` : ''}`
  console.log(`                 main-thread tasks over 50 ms: ${counted}; longest stall of a 4 ms timer ${ms(live.longestGapMs)} ms`)
  if (live.longestFrame) console.log(`                 longest animation frame ${live.longestFrame}`)
  console.log(`  baseline:      whole text rendered and highlighted once per fragment on the main thread;`)
  console.log(`                 measured on every ${EVERY}th fragment (${naive.sampled} renderings, ${ms(naive.sampledMs)} ms) and scaled by ${EVERY}:`)
  console.log(`                 ~${ms(naive.estimatedMs)} ms for the stream, longest rendering ${ms(naive.longestMs)} ms`)
  console.log(`  ratio main-thread rendering time, baseline / MarkdownView: ${(naive.estimatedMs / live.renderMs).toFixed(1)}x (target >= 20x)`)
  console.log(`  ratio longest rendering task / 50 ms: ${(live.longestRenderMs / 50).toFixed(2)}, longest task of any kind / 50 ms: ${(Math.max(live.longestTaskMs, live.longestGapMs) / 50).toFixed(2)} (target <= 1)`)
  console.log(`  final markup equal to one full render: ${same ? 'yes' : 'NO'}`)
  if (!same) process.exitCode = 1
}
