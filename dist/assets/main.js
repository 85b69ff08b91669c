import { listen } from "./event.js";
listen("settings-changed", () => {});
