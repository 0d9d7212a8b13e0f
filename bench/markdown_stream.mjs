// Streams a 40 KB reply into the real MarkdownView in Chromium and compares the main-thread
// rendering time with rendering everything once per fragment. See markdown_stream.sh.
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs'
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

if (!existsSync(replyPath)) {
  console.error(`markdown_stream: no reply text at ${replyPath} (set CORVO_BENCH_REPLY)`)
  process.exit(1)
}
const reply = readFileSync(replyPath, 'utf8')

const { build } = await load(fromUi, 'vite')
const { default: vue } = await load(fromUi, '@vitejs/plugin-vue')
const playwright = await load(fromE2e, 'playwright-core')
const chromium = playwright.chromium ?? playwright.default.chromium

const out = mkdtempSync(join(tmpdir(), 'corvo-md-bench-'))
const server = { close() {} }
let browser = null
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
  server.close = () => http.close()
  const url = `http://127.0.0.1:${http.address().port}/index.html`

  browser = await chromium.launch({
    executablePath: process.env.CORVO_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
  })
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } })
  await page.goto(url)
  await page.waitForFunction(() => window.markdownBench !== undefined)

  const live = await page.evaluate(([t, f, r]) => window.markdownBench.stream(t, f, r), [reply, FRAGMENT, PER_SECOND])
  const naive = await page.evaluate(([t, f, e]) => window.markdownBench.baseline(t, f, e), [reply, FRAGMENT, EVERY])

  const kb = (reply.length / 1024).toFixed(1)
  const ms = (v) => v.toFixed(1)
  console.log(`markdown_stream: ${kb} KB reply, ${live.fragments} fragments of ${FRAGMENT} characters at ${PER_SECOND}/s, Chromium`)
  console.log(`  (${cpus().length} processors, load average ${loadavg()[0].toFixed(1)} at the end: a busy machine stretches every task)`)
  console.log(`  MarkdownView:  ${live.renders} renderings in ${ms(live.streamMs)} ms of streaming (+${ms(live.settleMs)} ms until the last highlight)`)
  console.log(`                 main-thread rendering ${ms(live.renderMs)} ms, longest rendering ${ms(live.longestRenderMs)} ms`)
  console.log(`                 main-thread tasks over 50 ms: ${live.longTaskCount}${live.longTaskCount ? `, longest ${ms(live.longestTaskMs)} ms` : ''}`)
  console.log(`  baseline:      whole text rendered and highlighted once per fragment on the main thread;`)
  console.log(`                 measured on every ${EVERY}th fragment (${naive.sampled} renderings, ${ms(naive.sampledMs)} ms) and scaled by ${EVERY}:`)
  console.log(`                 ~${ms(naive.estimatedMs)} ms for the stream, longest rendering ${ms(naive.longestMs)} ms`)
  console.log(`  ratio main-thread rendering time, baseline / MarkdownView: ${(naive.estimatedMs / live.renderMs).toFixed(1)}x (target >= 20x)`)
  console.log(`  ratio longest task / 50 ms budget: ${((live.longTaskCount ? live.longestTaskMs : live.longestRenderMs) / 50).toFixed(2)} (target <= 1)`)
  console.log(`  final markup equal to one full render: ${live.markup === naive.markup ? 'yes' : 'NO'}`)
  if (live.markup !== naive.markup) process.exitCode = 1
} finally {
  await browser?.close()
  server.close()
  rmSync(out, { recursive: true, force: true })
}
