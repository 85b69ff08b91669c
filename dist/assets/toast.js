// The notice card: drawn from each "toast" event, animated in, faded out by its own timer. Clicks
// are hit-tested natively, so for a notice with actions the page reports where its card and button
// lie.
import {invoke, listen} from './event.js';

const DEFAULT_MS = 2100;
const $ = (id) => document.getElementById(id);
let fadeTimer = null;
let shown = 0;  // counts notices, so a late measurement of an older one is dropped

// Border box relative to the page, as laid out at rest: the card's entrance movement is taken out.
function restRect(node, card) {
  const shift = new DOMMatrixReadOnly(getComputedStyle(card).transform);
  const r = node.getBoundingClientRect();
  return [r.left - shift.m41 + scrollX, r.top - shift.m42 + scrollY, r.width, r.height].map(
      Math.round);
}

function show(notice) {
  const n = notice ?? {};
  const text = (v) => (typeof v === 'string' ? v : '');
  const root = document.documentElement;
  root.dir = n.lang === 'en' ? 'ltr' : 'rtl';
  root.lang = n.lang === 'en' ? 'en' : 'ar';
  root.setAttribute(
      'data-theme',
      n.theme === 'system' ?
          (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light') :
          text(n.theme),
  );

  const card = $('toast');
  card.className = `toast ${text(n.kind)}`.trim();
  $('title').textContent = text(n.title);
  $('after').textContent = text(n.after);
  $('before').textContent = text(n.before);
  $('detail').textContent = text(n.detail);
  $('fix').textContent = text(n.fix);
  $('ignore').textContent = text(n.ignore);
  $('line').hidden = text(n.after) === '';
  $('detail').hidden = text(n.detail) === '';
  $('actions').hidden = text(n.fix) === '';

  void card.offsetWidth;  // start the entrance from the hidden state
  card.classList.add('show');

  clearTimeout(fadeTimer);
  const ms = Number(n.ms) > 0 ? Number(n.ms) : DEFAULT_MS;
  fadeTimer = setTimeout(() => {
    card.classList.replace('show', 'hide');
  }, ms);

  if (text(n.fix) !== '') {
    // Measured once the web fonts of the new texts are in, so the rectangles match what is drawn.
    const mine = ++shown;
    document.fonts.ready.then(() => {
      if (mine !== shown) return;
      invoke('toast_layout', {card: restRect(card, card), ignore: restRect($('ignore'), card)})
          .catch(() => {});
    });
  } else {
    ++shown;
  }
}

listen('toast', show);
