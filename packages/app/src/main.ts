import './app.css';
import { routeExternalLinks } from './lib/native/bridge';
import { mountEntry } from './lib/app/mount';

// Before the app mounts, so no link click can navigate the desktop window away.
routeExternalLinks();

const target = document.getElementById('root');
if (target) mountEntry(target, location.pathname);
