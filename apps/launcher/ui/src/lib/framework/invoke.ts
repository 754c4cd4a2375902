// Page-side command calls: the launcher's own commands by plain name and the framework's own as
// "plugin:<plugin>|<command>". Answers and failure texts pass through unchanged.
import { bridge, plainArgs } from './bridge';

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, plainArgs(args)) as Promise<T>;
}
