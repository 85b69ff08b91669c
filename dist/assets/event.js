// The pages' one way to native code: commands through the web view's script-message handler "qado",
// events delivered by the web-view layer calling window.__qado_event(name, payloadJson), the
// payload as JSON text that is parsed here.

const handlers = new Map();  // event name -> Set of handlers

function post(cmd, args) {
  const bridge = window.webkit?.messageHandlers?.qado;
  if (!bridge) return Promise.reject('bridge unavailable');
  return bridge.postMessage({cmd, args});
}

// Resolves with the reply's value or rejects with the error text.
export async function invoke(cmd, args = {}) {
  let raw;
  try {
    raw = await post(cmd, args ?? {});
  } catch (err) {
    throw typeof err === 'string' ? err : String(err?.message ?? err);
  }
  let reply = raw;
  if (typeof raw === 'string') {
    try {
      reply = JSON.parse(raw);
    } catch {
      throw 'malformed reply';
    }
  }
  if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
  throw reply && typeof reply.error === 'string' ? reply.error : 'malformed reply';
}

// Registers the handler at once; the subscription with the native side runs in the background.
export function listen(event, handler) {
  if (!handlers.has(event)) handlers.set(event, new Set());
  handlers.get(event).add(handler);
  const subscribed = invoke('framework/event/listen', {event}).catch(() => null);
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    handlers.get(event)?.delete(handler);
    subscribed.then((id) => {
      if (typeof id === 'number') invoke('framework/event/unlisten', {event, id}).catch(() => {});
    });
  };
}

window.__qado_event = (name, payloadJson) => {
  const set = handlers.get(name);
  if (!set) return;
  let payload = payloadJson;
  if (typeof payloadJson === 'string') {
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      console.error(`event ${name} has a malformed payload`);
      return;
    }
  }
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`handler of ${name} failed`, err);
    }
  }
};

export const appVersion = () => invoke('framework/app/version');
export const autostartIsEnabled = () => invoke('framework/autostart/is_enabled');
export const autostartEnable = () => invoke('framework/autostart/enable');
export const autostartDisable = () => invoke('framework/autostart/disable');
// theme: "dark", "light" or null to follow the system.
export const setWindowTheme = (theme) => invoke('framework/window/set_theme', {theme});
