// The stage's nine background pictures, in the order they take turns.
import ruins from './ruins.svg';
import armory from './armory.svg';
import party from './party.svg';
import dungeon from './dungeon.svg';
import roles from './roles.svg';
import mechanics from './mechanics.svg';
import skull from './skull.svg';
import insights from './insights.svg';
import replay from './replay.svg';

export const ART_PICTURES: readonly string[] = [ruins, armory, party, dungeon, roles, mechanics, skull, insights, replay];
export const RUINS_PICTURE = ruins;
