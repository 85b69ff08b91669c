// A frame inside a page: tells its parent whether it can see the bridge.
window.addEventListener("message", () => {
  const own = typeof window.webkit?.messageHandlers?.qado;
  parent.postMessage({ bridge: own }, "*");
});
