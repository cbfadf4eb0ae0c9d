import './app.css';
import { routeExternalLinks } from './lib/native/bridge';
import { mountEntry } from './lib/app/mount';
import { dismissTipsOnEscape } from './lib/views/focus';

// Before the app mounts, so no link click can navigate the desktop window away.
routeExternalLinks();
dismissTipsOnEscape(document);

const target = document.getElementById('root');
if (target) mountEntry(target, location.pathname);
