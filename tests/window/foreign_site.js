// A site of another origin for the window to navigate to. Its page tries the bridge every
// way it can and reports what happened to /report; the server prints each report as a line.
// Prints "listening PORT" once ready.
const http = require('http');

const page = `<!doctype html><html><head><meta charset="utf-8"><title>foreign</title></head><body>
<script>
  const command = JSON.stringify({
    id: 1, cmd: 'plugin:store|set', args: { path: '.probe.dat', key: 'intruder', value: true },
  });
  const settle = (p) => Promise.resolve().then(() => p).then(
    (answer) => ({ answered: answer === undefined ? null : answer }),
    (error) => ({ refused: String(error) }));
  (async () => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.corvo;
    const outcome = { bridgeObject: typeof window.__corvo };
    if (window.__corvo) {
      outcome.invoke = await settle(window.__corvo.invoke('plugin:store|set',
        { path: '.probe.dat', key: 'intruder', value: true }));
    }
    if (handler) outcome.direct = await settle(handler.postMessage({ token: '0'.repeat(32), text: command }));
    await fetch('/report', { method: 'POST', body: JSON.stringify(outcome) });
  })();
</script></body></html>`;

const server = http.createServer((req, res) => {
  if (req.method === 'POST' && req.url === '/report') {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      console.log('report ' + body);
      res.end('ok');
    });
    return;
  }
  res.setHeader('Content-Type', 'text/html; charset=utf-8');
  res.end(page);
});
server.listen(0, '127.0.0.1', () => console.log('listening ' + server.address().port));
