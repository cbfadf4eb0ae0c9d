// Module worker: loads WebAssembly from the app origin and reports 2 + 3.
const { instance } = await WebAssembly.instantiateStreaming(fetch('/add.wasm'), {});
postMessage(instance.exports.add(2, 3));
