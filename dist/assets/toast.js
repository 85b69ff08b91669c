// The notice card: drawn from each "toast" event, animated in, faded out by its own timer. Clicks are
// hit-tested natively, so for a notice with actions the page reports where its card and button lie.
import { invoke, listen } from "./event.js";

const DEFAULT_MS = 2100;
const $ = (id) => document.getElementById(id);
let fadeTimer = null;

// Border box relative to the page, as laid out at rest (the entrance transform is left out).
function restRect(node) {
  let left = 0;
  let top = 0;
  for (let n = node; n; n = n.offsetParent) {
    left += n.offsetLeft;
    top += n.offsetTop;
  }
  return [Math.round(left), Math.round(top), Math.round(node.offsetWidth), Math.round(node.offsetHeight)];
}

function show(notice) {
  const n = notice ?? {};
  const text = (v) => (typeof v === "string" ? v : "");
  const root = document.documentElement;
  root.dir = n.lang === "en" ? "ltr" : "rtl";
  root.lang = n.lang === "en" ? "en" : "ar";
  root.setAttribute(
    "data-theme",
    n.theme === "system" ? (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light") : text(n.theme),
  );

  const card = $("toast");
  card.className = `toast ${text(n.kind)}`.trim();
  $("title").textContent = text(n.title);
  $("after").textContent = text(n.after);
  $("before").textContent = text(n.before);
  $("detail").textContent = text(n.detail);
  $("fix").textContent = text(n.fix);
  $("ignore").textContent = text(n.ignore);
  $("line").hidden = text(n.after) === "";
  $("detail").hidden = text(n.detail) === "";
  $("actions").hidden = text(n.fix) === "";

  void card.offsetWidth; // start the entrance from the hidden state
  card.classList.add("show");

  clearTimeout(fadeTimer);
  const ms = Number(n.ms) > 0 ? Number(n.ms) : DEFAULT_MS;
  fadeTimer = setTimeout(() => {
    card.classList.replace("show", "hide");
  }, ms);

  if (text(n.fix) !== "") {
    invoke("toast_layout", { card: restRect(card), ignore: restRect($("ignore")) }).catch(() => {});
  }
}

listen("toast", show);
