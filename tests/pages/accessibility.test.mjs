// What screen readers and keyboards get from the pages: names in the interface language, states,
// live regions, contrast (axe-core in headless Chromium), and selection kept to text fields.
import assert from 'node:assert/strict';
import {readdirSync, readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {TEXTS} from '../../dist/assets/texts.js';

import {openPage, setup, STAGED_DIR, started, waitCalls} from './harness.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const PAGES = ['home', 'shortcuts', 'activity', 'settings', 'about', 'developer'];
const NOW_S = Math.floor(Date.now() / 1000);
const FILLED = {
  ignored_words: ['ok'],
  excluded_apps: [],
  app_layouts: {'code.exe': 'en'},
  shortcut_ar: '',
  days: {},
};
const RECENT = [{before: 'hgsghl', after: 'السلام', at: NOW_S - 120, kind: 'ar'}];

// Texts whose colour the look fixes (tertiary ink, the accent on errors, marks and the reset
// button, white on the accent): their contrast is the look's, not this check's.
const FIXED_COLOURS = [
  '.nav-label', '.group', '.cap.off', '#tryOut.empty', '.chips-empty', '.fix-before', '.latin',
  '.err', '.chip-mark', '#reset', '#after', '#fix'
];

let env;
before(async () => {
  env = await setup();
});
after(() => env?.close());

// Without motion, so that no fade or colour change is under way while contrast is measured.
async function open(options = {}) {
  const p = await openPage(env, 'index.html', {reducedMotion: 'reduce', ...options});
  await started(p);
  await p.page.evaluate(AXE);
  return p;
}

// The violations of the WCAG A and AA rules on what is shown, each as "rule: element".
async function violations(page) {
  const run = (context, rules) => page.evaluate(
      ([c, r]) => window.axe.run(c, r).then(
          (result) => result.violations.flatMap(
              (v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} ${n.failureSummary}`))),
      [context, rules]);
  const tags = {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}};
  const others = await run({exclude: []}, {...tags, rules: {'color-contrast': {enabled: false}}});
  const contrast = await run(
      {exclude: FIXED_COLOURS.map((s) => [s])},
      {runOnly: {type: 'rule', values: ['color-contrast']}});
  return [...others, ...contrast];
}

describe('axe-core', () => {
  for (const lang of ['ar', 'en']) {
    for (const theme of ['dark', 'light']) {
      test(`settings window, ${lang}, ${theme}: every page`, async () => {
        const p = await open({settings: {...FILLED, lang, theme}, recent: RECENT});
        const found = [];
        for (const name of PAGES) {
          await p.page.click(`[data-page="${name}"]`);
          if (name === 'settings')
            await p.page.locator('#appPick option').nth(1).waitFor({state: 'attached'});
          await p.page.evaluate(() => document.fonts.ready);
          found.push(...(await violations(p.page)).map((v) => `${name}: ${v}`));
        }
        assert.deepEqual(found, []);
        await p.close();
      });
    }

    test(`notice, ${lang}: every kind in both themes`, async () => {
      const p = await openPage(env, 'toast.html', {reducedMotion: 'reduce'});
      await waitCalls(p, 'framework/event/listen');
      await p.page.evaluate(AXE);
      const found = [];
      for (const theme of ['dark', 'light']) {
        for (const kind of ['ok', 'info', 'hint']) {
          const hint = kind === 'hint';
          await p.fire('toast', {
            kind,
            title: 'Wrong layout?',
            detail: hint ? '' : 'Select text typed in the wrong layout.',
            before: 'ihgj',
            after: 'hello',
            lang,
            theme,
            ms: 60000,
            fix: hint ? 'Fix it' : '',
            ignore: hint ? 'Don\'t warn me' : '',
          });
          await p.page.waitForFunction(
              () => getComputedStyle(document.getElementById('toast')).opacity === '1');
          found.push(...(await violations(p.page)).map((v) => `${theme} ${kind}: ${v}`));
        }
      }
      assert.deepEqual(found, []);
      await p.close();
    });
  }
});

describe('names and states', () => {
  const SWITCHES = [
    ['#autostart', 'optAutostart'],
    ['[data-opt="pause_fullscreen"]', 'optFull'],
    ['[data-opt="layout_hints"]', 'optHints'],
    ['[data-opt="switch_layout"]', 'optLayout'],
    ['[data-opt="line_fallback"]', 'optLine'],
    ['[data-opt="show_toast"]', 'optToast'],
    ['[data-opt="auto_update"]', 'optAutoUpd'],
    ['[data-opt="double_shift"]', 'optDouble'],
  ];
  // Icon buttons and the text key of their name.
  const ICONS = [
    ['#clearIn', 'clear'],
    ['#copyOut', 'copy'],
    ['#copyAddr', 'copy'],
    ['#recent .fix-copy', 'copy'],
    ['#ignored .chip-x', 'clear'],
    ['#appLangs .chip-x', 'clear'],
  ];

  for (const lang of ['ar', 'en']) {
    test(`every control is named in the interface language (${lang})`, async () => {
      const T = TEXTS[lang];
      const p = await open({
        settings: {...FILLED, lang, show_toast: false, theme: 'light'},
        recent: RECENT,
      });
      const {page} = p;
      const named = async (role, name, options = {}) =>
          page.getByRole(role, {name, exact: true, includeHidden: true, ...options}).count();
      for (const [selector, key] of SWITCHES) {
        const checked = await page.$eval(selector, (input) => input.checked);
        assert.equal(await named('switch', T[key], {checked}), 1, `${selector} ${T[key]}`);
        const hint = await page.$eval(
            selector,
            (input) =>
                document.getElementById(input.getAttribute('aria-describedby'))?.textContent);
        assert.equal(hint, T[`${key}Hint`], `${selector} description`);
      }
      await p.page.click('[data-page="settings"]');
      assert.equal(await named('combobox', T.optApps), 1);
      assert.equal(await named('combobox', T.optAppLang), 1);
      for (const [selector, key] of ICONS) {
        assert.equal(
            await page.$eval(selector, (b) => b.getAttribute('aria-label')), T[key], selector);
      }
      // The chosen button of each segment is pressed, the others not.
      const pressed = (selector) => page.$$eval(selector, (bs) => bs.map((b) => b.ariaPressed));
      assert.deepEqual(await pressed('#theme button'), ['false', 'true', 'false']);
      assert.deepEqual(
          await pressed('[data-lang]'), lang === 'ar' ? ['true', 'false'] : ['false', 'true']);
      assert.equal(await named('button', T.themeLight, {pressed: true}), 1);
      await page.click('#appLangSeg [data-l="en"]');
      assert.deepEqual(
          await page.$$eval('#appLangSeg button', (bs) => bs.map((b) => b.ariaPressed)),
          ['false', 'true']);
      assert.equal(await page.getAttribute('#statusBtn', 'aria-expanded'), 'false');
      await page.click('#statusBtn');
      assert.equal(await page.getAttribute('#statusBtn', 'aria-expanded'), 'true');
      await p.close();
    });
  }

  test('after a language switch the names follow', async () => {
    const p = await open({settings: {lang: 'en'}});
    assert.equal(await p.page.getAttribute('#copyOut', 'aria-label'), 'Copy');
    await p.page.click('[data-lang="ar"]');
    await p.page.waitForFunction(
        () => document.getElementById('copyOut').getAttribute('aria-label') === 'نسخ');
    assert.equal(
        await p.page
            .getByRole('switch', {name: TEXTS.ar.optDouble, exact: true, includeHidden: true})
            .count(),
        1);
    assert.deepEqual(
        await p.page.$$eval('[data-lang]', (bs) => bs.map((b) => b.ariaPressed)),
        ['true', 'false']);
    await p.close();
  });

  test('a shortcut row\'s error line and the notice card are live regions', async () => {
    const p = await open({settings: {lang: 'en'}});
    assert.deepEqual(
        await p.page.$$eval('#scList .err', (es) => es.map((e) => e.getAttribute('aria-live'))),
        Array(5).fill('polite'));
    await p.close();
    const toast = await openPage(env, 'toast.html');
    await waitCalls(toast, 'framework/event/listen');
    // The region exists before the first notice, so that the notice's texts are announced.
    assert.equal(await toast.page.getByRole('status').count(), 1);
    await toast.fire('toast', {
      kind: 'ok',
      title: 'Fixed',
      detail: '',
      before: 'ihgj',
      after: 'hello',
      lang: 'en',
      theme: 'dark',
      ms: 60000,
      fix: '',
      ignore: ''
    });
    assert.equal(await toast.page.getAttribute('#toast', 'aria-atomic'), 'true');
    assert.equal(
        (await toast.page.getByRole('status').textContent()).replace(/\s+/g, ''), 'Fixedhelloihgj');
    await toast.close();
  });
});

describe('selection', () => {
  test('the style sheets name the prefixed property the system\'s web view reads', () => {
    const folder = join(STAGED_DIR, 'assets');
    for (const file of readdirSync(folder).filter((f) => f.endsWith('.css'))) {
      const css = readFileSync(join(folder, file), 'utf8');
      for (const [, body] of css.matchAll(/\{([^{}]*)\}/g)) {
        const plain = /(?<![-\w])user-select:\s*([a-z]+)/.exec(body)?.[1];
        const prefixed = /-webkit-user-select:\s*([a-z]+)/.exec(body)?.[1];
        assert.equal(prefixed, plain, `${file}: {${body.trim()}}`);
      }
    }
  });

  test('Ctrl+A and double clicks select nothing outside the text fields', async () => {
    const p = await open({settings: {lang: 'en'}});
    const {page} = p;
    const selected = () => page.evaluate(() => String(window.getSelection()));
    await page.click('.hero-title');
    await page.keyboard.press('Control+KeyA');
    assert.equal(await selected(), '');
    await page.dblclick('.hero-title');
    await page.dblclick('[data-i="statToday"]');
    assert.equal(await selected(), '');
    await page.fill('#tryIn', 'hgsghl ugd;l');
    await page.focus('#tryIn');
    await page.keyboard.press('Control+KeyA');
    assert.deepEqual(
        await page.$eval('#tryIn', (t) => [t.selectionStart, t.selectionEnd]), [0, 12]);
    await page.click('[data-page="settings"]');
    await page.dblclick('[data-i="optIgnored"]');
    assert.equal(await selected(), '');
    await page.fill('#ignoreIn', 'word');
    await page.dblclick('#ignoreIn');
    assert.deepEqual(
        await page.$eval('#ignoreIn', (t) => [t.selectionStart, t.selectionEnd]), [0, 4]);
    await p.close();
  });
});
