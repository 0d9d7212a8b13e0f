// Starts a program that announces itself with one `listening ADDRESS` line on stdout (both
// corvo-chat --headless and corvo-server do) and waits for that line.
import { spawn } from 'node:child_process'

// Resolves with the process, the address it printed, a promise of how it exited, and its
// output so far; rejects when it exits first or says nothing within 15 s.
export async function spawnListening(program, args, options, name) {
  const proc = spawn(program, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] })
  let stdout = ''
  let stderr = ''
  proc.stderr.on('data', (d) => (stderr += d))
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal })))
  const address = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`${name}: no listening line within 15 s; stderr: ${stderr}`)), 15000)
    proc.stdout.on('data', (d) => {
      stdout += d
      const m = stdout.match(/^listening (\S+)\n/m)
      if (m) {
        clearTimeout(timer)
        res(m[1])
      }
    })
    exited.then(({ code }) => {
      clearTimeout(timer)
      rej(new Error(`${name} exited with ${code} before listening; stderr: ${stderr}`))
    })
  })
  return { proc, address, exited, stdout: () => stdout, stderr: () => stderr }
}
