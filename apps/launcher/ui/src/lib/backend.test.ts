// The backend inside the launcher window, over the real framework modules and a scripted bridge.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { Backend } from './backend';
import type { LrkBridge } from './framework/presence';

interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}

let sent: Sent[];
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

beforeEach(() => {
  sent = [];
  answers = {};
  const bridge: LrkBridge = {
    invoke(cmd, args) {
      sent.push({ cmd, args });
      try {
        return Promise.resolve(answers[cmd]?.(args) ?? null);
      } catch (text) {
        return Promise.reject(text);
      }
    },
  };
  window.__LRK_BRIDGE__ = bridge;
});

afterEach(() => {
  delete window.__LRK_BRIDGE__;
});

function deliver(handlerId: unknown, payload: unknown): void {
  window.__LRK_BRIDGE__!.deliver!(handlerId as number, payload);
}

describe('backend in the launcher', () => {
  it('sends each command with exact argument keys as plain JSON values', async () => {
    const backend = new Backend(null);
    answers.set_game = (args) => ({ echoed: args });
    await backend.setGame('/g/base.nup', null, '/g/dlc.nup', '/g/out');
    await backend.rumble(2, 0.35, 0.15, 400);
    await backend.setUi({ language: 'it' });
    await backend.inspectNup('/g/base.nup', null);
    await backend.resetSettings(['a', 'b']);
    expect(sent).toEqual([
      { cmd: 'set_game', args: { nup: '/g/base.nup', update: null, dlc: '/g/dlc.nup', output: '/g/out' } },
      { cmd: 'pad_rumble', args: { id: 2, low: 0.35, high: 0.15, ms: 400 } },
      { cmd: 'set_ui', args: { patch: { language: 'it' } } },
      { cmd: 'inspect_nup', args: { path: '/g/base.nup', update: null } },
      { cmd: 'reset_settings', args: { keys: ['a', 'b'] } },
    ]);
  });

  it('rejects with the launcher text itself, unchanged', async () => {
    answers.play = () => {
      throw 'The game is not built yet: open Setup';
    };
    const failure = await new Backend(null).play().catch((e: unknown) => e);
    expect(failure).toBe('The game is not built yet: open Setup');
    expect(String(failure)).toBe('The game is not built yet: open Setup');
  });

  it('subscribes with a page handler id and hands each delivered payload to the callback', async () => {
    const backend = new Backend(null);
    const got: unknown[] = [];
    const unsubscribe = await backend.onPads((pads) => got.push(pads));
    const listen = sent.find((s) => s.cmd === 'plugin:event|listen')!;
    expect(listen.args).toMatchObject({ event: 'pads', target: { kind: 'Any' } });
    const handler = listen.args.handler;
    expect(typeof handler).toBe('number');

    deliver(handler, [{ id: 1 }]);
    deliver(9999, 'for nobody');
    expect(got).toEqual([[{ id: 1 }]]);

    await unsubscribe();
    expect(sent.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'pads', handler } });
    deliver(handler, []);
    expect(got).toHaveLength(1);
  });

  it('keeps delivering after a handler throws', async () => {
    const backend = new Backend(null);
    const got: unknown[] = [];
    await backend.onGame(() => {
      throw new Error('page bug');
    });
    await backend.onGame((e) => got.push(e));
    const [first, second] = sent.filter((s) => s.cmd === 'plugin:event|listen').map((s) => s.args.handler);
    const quiet = console.error;
    console.error = () => undefined;
    try {
      expect(() => deliver(first, { kind: 'started' })).not.toThrow();
    } finally {
      console.error = quiet;
    }
    deliver(second, { kind: 'started' });
    expect(got).toEqual([{ kind: 'started' }]);
  });

  it('passes a refused subscription on to its caller', async () => {
    answers['plugin:event|listen'] = () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    };
    await expect(new Backend(null).onPrepare(() => undefined)).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
  });

  it('drives the window buttons and the dialogs through the framework commands', async () => {
    const backend = new Backend(null);
    await backend.windowAction('minimize');
    await backend.windowAction('maximize');
    await backend.windowAction('anything else');
    answers['plugin:dialog|open'] = (args) => ((args.options as { directory: boolean }).directory ? ['/a', '/b'] : '/g/x.nup');
    await expect(backend.pickFile('Choose your game file (.nup)')).resolves.toBe('/g/x.nup');
    await expect(backend.pickFolder('Choose where the built game goes')).resolves.toBeNull();
    expect(sent).toEqual([
      { cmd: 'plugin:window|minimize', args: { label: 'main' } },
      { cmd: 'plugin:window|toggle_maximize', args: { label: 'main' } },
      { cmd: 'plugin:window|close', args: { label: 'main' } },
      {
        cmd: 'plugin:dialog|open',
        args: {
          options: {
            title: 'Choose your game file (.nup)',
            multiple: false,
            directory: false,
            filters: [{ name: 'NUP', extensions: ['nup'] }],
          },
        },
      },
      {
        cmd: 'plugin:dialog|open',
        args: { options: { title: 'Choose where the built game goes', multiple: false, directory: true } },
      },
    ]);
  });
});
