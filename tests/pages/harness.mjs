// Shared fixture of the page tests: stages nothing itself; serves an already staged folder the way
// the program does, drives headless Chromium, and replaces the native bridge with a scripted one.
import {existsSync, mkdirSync, readFileSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join, resolve} from 'node:path';
import {chromium} from 'playwright-core';

export const SOURCE_DIR = resolve(import.meta.dirname, '../..');
export const STAGED_DIR = process.env.QADO_PAGES_DIR ?? join(SOURCE_DIR, 'build/test/pages');
export const ARTIFACTS_DIR = process.env.QADO_ARTIFACTS_DIR ?? join(SOURCE_DIR, 'build/artifacts');
const POLICY =
    readFileSync(join(SOURCE_DIR, 'src/config/content_security_policy.txt'), 'utf8').trim();

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Answers like the program: the path, then path + ".html", path + "/index.html", then "index.html".
export function startServer(root = STAGED_DIR) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') ||
        'index.html';
    const candidates = [path, `${path}.html`, `${path}/index.html`, 'index.html'];
    const isFile = (c) => !c.split('/').includes('..') && existsSync(join(root, c)) &&
        statSync(join(root, c)).isFile();
    const file = candidates.find(isFile);
    const bytes = readFileSync(join(root, file));
    const headers = {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store'
    };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = POLICY;
    res.writeHead(200, headers);
    res.end(bytes);
  });
  return new Promise((done) => {
    server.listen(
        0, '127.0.0.1', () => done({server, origin: `http://127.0.0.1:${server.address().port}`}));
  });
}

export async function launch() {
  // A fresh profile in a temporary folder of its own; no browser is ever downloaded.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export function defaultSettings(overrides = {}) {
  return {
    shortcut: 'Ctrl+Alt+K',
    shortcut_ar: '',
    shortcut_en: '',
    shortcut_undo: 'Ctrl+Alt+Z',
    shortcut_num: 'Ctrl+Alt+N',
    enabled: true,
    paused_until: 0,
    switch_layout: true,
    show_toast: true,
    line_fallback: true,
    double_shift: true,
    layout_hints: true,
    auto_update: true,
    pause_fullscreen: true,
    update_seen: '',
    excluded_apps: [],
    ignored_words: [],
    app_layouts: {},
    lang: 'ar',
    theme: 'dark',
    first_run_done: true,
    total: 0,
    total_ar: 0,
    total_en: 0,
    last_fix: 0,
    days: {},
    ...overrides,
  };
}

// The scripted native side, run in the page before its scripts. Every entry of the reply table is a
// function (args, fake) whose return value is the reply; a thrown text is the error reply;
// fake.hold() returns a promise the test settles later with release().
function installBridge(initial) {
  const calls = [];
  const held = [];
  const sortUnique = (list) => [...new Set(list)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const fake = {
    settings: structuredClone(initial.settings),
    status: initial.status,
    autostart: false,
    hold(cmd) { return new Promise((resolve, reject) => held.push({cmd, resolve, reject})); },
  };
  const US = 'qwertyuiop[]asdfghjkl;\'zxcvbnm,./`';
  const arLetters = [...'ضصثقفغعهخحجدشسيبلاتنمكطئءؤر'].concat(['لا'], [...'ىةوزظذ']);
  const toArabic =
      (text) => [...text].map((c) => (US.includes(c) ? arLetters[US.indexOf(c)] : c)).join('');
  const toEnglish =
      (text) => [...text]
                    .map((c) => (arLetters.includes(c) ? US[arLetters.indexOf(c)] : c))
                    .join('');
  const change = (fn) => {
    fn(fake.settings);
    return structuredClone(fake.settings);
  };
  const defaults = {
    get_settings: () => structuredClone(fake.settings),
    'framework/app/version': () => '1.2.5',
    'framework/autostart/is_enabled': () => fake.autostart,
    'framework/autostart/enable': () => ((fake.autostart = true), null),
    'framework/autostart/disable': () => ((fake.autostart = false), null),
    'framework/window/set_theme': () => null,
    'framework/event/listen': () => calls.length,
    'framework/event/unlisten': () => null,
    shortcut_status: () => fake.status,
    recent_fixes: () => initial.recent,
    fullscreen_paused: () => initial.fullscreen,
    running_apps: () => ['code.exe', 'firefox.exe', 'notepad.exe', 'slack.exe'],
    convert_text: ({text}) => /[\u0600-\u06ff]/.test(text) ?
        {text: toEnglish(text), dir: 'english'} :
        {text: toArabic(text), dir: 'arabic'},
    set_lang: ({lang}) => change((s) => (s.lang = lang === 'en' ? 'en' : 'ar')),
    set_theme: ({theme}) => change((s) => (s.theme = theme)),
    set_pause: ({minutes}) => change((s) => {
      const now = Math.floor(Date.now() / 1000);
      if (minutes === 0)
        (s.enabled = true), (s.paused_until = 0);
      else if (minutes < 0)
        (s.enabled = false), (s.paused_until = 0);
      else
        (s.enabled = true), (s.paused_until = now + minutes * 60);
    }),
    set_option: ({key, value}) => change((s) => (s[key] = value)),
    set_shortcut: ({kind, combo}) => {
      const field = {
        smart: 'shortcut',
        ar: 'shortcut_ar',
        en: 'shortcut_en',
        undo: 'shortcut_undo',
        num: 'shortcut_num'
      }[kind];
      return change((s) => (s[field] = combo));
    },
    suspend_shortcuts: () => null,
    set_excluded: ({apps}) =>
        change((s) => (s.excluded_apps = sortUnique(apps.map((a) => a.trim().toLowerCase())))),
    set_ignored: ({words}) =>
        change((s) => (s.ignored_words = sortUnique(words.map((w) => w.trim().toLowerCase())))),
    set_app_layout: ({exe, lang}) => change((s) => {
      const map = {...s.app_layouts};
      if (lang === '')
        delete map[exe];
      else
        map[exe] = lang;
      s.app_layouts = Object.fromEntries(Object.entries(map).sort(([a], [b]) => (a < b ? -1 : 1)));
    }),
    reset_stats: () => change(
        (s) => Object.assign(s, {total: 0, total_ar: 0, total_en: 0, last_fix: 0, days: {}})),
    check_update: () => null,
    install_update: () => null,
    preview_hint: () => null,
    preview_toast: () => null,
    open_log: () => null,
    report_problem: () => null,
    open_contact: () => null,
    toast_layout: () => null,
  };
  const table = {...defaults, ...initial.replies};
  window.__qadoFake = fake;
  window.__qadoCalls = calls;
  window.__qadoRelease = (cmd, outcome) => {
    const i = held.findIndex((h) => h.cmd === cmd);
    if (i < 0) return false;
    const [h] = held.splice(i, 1);
    if ('error' in outcome)
      h.reject(outcome.error);
    else
      h.resolve(outcome.value);
    return true;
  };
  window.webkit = {
    messageHandlers: {
      qado: {
        async postMessage(request) {
          calls.push(structuredClone(request));
          const handler = table[request.cmd];
          if (!handler) return JSON.stringify({ok: false, error: `unknown command ${request.cmd}`});
          try {
            const value = await handler(request.args, fake);
            return JSON.stringify({ok: true, value: value === undefined ? null : value});
          } catch (error) {
            return JSON.stringify({ok: false, error: String(error)});
          }
        },
      },
    },
  };
}

// Opens a page with the scripted bridge. `replies` maps command names to function sources run in
// the page (they may use the fake's state); other options set the fake's start state.
export async function openPage(env, path, options = {}) {
  const {
    replies = {},
    settings = {},
    status,
    recent = [],
    fullscreen = false,
    colorScheme = 'dark'
  } = options;
  const context = await env.browser.newContext({
    viewport: {width: 1040, height: 720},
    timezoneId: 'UTC',
    colorScheme,
    reducedMotion: options.reducedMotion ?? 'no-preference',
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: env.origin});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(msg.text());
  });
  if (options.clock !== undefined) await page.clock.install({time: options.clock});
  // A clock that does not move while the page loads, for cases that sit on a boundary.
  if (options.fixedClock !== undefined) await page.clock.setFixedTime(options.fixedClock);
  const initial = {
    settings: defaultSettings(settings),
    status: status ?? {smart: true, ar: true, en: true, undo: true, num: true},
    recent,
    fullscreen,
  };
  const replySource = Object.entries(replies)
                          .map(([cmd, fn]) => `${JSON.stringify(cmd)}: (${fn.toString()})`)
                          .join(',\n');
  const initialSource = `Object.assign(${JSON.stringify(initial)}, { replies: {${replySource}} })`;
  await page.addInitScript({content: `(${installBridge.toString()})(${initialSource});`});
  await page.goto(`${env.origin}/${path}`);
  return {
    page,
    context,
    errors,
    calls: () => page.evaluate(() => window.__qadoCalls),
    commands: async () => (await page.evaluate(() => window.__qadoCalls)).map((c) => c.cmd),
    clearCalls: () => page.evaluate(() => window.__qadoCalls.splice(0)),
    fire: (name, payload) => page.evaluate(([n, p]) => window.__qado_event(n, p), [name, payload]),
    release: (cmd, outcome) =>
        page.evaluate(([c, o]) => window.__qadoRelease(c, o), [cmd, outcome]),
    close: () => context.close(),
  };
}

// Starts the server and the browser once per test file.
export async function setup() {
  const {server, origin} = await startServer();
  const browser = await launch();
  return {
    origin,
    browser,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

export function artifactPath(...parts) {
  const full = join(ARTIFACTS_DIR, ...parts);
  mkdirSync(join(full, '..'), {recursive: true});
  return full;
}

// Waits until the element's text is exactly `text` (polling, generous bound).
export async function waitText(page, selector, text, timeout = 5000) {
  try {
    await page.waitForFunction(
        ([s, t]) => document.querySelector(s)?.textContent === t,
        [selector, text],
        {timeout, polling: 20},
    );
  } catch {
    const actual = await page.evaluate((s) => document.querySelector(s)?.textContent, selector);
    throw new Error(
        `${selector}: expected ${JSON.stringify(text)}, found ${JSON.stringify(actual)}`);
  }
}

// Waits until the settings page has finished its start-up (its five listeners are asked for).
export async function started(p) {
  await p.page.waitForFunction(
      () => window.__qadoCalls.filter((c) => c.cmd === 'framework/event/listen').length >= 5,
      null,
      {timeout: 10000, polling: 20},
  );
}

// Waits until a command has been called `count` times and returns those calls' arguments.
export async function waitCalls(p, cmd, count = 1) {
  await p.page.waitForFunction(
      ([c, n]) => window.__qadoCalls.filter((x) => x.cmd === c).length >= n,
      [cmd, count],
      {timeout: 5000, polling: 20},
  );
  return (await p.calls()).filter((x) => x.cmd === cmd).map((x) => x.args);
}
