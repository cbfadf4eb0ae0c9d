// Configuration for the game-database tooltip script; it must exist before that script runs.
// A file of its own because the page allows no inline script.
window.whTooltips = { colorLinks: true, iconizeLinks: true, renameLinks: true };
