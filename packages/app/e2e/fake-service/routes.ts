// Every route module of the fake service; a new module is registered by one line here.
import type { RouteModule } from './server';
import { oauthRoutes } from './oauth';
import { runRoutes } from './runs';
import { groupsRoutes } from './groups';
import { commentRoutes } from './comments';
import { liveRoutes } from './live';

export const ALL_ROUTES: RouteModule[] = [
  oauthRoutes,
  runRoutes,
  groupsRoutes,
  commentRoutes,
  liveRoutes,
];
