export function listen() { return () => {}; }
