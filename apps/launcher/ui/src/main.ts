// The page script: the theme, then the frame mounted into the start document's #app.
import './theme/theme.css';

import { mount } from 'svelte';

import App from './App.svelte';

mount(App, { target: document.getElementById('app')! });
