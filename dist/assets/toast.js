import { listen } from "./event.js";
listen("toast", () => {});
