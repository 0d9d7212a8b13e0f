// The probe page's script: one routine per mode (the data-mode of the document). Each
// leaves what it saw in the store ".probe.dat"; ".ready.dat" tells the test it may act.
const bridge = window.__corvo;
const PROBE = '.probe.dat';
const mode = document.documentElement.dataset.mode;

async function record(key, value, path = PROBE) {
  await bridge.invoke('plugin:store|set', { path, key, value });
  await bridge.invoke('plugin:store|save', { path });
}

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (e) {
    return { err: e };
  }
}

const close = () => bridge.invoke('plugin:window|close', { label: 'main' });
const ready = () => record('ready', true, '.ready.dat');

// Our own page, shown in a sandboxed frame: a foreign (opaque) origin inside the window.
function foreignFrame() {
  return new Promise((resolve) => {
    window.addEventListener('message', (e) => resolve(e.data), { once: true });
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.src = '/assets/frame.html';
    document.body.appendChild(frame);
    setTimeout(() => resolve({ timeout: true }), 5000);
  });
}

async function text(path) {
  return (await fetch(path)).text();
}

const modes = {
  async roundtrip() {
    const result = { origin: location.origin, secure: window.isSecureContext };
    const change = new Promise((resolve) => bridge.listen('store://change', resolve));
    result.set = await settle(
      bridge.invoke('plugin:store|set', { path: PROBE, key: 'greeting', value: { text: '你好', n: 1 } }),
    );
    result.change = await change;
    result.get = await settle(bridge.invoke('plugin:store|get', { path: PROBE, key: 'greeting' }));
    result.unknown = await settle(bridge.invoke('probe|nothing', {}));
    result.foreignLabel = await settle(bridge.invoke('plugin:window|minimize', { label: 'other' }));
    result.noLabel = await settle(bridge.invoke('plugin:window|minimize', {}));
    // Without a window manager these change nothing on screen, but each must complete.
    const main = { label: 'main' };
    result.windowOps = [
      await settle(bridge.invoke('plugin:window|toggleMaximize', main)),
      await settle(bridge.invoke('plugin:window|toggleMaximize', main)),
      await settle(bridge.invoke('plugin:window|minimize', main)),
    ];
    result.htmlFallback = (await text('/assets/frame')).includes('frame-marker');
    result.indexFallback = (await text('/no/such/page')).includes('data-mode="roundtrip"');
    result.frame = await foreignFrame();
    await record('result', result);
    await close();
  },

  async exitsave() {
    await bridge.invoke('plugin:store|set', { path: PROBE, key: 'unsaved', value: '退出时保存' });
    await ready();
  },

  async single() {
    bridge.listen('single-instance', async (payload) => {
      await record('forwarded', payload);
      await close();
    });
    await ready();
  },

  // Leaves our origin for the address the test put into the store.
  async navigate() {
    location.href = await bridge.invoke('plugin:store|get', { path: PROBE, key: 'target' });
  },

  // Each drop is recorded; a page that navigated to the dropped file could record no more.
  async drop() {
    const drops = [];
    bridge.listen('window://file-drop', (payload) => {
      drops.push(payload);
      record('drops', drops);
    });
    await ready();
  },

  async drag() {
    // Registered after the bridge's own handler: sees only the presses it lets through.
    document.addEventListener('contextmenu', (e) => e.preventDefault());
    const seen = [];
    document.addEventListener('mousedown', (e) => {
      seen.push(e.target.id || e.target.tagName);
      record('seen', seen);
    });
    await ready();
  },
};

modes[mode]().catch((e) => record('failure', String(e)));
