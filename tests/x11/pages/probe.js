// Tries the ways out of the page that the test asks for, and reports what the inner frame can reach.
const bridge = window.webkit.messageHandlers.qado;

window.__qado_event = (name, payloadJson) => {
  if (name !== "act") return;
  const act = JSON.parse(payloadJson);
  if (act.kind === "click") {
    document.getElementById(act.id).click();
  } else if (act.kind === "assign") {
    location.href = act.url;
  } else if (act.kind === "call-while-leaving") {
    // Sent as this document goes, when the view already shows the next page's address.
    window.addEventListener("pagehide", () => {
      bridge.postMessage({ cmd: "while_leaving", args: {} });
    });
    location.href = act.url;
  } else if (act.kind === "throw") {
    throw new Error("the page failed");
  } else if (act.kind === "echo") {
    bridge.postMessage({ cmd: "echoed", args: { name, payload: payloadJson } });
  } else if (act.kind === "ping") {
    bridge.postMessage({ cmd: "pong", args: { href: location.href } });
  }
};

window.addEventListener("message", (event) => {
  bridge.postMessage({ cmd: "frame_report", args: event.data });
});

window.addEventListener("load", () => {
  bridge.postMessage({ cmd: "probe_loaded", args: { href: location.href } });
  document.getElementById("inner").contentWindow.postMessage("ask", "*");
});
