import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { routeExternalLinks } from './lib/native/bridge';

// Before the app mounts, so no link click can navigate the desktop window away.
routeExternalLinks();

const target = document.getElementById('root');
if (target) mount(App, { target });
