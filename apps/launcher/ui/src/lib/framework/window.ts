// Page-side control of the page's own window, `main`: the three title-bar buttons.
import { invoke } from './invoke';

export interface CurrentWindow {
  label: string;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
}

export function getCurrentWindow(): CurrentWindow {
  const label = 'main';
  return {
    label,
    minimize: () => invoke('plugin:window|minimize', { label }),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label }),
    close: () => invoke('plugin:window|close', { label }),
  };
}
