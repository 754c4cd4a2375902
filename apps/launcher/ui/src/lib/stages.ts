// The seven build stages, by stage number (row stage - 1). Labels are translation keys.

export interface BuildStage {
  id: 'check' | 'exefs' | 'romfs' | 'dlc' | 'generate' | 'compile' | 'finish';
  label: string;
}

export const buildStages: readonly BuildStage[] = [
  { id: 'check', label: 'Check the game files' },
  { id: 'exefs', label: 'Extract the game code' },
  { id: 'romfs', label: 'Prepare the game resources' },
  { id: 'dlc', label: 'Install DLC' },
  { id: 'generate', label: 'Translate the ARM64 code to C' },
  { id: 'compile', label: 'Compile for your PC' },
  { id: 'finish', label: 'Shaders and settings' },
];
