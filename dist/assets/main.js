// The settings window: starts up from the native side's replies, renders the record it holds, and
// sends every change as a command, showing the record that comes back.
import {appVersion, autostartDisable, autostartEnable, autostartIsEnabled, invoke, listen, setWindowTheme,} from './event.js';
import {langOf, TEXTS} from './texts.js';

const $ = (id) => document.getElementById(id);
const all = (selector, root = document) => [...root.querySelectorAll(selector)];

const NAV_LABEL = {
  home: 'navHome',
  shortcuts: 'navShortcuts',
  activity: 'navActivity',
  settings: 'navSettings',
  about: 'navAbout',
  developer: 'navDev',
};
const UPDATE_TEXT = {
  idle: 'updIdle',
  checking: 'updChecking',
  latest: 'updLatest',
  found: 'updFound',
  fail: 'updFail',
  installing: 'updInstalling',
};
// The shortcut rows, in order: kind, settings field, title and hint keys.
const SHORTCUT_ROWS = [
  ['smart', 'shortcut', 'scSmart', 'scSmartHint'],
  ['ar', 'shortcut_ar', 'scAr', 'scArHint'],
  ['en', 'shortcut_en', 'scEn', 'scEnHint'],
  ['undo', 'shortcut_undo', 'scUndo', 'scUndoHint'],
  ['num', 'shortcut_num', 'scNum', 'scNumHint'],
];
const SAMPLES =
    ['hgsghl ugd;l', 'a;vh [.dgh ugn hgl,hthm', 'اثممخ صخقمي', 'ihgsghl ugd;l ,vplm hggi ,fv;hji'];
const QUICK_DEBOUNCE_MS = 50;
const RESET_ARM_MS = 3000;
const COPY_DONE_MS = 1200;
const COPIED_CHIP_MS = 1100;
const REFRESH_MS = 30000;

const state = {
  settings: null,
  status: {smart: true, ar: true, en: true, undo: true, num: true},
  recent: [],
  fullscreen: false,
  version: '',
  page: 'home',
  capturing: null,
  // The message a shortcut row shows until the user tries again: {kind, key}, or null.
  rowError: null,
  update: {state: 'idle', version: ''},
  sample: 0,
  quickTimer: null,
  quickOut: '',
  quickDir: '',
  chipCopied: false,
  resetTimer: null,
  newAppLang: 'ar',
};

const lang = () => langOf(state.settings?.lang);
const t = (key) => TEXTS[lang()][key];
// Replaces the first occurrence of the placeholder, taking the value literally.
const fill = (text, placeholder, value) => text.replace(placeholder, () => String(value));
const darkQuery = matchMedia('(prefers-color-scheme: dark)');

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// ---- times and days ----

// One formatter per language for the life of the page: each holds a native formatter whose memory
// the script engine's collector does not see, so one made per render (every showing of the window,
// every fix) piles up in the web process long before a collection frees it.
const clockFormats = new Map();

function clockTime(unixSecs) {
  const locale = lang() === 'ar' ? 'ar-SA-u-nu-latn' : 'en-GB';
  if (!clockFormats.has(locale))
    clockFormats.set(locale, new Intl.DateTimeFormat(locale, {hour: 'numeric', minute: '2-digit'}));
  return clockFormats.get(locale).format(new Date(unixSecs * 1000));
}

function relativeTime(unixSecs) {
  const [justNow, minutes, hours, days] = t('ago');
  const age = Math.max(0, Math.floor(Date.now() / 1000) - unixSecs);
  if (age < 60) return justNow;
  if (age < 3600) return fill(minutes, '{n}', Math.floor(age / 60));
  if (age < 86400) return fill(hours, '{n}', Math.floor(age / 3600));
  return fill(days, '{n}', Math.floor(age / 86400));
}

const pad2 = (n) => String(n).padStart(2, '0');

// The n local dates ending today, oldest first, with their counts.
function dayList(n) {
  const counts = state.settings.days ?? {};
  const today = new Date();
  const out = [];
  for (let back = n - 1; back >= 0; back--) {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back, 12);
    const key = `${String(day.getFullYear()).padStart(4, '0')}-${pad2(day.getMonth() + 1)}-${
        pad2(day.getDate())}`;
    out.push({weekday: day.getDay(), count: Number(counts[key] ?? 0) || 0});
  }
  return out;
}

// ---- small views ----

function renderKeys(container, combo) {
  container.replaceChildren();
  if (!combo) {
    container.append(el('span', 'cap off', t('notSet')));
    return;
  }
  for (const piece of combo.split('+')) container.append(el('span', 'cap', piece));
}

function chip(text, onRemove, {mark, ltr} = {}) {
  const node = el('span', 'chip-item');
  const label = el('span', 'chip-text', text);
  label.dir = ltr ? 'ltr' : 'auto';
  node.append(label);
  if (mark) node.append(el('span', 'chip-mark', mark));
  const remove = el('button', 'chip-x');
  remove.type = 'button';
  remove.setAttribute('aria-label', t('clear'));
  remove.addEventListener('click', onRemove);
  node.append(remove);
  return node;
}

function fillChips(container, items, emptyKey) {
  container.replaceChildren(...items);
  if (items.length === 0) container.append(el('span', 'chips-empty', t(emptyKey)));
}

// A button of a segment: highlighted and, for screen readers, pressed when it is the one chosen.
function setOn(button, on) {
  button.classList.toggle('on', on);
  button.setAttribute('aria-pressed', String(on));
}

function flashDone(button) {
  button.classList.add('done');
  setTimeout(() => button.classList.remove('done'), COPY_DONE_MS);
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

// ---- full render and its parts ----

function applyTheme() {
  const chosen = state.settings.theme;
  const shown = chosen === 'system' ? (darkQuery.matches ? 'dark' : 'light') : chosen;
  document.documentElement.setAttribute('data-theme', shown);
  // "system" leaves the window to the desktop's preference, which the query then reports.
  setWindowTheme(chosen === 'system' ? null : shown === 'light' ? 'light' : 'dark').catch(() => {});
}

function renderAll() {
  const s = state.settings;
  const root = document.documentElement;
  root.lang = lang();
  root.dir = lang() === 'ar' ? 'rtl' : 'ltr';
  applyTheme();

  for (const node of all('[data-i]')) node.textContent = t(node.dataset.i);
  for (const node of all('[data-label]')) node.setAttribute('aria-label', t(node.dataset.label));
  for (const b of all('[data-lang]')) setOn(b, b.dataset.lang === lang());
  for (const b of all('[data-theme]', $('theme'))) setOn(b, b.dataset.theme === s.theme);
  $('tryIn').placeholder = t('placeholder');
  $('ignoreIn').placeholder = t('ignorePh');
  $('crumb').textContent = t(NAV_LABEL[state.page]);
  for (const pick of [$('appPick'), $('appLangPick')]) {
    if (pick.options.length === 0) pick.append(new Option('', ''));
    pick.options[0].textContent = t('pickApp');
  }

  renderKeys($('heroKeys'), s.double_shift ? 'Shift+Shift' : s.shortcut);
  const alt = s.double_shift && s.shortcut ? `${t('heroAlt')} ${s.shortcut}` : '';
  $('heroAlt').textContent = alt;
  $('heroAlt').hidden = alt === '';
  $('step2b').textContent = s.double_shift ? 'Shift ×2' : s.shortcut;

  for (const input of all('input[data-opt]')) input.checked = s[input.dataset.opt] === true;

  $('ver').textContent = `v${state.version}`;
  $('aboutVer').textContent = `${t('version')} ${state.version}`;

  renderStatus();
  renderStats();
  renderShortcuts();
  renderApps();
  renderIgnored();
  renderAppLangs();
  renderRecent();
  renderUpdate();
  renderReset();
  convertQuick();
}

function renderStatus() {
  const s = state.settings;
  const paused = s.paused_until * 1000 > Date.now();
  const fullPaused = s.enabled && !paused && state.fullscreen && s.pause_fullscreen;
  const active = s.enabled && !paused && !fullPaused;
  const taken = active && state.status.smart === false;
  const dotClass = taken ? 'dot warn' : active ? 'dot on' : 'dot';
  $('statusDot').className = dotClass;
  $('heroDot').className = dotClass;

  let text;
  if (!s.enabled)
    text = t('off');
  else if (paused)
    text = `${t('pausedUntil')} ${clockTime(s.paused_until)}`;
  else if (fullPaused)
    text = t('fullPaused');
  else if (taken)
    text = t('taken');
  else
    text = t('on');
  $('statusText').textContent = text;
  $('heroFlagText').textContent = t(taken ? 'flagTaken' : active ? 'flagOn' : 'flagOff');
  $('statusMenu').querySelector('[data-pause="0"]').hidden = active;
}

// What the chart and the recent rows were last built from: a redraw of the same content (every
// showing of the window, every 30 s, every settings change) only moves the times on, as nodes
// thrown away on each showing are only freed by a collection, which a quiet page seldom has.
const built = {
  chart: '',
  recent: null,
  recentLang: ''
};

function renderStats() {
  const s = state.settings;
  const week = dayList(7);
  $('sToday').textContent = String(week[6].count);
  $('sWeek').textContent = String(week.reduce((sum, d) => sum + d.count, 0));
  $('sTotal').textContent = String(s.total);
  $('aAr').textContent = String(s.total_ar);
  $('aEn').textContent = String(s.total_en);
  if (!s.last_fix) {
    $('aLast').textContent = t('never');
    $('aLastSub').textContent = '';
  } else {
    $('aLast').textContent = relativeTime(s.last_fix);
    $('aLastSub').textContent = clockTime(s.last_fix);
  }

  const fortnight = dayList(14);
  const scale = Math.max(1, ...fortnight.map((d) => d.count));
  const sum = fortnight.reduce((total, d) => total + d.count, 0);
  $('chartSum').textContent = fill(t('chartSum'), '{n}', sum);
  const names = t('days');
  const chartKey = fortnight.map((day) => `${names[day.weekday]} ${day.count}`).join(',');
  if (built.chart === chartKey) return;
  built.chart = chartKey;
  // The columns, once built, take new counts in place: WebKit keeps every animated bar it was
  // given for as long as the page lives, so a bar made at every fix grows the web process.
  const columns = $('chart').children;
  if (columns.length === fortnight.length) {
    fortnight.forEach((day, i) => {
      const bar = columns[i].querySelector('.bar');
      bar.classList.toggle('nz', day.count > 0);
      bar.classList.toggle('today', i === fortnight.length - 1);
      bar.style.height = `${Math.round((day.count / scale) * 100)}%`;
      columns[i].querySelector('.cnt').textContent = day.count > 0 ? String(day.count) : '';
      columns[i].querySelector('.wd').textContent = names[day.weekday];
    });
    return;
  }
  $('chart').replaceChildren(
      ...fortnight.map((day, i) => {
        const column = el('div', 'col');
        const bar = el('div', 'bar');
        if (day.count > 0) bar.classList.add('nz');
        if (i === fortnight.length - 1) bar.classList.add('today');
        bar.style.height = `${Math.round((day.count / scale) * 100)}%`;
        const track = el('div', 'track');
        track.append(bar);
        column.append(
            el('div', 'cnt', day.count > 0 ? String(day.count) : ''), track,
            el('div', 'wd', names[day.weekday]));
        return column;
      }),
  );
}

function renderShortcuts() {
  const s = state.settings;
  for (const row of all('.sc-row', $('scList'))) {
    const {kind, field} = row.dataset;
    const value = s[field] ?? '';
    const keys = row.querySelector('.sc-keys');
    row.classList.toggle('capturing', state.capturing === kind);
    if (state.capturing === kind)
      keys.replaceChildren(el('span', 'cap listen', t('listening')));
    else
      renderKeys(keys, value);
    let error = value && state.status[kind] === false && s.enabled ? t('errTaken') : '';
    if (state.rowError?.kind === kind) error = t(state.rowError.key);
    // The line is a live region: only a change is written, so that redraws are not read out again.
    const line = row.querySelector('.err');
    if (line.textContent !== error) line.textContent = error;
    const clear = row.querySelector('.sc-clear');
    if (clear) clear.hidden = value === '';
  }
}

function renderIgnored() {
  const words = state.settings.ignored_words ?? [];
  fillChips(
      $('ignored'),
      words.map(
          (word) => chip(word, () => changeIgnored(words.filter((w) => w !== word))),
          ),
      'ignoredEmpty',
  );
}

function renderApps() {
  const apps = state.settings.excluded_apps ?? [];
  fillChips(
      $('apps'),
      apps.map(
          (app) => chip(
              app,
              async () => {
                await changeSettings(
                    'set_excluded', {apps: apps.filter((a) => a !== app)}, renderApps);
                refreshPicks();
              },
              {ltr: true}),
          ),
      'appsEmpty',
  );
}

function renderAppLangs() {
  const entries = Object.entries(state.settings.app_layouts ?? {});
  fillChips(
      $('appLangs'),
      entries.map(
          ([exe, layout]) => chip(
              exe, () => changeAppLayout(exe, ''), {mark: layout === 'ar' ? 'ع' : 'EN', ltr: true}),
          ),
      'appLangEmpty',
  );
  for (const b of all('[data-l]', $('appLangSeg'))) setOn(b, b.dataset.l === state.newAppLang);
}

function renderRecent() {
  const list = $('recent');
  if (built.recent === state.recent && built.recentLang === lang()) {
    all('.fix-time', list).forEach((time, i) => {
      time.textContent = relativeTime(state.recent[i].at);
    });
    return;
  }
  built.recent = state.recent;
  built.recentLang = lang();
  if (state.recent.length === 0) {
    list.replaceChildren(el('div', 'chips-empty', t('recentEmpty')));
    return;
  }
  list.replaceChildren(
      ...state.recent.map((fix) => {
        const row = el('div', 'fix');
        const kindKey = fix.kind === 'num' ? 'numbers' : fix.kind === 'ar' ? 'toAr' : 'toEn';
        const texts = el('div', 'fix-texts');
        const after = el('div', 'fix-after', fix.after);
        const before = el('div', 'fix-before', fix.before);
        after.dir = 'auto';
        before.dir = 'auto';
        texts.append(after, before);
        const copy = el('button', 'icon-btn fix-copy');
        copy.type = 'button';
        copy.setAttribute('aria-label', t('copy'));
        copy.append(copyIcon());
        copy.addEventListener('click', async () => {
          if (await copyText(fix.after)) flashDone(copy);
        });
        row.append(
            el('span', 'chip accent', t(kindKey)), texts,
            el('span', 'fix-time', relativeTime(fix.at)), copy);
        return row;
      }),
  );
}

function copyIcon() { return $('copyOut').querySelector('svg').cloneNode(true); }

function renderUpdate() {
  const {state: phase, version} = state.update;
  $('updTitle').textContent = fill(t('updCurrent'), '{v}', state.version);
  $('updStatus').textContent = fill(t(UPDATE_TEXT[phase]), '{v}', version);
  const button = $('updBtn');
  const installing = phase === 'found' || phase === 'installing';
  button.textContent = t(installing ? 'updInstall' : 'updCheck');
  button.classList.toggle('primary', installing);
  button.disabled = phase === 'checking' || phase === 'installing';
}

function renderReset() {
  const armed = state.resetTimer !== null;
  $('reset').textContent = t(armed ? 'resetSure' : 'reset');
  $('reset').classList.toggle('armed', armed);
}

// ---- quick fix ----

function renderQuickOutput() {
  const out = $('tryOut');
  out.textContent = state.quickOut || t('resultEmpty');
  out.classList.toggle('empty', state.quickOut === '');
  const dirChip = $('tryDir');
  const dirText = state.quickDir === '' ? '' : t(state.quickDir === 'arabic' ? 'toAr' : 'toEn');
  dirChip.textContent = state.chipCopied && dirText ? t('copied') : dirText;
  dirChip.hidden = dirText === '';
}

async function convertQuick() {
  clearTimeout(state.quickTimer);
  state.quickTimer = null;
  const text = $('tryIn').value;
  const length = [...text].length;
  $('count').textContent = length === 0 ? '' : `${length} ${t('chars')}`;
  if (!/\S/u.test(text)) {
    state.quickOut = '';
    state.quickDir = '';
    renderQuickOutput();
    return;
  }
  renderQuickOutput();
  let reply;
  try {
    reply = await invoke('convert_text', {text});
  } catch {
    return;
  }
  // An answer for a text that is no longer in the input would show a result for the wrong text.
  if ($('tryIn').value !== text) return;
  state.quickOut = reply ? String(reply.text ?? '') : '';
  state.quickDir = reply ? (reply.dir === 'arabic' ? 'arabic' : 'english') : '';
  renderQuickOutput();
}

// ---- commands that change the record ----

async function changeSettings(cmd, args, redraw) {
  let reply;
  try {
    reply = await invoke(cmd, args);
  } catch {
    return false;
  }
  state.settings = reply;
  redraw();
  return true;
}

const changeIgnored = (words) => changeSettings('set_ignored', {words}, renderIgnored);

async function changeAppLayout(exe, layout) {
  await changeSettings('set_app_layout', {exe, lang: layout}, () => {
    renderAppLangs();
    fillPicks();
  });
  refreshPicks();
}

// ---- pick lists ----

let runningApps = null;

function fillPicks() {
  if (!runningApps || !state.settings) return;
  const excluded = new Set(state.settings.excluded_apps ?? []);
  const layouts = new Set(Object.keys(state.settings.app_layouts ?? {}));
  for (const [pick, taken] of [[$('appPick'), excluded], [$('appLangPick'), layouts], ]) {
    const kept = pick.value;
    const options = [new Option(t('pickApp'), '')];
    for (const app of runningApps)
      if (!taken.has(app)) options.push(new Option(app, app));
    pick.replaceChildren(...options);
    pick.value = options.some((o) => o.value === kept) ? kept : '';
  }
}

async function refreshPicks() {
  try {
    const reply = await invoke('running_apps');
    runningApps = Array.isArray(reply) ? reply.map(String) : [];
  } catch {
    return;
  }
  fillPicks();
}

// ---- shortcut capture ----

const MODIFIERS = new Set([
  'ControlLeft',
  'ControlRight',
  'ShiftLeft',
  'ShiftRight',
  'AltLeft',
  'AltRight',
  'MetaLeft',
  'MetaRight',
  'OSLeft',
  'OSRight',
]);
const PUNCTUATION = {
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: '\'',
  Comma: ',',
  Period: '.',
  Slash: '/',
};
const NAMED = new Set(['Pause', 'Insert', 'Home', 'End', 'PageUp', 'PageDown']);

// The name of a physical key, or null for keys a shortcut cannot use.
function keyName(code) {
  let m;
  if ((m = /^Key([A-Z])$/.exec(code))) return m[1];
  if ((m = /^Digit([0-9])$/.exec(code))) return m[1];
  if ((m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code))) return code;
  if (code === 'Space') return 'Space';
  if (code in PUNCTUATION) return PUNCTUATION[code];
  if (NAMED.has(code)) return code;
  return null;
}

function startCapture(kind) {
  if (state.capturing || !state.settings) return;
  state.capturing = kind;
  state.rowError = null;
  invoke('suspend_shortcuts', {suspend: true}).catch(() => {});
  renderShortcuts();
  window.addEventListener('keydown', onCaptureKey, true);
}

function endCapture() {
  state.capturing = null;
  window.removeEventListener('keydown', onCaptureKey, true);
}

// Ends a recording without a new shortcut and gives the global shortcuts back; nothing happens
// when none is running.
function cancelCapture() {
  if (!state.capturing) return;
  endCapture();
  state.rowError = null;
  invoke('suspend_shortcuts', {suspend: false}).catch(() => {});
  renderShortcuts();
}

function showRowError(kind, key) {
  state.rowError = {kind, key};
  renderShortcuts();
}

function onCaptureKey(event) {
  event.preventDefault();
  event.stopImmediatePropagation();
  const kind = state.capturing;
  if (event.code === 'Escape' || event.key === 'Escape') {
    cancelCapture();
    return;
  }
  if (MODIFIERS.has(event.code)) return;
  const name = keyName(event.code);
  if (!name) return;
  if (!event.ctrlKey && !event.altKey) {
    showRowError(kind, 'errNeedMod');
    return;
  }
  const combo = [
    event.ctrlKey && 'Ctrl', event.altKey && 'Alt', event.shiftKey && 'Shift', name
  ].filter(Boolean).join('+');
  endCapture();
  saveShortcut(kind, combo);
}

async function saveShortcut(kind, combo) {
  try {
    state.settings = await invoke('set_shortcut', {kind, combo});
  } catch (err) {
    invoke('suspend_shortcuts', {suspend: false}).catch(() => {});
    // Kept until the next recording, so that the status the native side sends after resuming does
    // not wipe it.
    state.rowError = {kind, key: err === 'duplicate' ? 'errDup' : 'errTaken'};
    renderAll();
    return;
  }
  state.rowError = null;
  try {
    state.status = await invoke('shortcut_status');
  } catch {
    // The last known status stays.
  }
  renderAll();
}

// ---- navigation, menu, update, reset ----

function showPage(name) {
  if (!(name in NAV_LABEL)) return;
  cancelCapture();
  state.page = name;
  for (const section of all('.page')) {
    const shown = section.id === `page-${name}`;
    // A page fades in as it comes on screen; the one there at start is drawn with the window.
    if (shown && section.hidden) section.classList.add('fades');
    section.hidden = !shown;
  }
  for (const b of all('[data-page]')) {
    b.classList.toggle('active', b.dataset.page === name);
    if (b.dataset.page === name)
      b.setAttribute('aria-current', 'page');
    else
      b.removeAttribute('aria-current');
  }
  $('scroll').scrollTop = 0;
  if (name === 'settings') refreshPicks();
  if (state.settings) renderAll();
}

// A command that hands the log or a mail to the desktop: when nothing there took it, its error
// shows beside the button until the next press.
async function handOver(button, cmd, args) {
  const line = button.closest('.row, .dev-card')?.querySelector('.err');
  if (line) line.textContent = '';
  try {
    await invoke(cmd, args);
  } catch (error) {
    if (line) line.textContent = `${t('notOpened')} ${String(error)}`;
  }
}

function setMenu(open) {
  $('statusMenu').hidden = !open;
  $('statusBtn').classList.toggle('open', open);
  $('statusBtn').setAttribute('aria-expanded', String(open));
}

async function pressUpdate() {
  if (state.update.state === 'found') {
    state.update = {state: 'installing', version: state.update.version};
    renderUpdate();
    try {
      await invoke('install_update');
    } catch {
      state.update = {state: 'fail', version: ''};
      renderUpdate();
    }
    return;
  }
  state.update = {state: 'checking', version: ''};
  renderUpdate();
  try {
    const info = await invoke('check_update');
    state.update = info ? {state: 'found', version: String(info.version ?? '')} :
                          {state: 'latest', version: ''};
  } catch {
    state.update = {state: 'fail', version: ''};
  }
  renderUpdate();
}

function pressReset() {
  if (state.resetTimer !== null) {
    clearTimeout(state.resetTimer);
    state.resetTimer = null;
    renderReset();
    changeSettings('reset_stats', {}, renderAll);
    return;
  }
  state.resetTimer = setTimeout(() => {
    state.resetTimer = null;
    renderReset();
  }, RESET_ARM_MS);
  renderReset();
}

// ---- wiring ----

// Builds the five shortcut rows; the main one is marked required and cannot be removed.
function buildShortcutRows() {
  const template = $('scRow').content;
  for (const [kind, field, title, hint] of SHORTCUT_ROWS) {
    const row = template.firstElementChild.cloneNode(true);
    Object.assign(row.dataset, {kind, field});
    row.querySelector('.sc-title').dataset.i = title;
    row.querySelector('.sc-hint').dataset.i = hint;
    if (kind === 'smart') {
      const tag = el('span', 'tag');
      tag.dataset.i = 'required';
      row.querySelector('.row-title').append(tag);
      row.querySelector('.sc-clear').remove();
    }
    $('scList').append(row);
  }
}

// Switches and pick lists carry no text of their own: each is named by its row's title and
// described by the row's hint.
function nameRowControls() {
  let next = 0;
  for (const control of all('.switch input, .adder select')) {
    const row = control.closest('.row');
    for (const [attribute, selector] of [
             ['aria-labelledby', '.row-title'], ['aria-describedby', '.hint']]) {
      const text = row.querySelector(selector);
      text.id ||= `row-text-${++next}`;
      control.setAttribute(attribute, text.id);
    }
    if (control.type === 'checkbox') control.setAttribute('role', 'switch');
  }
}

function bind() {
  buildShortcutRows();
  nameRowControls();
  setMenu(false);
  const ready = (fn) => (...args) => {
    if (state.settings) fn(...args);
  };
  for (const b of all('[data-page]')) b.addEventListener('click', () => showPage(b.dataset.page));
  for (const b of all('[data-goto]')) b.addEventListener('click', () => showPage(b.dataset.goto));
  for (const b of all('[data-lang]')) {
    b.addEventListener(
        'click', ready(() => changeSettings('set_lang', {lang: b.dataset.lang}, renderAll)));
  }
  for (const b of all('[data-theme]', $('theme'))) {
    b.addEventListener(
        'click', ready(() => changeSettings('set_theme', {theme: b.dataset.theme}, renderAll)));
  }

  $('statusBtn').addEventListener('click', (event) => {
    event.stopPropagation();
    setMenu($('statusMenu').hidden);
  });
  for (const b of all('[data-pause]')) {
    b.addEventListener(
        'click',
        ready(async (event) => {
          event.stopPropagation();
          setMenu(false);
          await changeSettings('set_pause', {minutes: Number(b.dataset.pause)}, renderAll);
        }),
    );
  }
  document.addEventListener('click', (event) => {
    if (!$('statusMenu').hidden && !$('statusMenu').contains(event.target)) setMenu(false);
  });

  for (const input of all('input[data-opt]')) {
    input.addEventListener(
        'change',
        ready(() => {
          invoke('set_option', {key: input.dataset.opt, value: input.checked})
              .then((reply) => {
                state.settings = reply;
              })
              .catch(() => {});
        }),
    );
  }
  $('autostart').addEventListener('change', async () => {
    const wanted = $('autostart').checked;
    try {
      await (wanted ? autostartEnable() : autostartDisable());
    } catch {
      $('autostart').checked = !wanted;
    }
  });

  for (const row of all('.sc-row', $('scList'))) {
    const kind = row.dataset.kind;
    row.querySelector('.sc-change').addEventListener('click', () => startCapture(kind));
    row.querySelector('.sc-clear')
        ?.addEventListener(
            'click',
            ready(() => {
              if (!state.capturing) saveShortcut(kind, '');
            }),
        );
  }

  $('hintPreview').addEventListener('click', () => invoke('preview_hint').catch(() => {}));
  $('toastPreview').addEventListener('click', () => invoke('preview_toast').catch(() => {}));
  $('openLog').addEventListener('click', () => handOver($('openLog'), 'open_log'));
  for (const b of all('[data-report]'))
    b.addEventListener('click', () => handOver(b, 'report_problem'));
  for (const b of all('[data-contact]'))
    b.addEventListener('click', () => handOver(b, 'open_contact', {kind: b.dataset.contact}));
  for (const b of all('[data-copy]')) {
    b.addEventListener('click', async () => {
      if (await copyText(b.dataset.copy)) flashDone(b);
    });
  }

  const addIgnored = ready(async () => {
    const word = $('ignoreIn').value.trim();
    if (word === '') return;
    if (await changeIgnored([...(state.settings.ignored_words ?? []), word]))
      $('ignoreIn').value = '';
  });
  $('ignoreAdd').addEventListener('click', addIgnored);
  $('ignoreIn').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      addIgnored();
    }
  });
  $('appAdd').addEventListener(
      'click',
      ready(async () => {
        const app = $('appPick').value;
        if (!app) return;
        await changeSettings(
            'set_excluded', {apps: [...(state.settings.excluded_apps ?? []), app]}, renderApps);
        refreshPicks();
      }),
  );
  $('appLangAdd')
      .addEventListener(
          'click',
          ready(() => {
            const app = $('appLangPick').value;
            if (app) changeAppLayout(app, state.newAppLang);
          }),
      );
  for (const b of all('[data-l]', $('appLangSeg'))) {
    b.addEventListener('click', () => {
      state.newAppLang = b.dataset.l;
      for (const other of all('[data-l]', $('appLangSeg'))) setOn(other, other === b);
    });
  }
  for (const pick of [$('appPick'), $('appLangPick')])
    pick.addEventListener('focus', ready(refreshPicks));

  $('tryIn').addEventListener(
      'input',
      ready(() => {
        clearTimeout(state.quickTimer);
        state.quickTimer = setTimeout(convertQuick, QUICK_DEBOUNCE_MS);
      }),
  );
  $('sample').addEventListener(
      'click',
      ready(() => {
        $('tryIn').value = SAMPLES[state.sample];
        state.sample = (state.sample + 1) % SAMPLES.length;
        convertQuick();
      }),
  );
  $('clearIn').addEventListener(
      'click',
      ready(() => {
        $('tryIn').value = '';
        convertQuick();
      }),
  );
  $('copyOut').addEventListener('click', async () => {
    if (state.quickOut === '' || !(await copyText(state.quickOut))) return;
    state.chipCopied = true;
    renderQuickOutput();
    setTimeout(() => {
      state.chipCopied = false;
      renderQuickOutput();
    }, COPIED_CHIP_MS);
  });

  $('reset').addEventListener('click', ready(pressReset));
  $('updBtn').addEventListener('click', ready(pressUpdate));

  darkQuery.addEventListener('change', () => {
    if (state.settings) applyTheme();
  });

  // Hidden, closed or left for another window, the page no longer gets the keys of a recording:
  // the recording ends so that the global shortcuts are not left off.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) cancelCapture();
  });
  window.addEventListener('pagehide', cancelCapture);
  window.addEventListener('blur', cancelCapture);
}

// Keys that would reload, search, print or open tools of the web view, and its context menu.
const SWALLOWED_LETTERS = new Set(['r', 'f', 'p', 'g', 'u']);
const isTextField = (node) => node?.closest?.('textarea, input[type=text]') != null;
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') setMenu(false);
  const letter = /^Key([A-Z])$/.exec(event.code)?.[1].toLowerCase() ?? event.key.toLowerCase();
  // Select-all belongs to text fields only: elsewhere it would select the whole interface.
  const selectAll = event.ctrlKey && letter === 'a' && !isTextField(event.target);
  if ((event.ctrlKey && SWALLOWED_LETTERS.has(letter)) || selectAll || event.key === 'F5' ||
      event.key === 'F7') {
    event.preventDefault();
  }
});
document.addEventListener('contextmenu', (event) => {
  if (!isTextField(event.target) && !event.target.closest?.('#tryOut')) event.preventDefault();
});

async function start() {
  bind();
  try {
    [state.settings, state.version, state.status, state.recent] = await Promise.all([
      invoke('get_settings'),
      appVersion(),
      invoke('shortcut_status'),
      invoke('recent_fixes'),
    ]);
  } catch {
    state.settings = null;
    return;
  }
  state.version = String(state.version ?? '');
  if (!Array.isArray(state.recent)) state.recent = [];
  try {
    $('autostart').checked = (await autostartIsEnabled()) === true;
  } catch {
    $('autostart').checked = false;
  }
  renderAll();

  listen('shortcut-status', (status) => {
    state.status = status;
    if (!state.settings) return;
    renderStatus();
    renderShortcuts();
  });
  listen('update-available', (info) => {
    if (state.update.state === 'installing') return;
    state.update = {state: 'found', version: String(info?.version ?? '')};
    renderUpdate();
  });
  try {
    state.fullscreen = (await invoke('fullscreen_paused')) === true;
  } catch {
    // Not known: treated as no full-screen application.
  }
  renderStatus();
  listen('fullscreen-changed', (value) => {
    state.fullscreen = value === true;
    if (state.settings) renderStatus();
  });
  listen('recent-changed', (list) => {
    state.recent = Array.isArray(list) ? list : [];
    renderRecent();
  });
  listen('settings-changed', (settings) => {
    state.settings = settings;
    renderAll();
  });

  // The status and the relative times move on with the clock while they can be seen; a hidden
  // window is brought up to date the moment it is shown, and costs nothing meanwhile.
  const refresh = () => {
    if (!state.settings) return;
    renderStatus();
    renderStats();
    renderRecent();
  };
  let refreshTimer = 0;
  const followVisibility = () => {
    clearInterval(refreshTimer);
    refreshTimer = 0;
    if (document.hidden) return;
    refresh();
    refreshTimer = setInterval(refresh, REFRESH_MS);
  };
  document.addEventListener('visibilitychange', followVisibility);
  followVisibility();
}

start();
