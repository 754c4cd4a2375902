// The page script: the theme, then the frame mounted into the start document's #app.
import './theme/theme.css';

import { mount } from 'svelte';

import Shell from './shell/Shell.svelte';

mount(Shell, { target: document.getElementById('app')! });
