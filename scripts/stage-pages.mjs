// Stages the pages for embedding: copies dist/ and the web fonts into one folder and gives every file
// under assets/ a short content tag before its extension ("main.js" -> "main-9kxz0EVp.js"), rewriting the
// references in the pages, style sheets and scripts to the tagged names.
//
//   node scripts/stage-pages.mjs <dist folder> <node_modules folder> <output folder>
import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { basename, extname, join, relative } from "node:path";

// The web fonts served beside the pages, taken from their npm packages.
export const FONTS = [
  "@fontsource-variable/figtree/files/figtree-latin-wght-normal.woff2",
  "@fontsource-variable/figtree/files/figtree-latin-ext-wght-normal.woff2",
  "@fontsource-variable/readex-pro/files/readex-pro-arabic-wght-normal.woff2",
  "@fontsource-variable/readex-pro/files/readex-pro-latin-wght-normal.woff2",
  "@fontsource-variable/readex-pro/files/readex-pro-latin-ext-wght-normal.woff2",
  "@fontsource-variable/readex-pro/files/readex-pro-vietnamese-wght-normal.woff2",
];

const TEXT_KINDS = new Set([".html", ".css", ".js", ".svg"]);

export function contentTag(bytes) {
  return createHash("sha256").update(bytes).digest("base64url").slice(0, 8);
}

function walk(dir) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...walk(full));
    else out.push(full);
  }
  return out;
}

function escapeRegExp(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Replaces each reference to an asset name (after "/", "./" or a quote, ending at a quote, ")" or "?")
// with its tagged name.
function rewrite(text, renames) {
  for (const [from, to] of renames) {
    const re = new RegExp(`(^|[/"'(\\s])${escapeRegExp(from)}(?=["')?#\\s]|$)`, "gm");
    text = text.replace(re, `$1${to}`);
  }
  return text;
}

export function stage(distDir, modulesDir, outDir) {
  const files = new Map(); // relative path -> Buffer
  for (const full of walk(distDir)) files.set(relative(distDir, full).split("\\").join("/"), readFileSync(full));
  for (const font of FONTS) files.set(`assets/${basename(font)}`, readFileSync(join(modulesDir, font)));

  // Tag leaves first (binary files), then text files in an order that resolves their references:
  // a text file is tagged only after every asset it mentions has its final name.
  const renames = new Map(); // "main.js" -> "main-XXXXXXXX.js"
  const pending = [...files.keys()].filter((p) => p.startsWith("assets/"));
  const mentions = (path, name) => files.get(path).toString("utf8").includes(name);
  while (pending.length > 0) {
    const ready = pending.findIndex(
      (p) =>
        !TEXT_KINDS.has(extname(p)) ||
        pending.every((q) => q === p || !mentions(p, basename(q))),
    );
    if (ready < 0) throw new Error(`circular references among ${pending.join(", ")}`);
    const path = pending.splice(ready, 1)[0];
    let bytes = files.get(path);
    if (TEXT_KINDS.has(extname(path))) bytes = Buffer.from(rewrite(bytes.toString("utf8"), renames));
    const name = basename(path);
    const ext = extname(name);
    const tagged = `${name.slice(0, -ext.length)}-${contentTag(bytes)}${ext}`;
    renames.set(name, tagged);
    files.delete(path);
    files.set(path.slice(0, -name.length) + tagged, bytes);
  }
  for (const [path, bytes] of files) {
    if (!path.startsWith("assets/") && TEXT_KINDS.has(extname(path))) {
      files.set(path, Buffer.from(rewrite(bytes.toString("utf8"), renames)));
    }
  }

  rmSync(outDir, { recursive: true, force: true });
  for (const [path, bytes] of files) {
    const target = join(outDir, path);
    mkdirSync(join(target, ".."), { recursive: true });
    writeFileSync(target, bytes);
  }
  return files;
}

if (process.argv[1] && basename(process.argv[1]) === "stage-pages.mjs") {
  const [distDir, modulesDir, outDir] = process.argv.slice(2);
  if (!distDir || !modulesDir || !outDir) {
    console.error("usage: node scripts/stage-pages.mjs <dist> <node_modules> <out>");
    process.exit(2);
  }
  stage(distDir, modulesDir, outDir);
}
