// Starts `corvo-chat --headless` in a fresh data folder and Chromium under playwright-core,
// for journeys that drive the real client through a real browser.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync, chmodSync, mkdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { spawnListening } from './listening_process.mjs'

const here = dirname(fileURLToPath(import.meta.url))
export const repoRoot = resolve(here, '..', '..')
export const artifactsDir = join(repoRoot, 'e2e', 'artifacts')

export function corvoChatPath() {
  return process.env.CORVO_CHAT_BIN || join(repoRoot, 'build', 'src', 'corvo-chat')
}

// A recording stand-in for xdg-open, first on PATH: what the client hands to the system
// lands in `opened` (one address a line) instead of a browser window.
function fakeXdgOpen(root) {
  const bin = join(root, 'bin')
  mkdirSync(bin)
  const opened = join(root, 'opened.txt')
  writeFileSync(opened, '')
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`)
  chmodSync(join(bin, 'xdg-open'), 0o755)
  return { bin, opened }
}

// Runs corvo-chat with `args` until its `listening` line; resolves with the process, the
// address it printed and its folders.
export async function startClient(args = ['--headless']) {
  const root = mkdtempSync(join(tmpdir(), 'corvo-e2e-'))
  const dataDir = join(root, 'data')
  mkdirSync(dataDir)
  const xdg = fakeXdgOpen(root)
  const { proc, address: line, exited, stdout, stderr } = await spawnListening(
    corvoChatPath(),
    args,
    { env: { ...process.env, CORVO_DATA_DIR: dataDir, PATH: `${xdg.bin}:${process.env.PATH}` } },
    'corvo-chat',
  )
  const url = new URL(line)
  return {
    proc,
    url: line,
    origin: url.origin,
    token: url.searchParams.get('token'),
    dataDir,
    openedFile: xdg.opened,
    stdout,
    stderr,
    exited,
    // Ends the process with `signal` and resolves with how it exited; the folders stay until
    // remove(), so a test can read what the exit left behind.
    async stop(signal = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal)
      return exited
    },
    remove() {
      rmSync(root, { recursive: true, force: true })
    },
  }
}

// Waits for a process to end, with the output it wrote; for runs that must refuse to start.
export function runToEnd(args) {
  return new Promise((res) => {
    const proc = spawn(corvoChatPath(), args, { stdio: ['ignore', 'pipe', 'pipe'] })
    let stdout = ''
    let stderr = ''
    proc.stdout.on('data', (d) => (stdout += d))
    proc.stderr.on('data', (d) => (stderr += d))
    proc.on('exit', (code) => res({ code, stdout, stderr }))
  })
}

export async function launchBrowser() {
  // launch() runs Chromium on a fresh temporary profile of its own each time.
  return chromium.launch({
    executablePath: process.env.CORVO_CHROMIUM || '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}
