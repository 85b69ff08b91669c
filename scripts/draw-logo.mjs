// Draws the program's logo (dist/assets/logo.png, 256 x 256, also the program's icon) with the
// local Chromium. Run by hand after changing the drawing; the PNG is committed so the build never
// needs it.
//
//   node scripts/draw-logo.mjs
import {writeFileSync} from 'node:fs';
import {chromium} from 'playwright-core';

const LOGO = `
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#ff6b43"/>
      <stop offset="1" stop-color="#e23c17"/>
    </linearGradient>
    <linearGradient id="cap" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fffaf3"/>
      <stop offset="1" stop-color="#f3eee6"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="240" height="240" rx="58" fill="url(#bg)"/>
  <rect x="8" y="8" width="240" height="240" rx="58" fill="none" stroke="#000" stroke-opacity=".08" stroke-width="2"/>
  <rect x="56" y="62" width="144" height="140" rx="32" fill="#b9b2a6"/>
  <rect x="56" y="54" width="144" height="134" rx="32" fill="url(#cap)"/>
  <g fill="none" stroke="#e8431f" stroke-width="13" stroke-linecap="round" stroke-linejoin="round">
    <path d="M88 102h72"/>
    <path d="M144 84l18 18-18 18"/>
    <path d="M168 142H96"/>
    <path d="M112 124l-18 18 18 18"/>
  </g>
</svg>`;

const browser = await chromium.launch(
    {executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox']});
const page = await browser.newPage({viewport: {width: 256, height: 256}});
await page.setContent(`<body style="margin:0;background:transparent">${LOGO}</body>`);
const png = await page.locator('svg').screenshot({omitBackground: true});
writeFileSync(new URL('../dist/assets/logo.png', import.meta.url), png);
await browser.close();
