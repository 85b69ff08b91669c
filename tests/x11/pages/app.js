// Drives the bridge from the page: a few commands on load, then reports what came back.
const bridge = window.webkit.messageHandlers.qado;

async function call(message) {
  try {
    return JSON.parse(await bridge.postMessage(message));
  } catch (error) {
    return { thrown: String(error) };
  }
}

window.__qado_event = (name, payloadJson) => {
  bridge.postMessage({ cmd: "got_event", args: { name, payload: JSON.parse(payloadJson) } });
};

document.addEventListener("mousedown", (e) => {
  bridge.postMessage({ cmd: "clicked", args: { x: e.screenX, y: e.screenY } });
});

const results = [
  await call({ cmd: "echo", args: { text: "مرحبا \u2028 😀" } }),
  await call({ cmd: "fail", args: {} }),
  await call({ cmd: "never", args: {} }),
  await call({ cmd: "twice" }),
  await call({ cmd: 5, args: {} }),
  await call({ cmd: "echo", args: [1, 2] }),
];
document.getElementById("status")?.replaceChildren("bridge ready");
bridge.postMessage({ cmd: "ready", args: { results, inline: window.inlineRan === true } });
