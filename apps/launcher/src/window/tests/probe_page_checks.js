// The probe's checks inside the launcher's page: an async function body run in the page's main
// frame. It calls commands through the real bridge and returns the results as JSON text.
// The probe puts the path of the page build's event module in place of the placeholder below.
const results = [];
const check = (name, ok, detail) => results.push({ name, ok: !!ok, detail: String(detail ?? '') });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));

for (let i = 0; i < 200 && !document.querySelector('#app .titlebar'); i++) await sleep(50);
check('the pages mounted', document.querySelector('#app .titlebar'), document.title);

const bridge = window.__LRK_BRIDGE__;
check('the bridge is present', typeof bridge === 'object' && typeof bridge.invoke === 'function');
check('the bridge object is extensible', bridge && Object.isExtensible(bridge));
// The page subscribes to its events once its state has loaded.
for (let i = 0; i < 100 && typeof bridge?.deliver !== 'function'; i++) await sleep(50);
check('the page installed its deliver', bridge && typeof bridge.deliver === 'function');
const invoke = (cmd, args) => bridge.invoke(cmd, args);

const state = await outcome(invoke('get_state'));
check('get_state answers through the bridge', state.value && state.value.version === '0.1.1',
      JSON.stringify(state));

const text = 'h\u00e9llo "x" </script> \u2713';
const echo = await outcome(invoke('probe_echo', { text, n: 7, extra: [1] }));
check('arguments and answers cross unchanged', echo.value && echo.value.text === text &&
      echo.value.n === 7, JSON.stringify(echo));

const bad = await outcome(invoke('probe_echo', { text: 'a', n: 1.5 }));
check('an ill-typed argument is refused with its key and command',
      typeof bad.error === 'string' && bad.error.startsWith('invalid args `n` for command `probe_echo`: '),
      JSON.stringify(bad));

const missing = await outcome(invoke('plugin:event|listen', { handler: 1 }));
check('a missing argument of a framework command is refused',
      missing.error === 'invalid args `event` for command `listen`: command listen missing required key event',
      JSON.stringify(missing));

const failed = await outcome(invoke('probe_fail'));
check('a failure arrives as the plain text',
      typeof failed.error === 'string' && failed.error === 'probe failure: \u00fcnicode "quoted" </script>',
      JSON.stringify(failed));

const unknown = await outcome(invoke('Play'));
check('an unknown command is not found', unknown.error === 'Command Play not found',
      JSON.stringify(unknown));

for (const cmd of ['plugin:window|set_title', 'plugin:window|maximize', 'plugin:dialog|message',
                   'plugin:shell|open']) {
  const refused = await outcome(invoke(cmd, { label: 'main' }));
  check(`${cmd} is refused by the permission table`,
        refused.error === `Command ${cmd} not allowed by ACL`, JSON.stringify(refused));
}

const unsupported = await outcome(invoke('plugin:path|join', { paths: ['a', 'b'] }));
check('a granted command the window does not offer is refused clearly',
      unsupported.error === 'Command plugin:path|join is not supported by the launcher window',
      JSON.stringify(unsupported));

const badJson = await outcome(invoke('probe_bad_json'));
check('an answer that is not JSON becomes a failure',
      badJson.error === "The command's answer is not valid JSON", JSON.stringify(badJson));

const thrown = await outcome(invoke('probe_throw'));
check('a command that throws fails without ending the program',
      thrown.error === 'Command probe_throw failed: probe threw', JSON.stringify(thrown));

const order = [];
const later = invoke('probe_later').then((v) => order.push(v));
await invoke('probe_echo', { text: 'now', n: 1 }).then((v) => order.push(v.text));
await later;
check('an answer from another thread arrives later without holding others',
      JSON.stringify(order) === JSON.stringify(['now', 'later']), JSON.stringify(order));

// The page's own event module (the same module instance the page uses), named by the probe.
const eventUrl = EVENT_MODULE;
check('the build has an event module', eventUrl, eventUrl);
if (eventUrl) {
  const { listen } = await import(eventUrl);
  const received = [];
  let arrived;
  const allArrived = new Promise((resolve) => (arrived = resolve));
  const unlisten = await listen('probe-event', (record) => {
    received.push(record.payload);
    if (received.length === 3) arrived();
  });
  await invoke('probe_emit', { event: 'probe-event', count: 3 });
  await Promise.race([allArrived, sleep(5000)]);
  check('events pushed from another thread arrive in order',
        JSON.stringify(received.map((p) => p.seq)) === '[0,1,2]' &&
        received.every((p) => p.text === '\u2713 "</script>'), JSON.stringify(received));

  // A flood from another thread, far more than one delivery carries: two subscriptions of one
  // event (the first changes its payload) and one of another, the two events interleaved. Each
  // handler sees each of its events once, in the order sent, with a payload of its own.
  const flood = 20000;
  const first = [];
  const second = [];
  const other = [];
  const floodText = '\u2713 "</script>\\\n\u0001';
  let floodArrived;
  const allFlooded = new Promise((resolve) => (floodArrived = resolve));
  const take = (list) => (record) => {
    list.push(record.payload.text === floodText ? record.payload.seq : `bad text ${record.payload.text}`);
    record.payload.seq = -1;
    if (first.length === flood && second.length === flood && other.length === flood) floodArrived();
  };
  const unlistenFlood = [
    await listen('probe-flood', take(first)),
    await listen('probe-flood', take(second)),
    await listen('probe-other', take(other)),
  ];
  await invoke('probe_flood', { events: ['probe-flood', 'probe-other'], count: flood });
  await Promise.race([allFlooded, sleep(60000)]);
  const inOrder = (list) => list.length === flood && list.every((seq, i) => seq === i);
  const firstWrong = (list) => list.findIndex((seq, i) => seq !== i);
  check('a flood of events reaches each handler once per event, in order',
        inOrder(first) && inOrder(second) && inOrder(other),
        [first, second, other].map((l) => `${l.length} first wrong at ${firstWrong(l)}`).join('; '));
  for (const stop of unlistenFlood) await stop();

  await unlisten();
  await invoke('probe_emit', { event: 'probe-event', count: 1 });
  await sleep(300);
  check('no event arrives after unlisten', received.length === 3, received.length);
}

const badName = await outcome(invoke('plugin:event|listen', { event: 'a b', handler: 9, target: { kind: 'Any' } }));
check('an event name with other characters is refused', typeof badName.error === 'string' &&
      badName.error.startsWith('invalid args `event` for command `listen`: '), JSON.stringify(badName));

// WebKit gives every frame of the view the message handler. A child frame of the page's own
// origin posts through its own handler here, which needs no script of its own in the child and
// so holds whatever the security policy allows; the window answers it with a refusal, without
// the command running.
const childCall = JSON.stringify({ cmd: 'probe_echo', args: { text: 'child', n: 1 } });
const refusal = JSON.stringify({ ok: false, error: "Command calls are accepted only from the launcher's own pages" });
for (const [kind, source] of [['about:blank', null], ['srcdoc', '<p>child</p>']]) {
  const frame = document.createElement('iframe');
  if (source !== null) frame.srcdoc = source;
  const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  document.body.appendChild(frame);
  await Promise.race([loaded, sleep(3000)]);
  const handler = frame.contentWindow?.webkit?.messageHandlers?.lrk;
  const answers = [];
  if (handler) {
    for (const message of [childCall, `${'0'.repeat(32)}\n${childCall}`]) {
      answers.push(await outcome(handler.postMessage(message)));
    }
  }
  check(`a call from an ${kind} child frame is refused`,
        answers.length === 2 && answers.every((a) => a.value === refusal),
        `${frame.contentWindow?.location.href}: ${JSON.stringify(answers)}`);
  frame.remove();
}
const unkeyed = await outcome(window.webkit.messageHandlers.lrk.postMessage(childCall));
check('a message past the bridge is refused in the top frame too', unkeyed.value === refusal,
      JSON.stringify(unkeyed));

let violation = null;
document.addEventListener('securitypolicyviolation', (e) => (violation ??= e.violatedDirective));
window.__probeInlineRan = false;
const inline = document.createElement('script');
inline.textContent = 'window.__probeInlineRan = true;';
document.head.appendChild(inline);
await sleep(500);
check('an inline script is refused by the policy', window.__probeInlineRan === false && violation,
      violation);

let foreignLoaded = false;
const foreign = document.createElement('script');
foreign.src = 'http://127.0.0.1:9/probe.js';
foreign.onload = () => (foreignLoaded = true);
document.head.appendChild(foreign);
const fetched = await outcome(fetch('http://127.0.0.1:9/probe'));
await sleep(200);
check('scripts and connections of other origins are refused', !foreignLoaded && fetched.error,
      String(fetched.error));

const frame = document.createElement('iframe');
frame.src = '/index.html?page=probe';
const frameLoaded = new Promise((resolve) => (frame.onload = resolve));
document.body.appendChild(frame);
await Promise.race([frameLoaded, sleep(5000)]);
check('frames get no bridge', frame.contentWindow && frame.contentWindow.__LRK_BRIDGE__ === undefined);
frame.remove();

const start = location.href;
const popup = window.open('https://example.com/', '_blank');
const link = document.createElement('a');
link.href = 'https://example.com/';
document.body.appendChild(link);
link.click();
link.remove();
location.href = 'file:///etc/hostname';
await sleep(800);
check('navigation stays on the embedded pages', popup === null && location.href === start,
      location.href);

const pick = await invoke('probe_pick_path');
const picked = outcome(invoke('plugin:dialog|open', { options: { title: 'Choose the game',
  multiple: false, directory: false, filters: [{ name: 'NUP', extensions: ['nup'] }] } }));
await sleep(500);
const during = await outcome(invoke('probe_echo', { text: 'during', n: 2 }));
check('the window answers calls while a dialog is open', during.value && during.value.text === 'during',
      JSON.stringify(during));
const accepted = await outcome(invoke('probe_dialog_accept'));
const chosen = await picked;
check('the file dialog answers the chosen path', chosen.value === pick,
      JSON.stringify({ accepted, chosen, pick }));

const cancelled = outcome(invoke('plugin:dialog|open', { options: { title: 'Choose a folder',
  multiple: false, directory: true } }));
await sleep(500);
await outcome(invoke('probe_dialog_cancel'));
const none = await cancelled;
check('a cancelled dialog answers null', none.value === null, JSON.stringify(none));

const badOptions = await outcome(invoke('plugin:dialog|open', { options: { title: 5 } }));
check('ill-typed dialog options are refused', typeof badOptions.error === 'string' &&
      badOptions.error.startsWith('invalid args `options` for command `open`: '), JSON.stringify(badOptions));

const regions = await outcome(Promise.all([
  invoke('plugin:window|internal_toggle_maximize'), invoke('plugin:window|internal_toggle_maximize'),
  invoke('plugin:window|start_dragging')]));
check('the drag-region commands are admitted', regions.value, JSON.stringify(regions));
const wrongLabel = await outcome(invoke('plugin:window|minimize', { label: 'other' }));
check('a window command for another window is refused', wrongLabel.error === 'window not found: other',
      JSON.stringify(wrongLabel));

return JSON.stringify(results);
