// Shared by the browser tests that run the built program on a display with a window
// manager (scripts/with-xvfb --wm): a fresh data folder, a free port, the program's files,
// and the X tools that find and photograph its windows.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The suite's time scale (TARNVEL_TEST_TIME_SCALE, never below 1): deadlines that bound work
// (the program starting, a window showing, a file written) are grown by it; those that check
// a promise of the program (a blink of a second) are not.
export const timeScale = Math.max(1, Number(process.env.TARNVEL_TEST_TIME_SCALE) || 1);
export const scaled = (ms) => Math.round(ms * timeScale);

export async function waitFor(pred, what, ms = scaled(15000)) {
  const end = Date.now() + ms;
  while (!(await pred())) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
}

const freePort = () => new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});

const readOr = (file, fallback) => { try { return fs.readFileSync(file, 'utf8'); } catch { return fallback; } };

// A fresh home with the settings file written from `settings` (the port and address are
// added), the program started on it; the caller ends it with stop().
export async function startProgram(binDir, settings) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tv-program-'));
  const data = path.join(home, 'Tarnvel');
  fs.mkdirSync(data, { recursive: true });
  const port = await freePort();
  fs.writeFileSync(path.join(data, 'tqsettings.json'), JSON.stringify({
    NetIP: '127.0.0.1', NetPort: port, LanguageSel: 'en-US', ShowIntroWnd: false, HelpImprove: false, ...settings,
  }, null, 2));
  const env = { ...process.env, XDG_CONFIG_HOME: home, QT_QPA_PLATFORM: 'xcb', SDL_AUDIODRIVER: 'dummy' };
  const child = spawn(path.join(binDir, 'Tarnvel'), [], { env, stdio: 'ignore' });
  const month = new Date().toISOString().slice(0, 7).replace('-', '');
  const program = {
    home, data, port, env, child,
    url: `http://127.0.0.1:${port}/`,
    settings: () => JSON.parse(fs.readFileSync(path.join(data, 'tqsettings.json'), 'utf8')),
    log: () => readOr(path.join(data, 'logs', 'log.txt'), ''),
    runLog: () => readOr(path.join(data, 'runlog', `runinfo${month}.txt`), ''),
    stop: () => { child.kill('SIGKILL'); fs.rmSync(home, { recursive: true, force: true }); },
  };
  await waitFor(async () => { try { return (await fetch(program.url + 'config.js')).ok; } catch { return false; } }, 'the server', scaled(30000));
  return program;
}

// A page of the browser whose waits without a limit of their own (Playwright's 30 s) grow
// with the time scale.
export async function openPage(browser, options) {
  const page = await browser.newPage(options);
  page.setDefaultTimeout(scaled(30000));
  return page;
}

export const launchBrowser = () =>
  chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });

// ---- Windows on the display ----

const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: scaled(15000) });
  return r.status === 0 ? r.stdout : '';
};

// The largest mapped window whose name matches the pattern (xdotool's syntax), or null.
export function mappedWindow(pattern, minSize = 20) {
  let best = null;
  for (const id of run('xdotool', ['search', '--name', pattern]).split('\n').filter(Boolean)) {
    const info = run('xwininfo', ['-id', id]);
    const num = (label) => Number((new RegExp(label + ':\\s+(-?\\d+)').exec(info) || [])[1] || 0);
    const g = { id, x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), w: num('Width'), h: num('Height') };
    if (!info.includes('IsViewable') || g.w <= minSize || g.h <= minSize) continue;
    if (!best || g.w * g.h > best.w * best.h) best = g;
  }
  return best;
}

export const mappedClock = () => mappedWindow('^Tarnvel$');

// The pixels now of a window found by mappedWindow (quick), or of a rectangle of the screen
// (the whole screen is read first, which is slow): { w, h, rgb } (three bytes a pixel).
export function grab(where) {
  const source = where.id ? ['-window', where.id] : ['-window', 'root', '-crop', `${where.w}x${where.h}+${where.x}+${where.y}`, '+repage'];
  const ppm = execFileSync('import', [...source, 'ppm:-'], { maxBuffer: 64 << 20, timeout: scaled(15000) });
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error('unreadable screenshot');
  return { w: Number(header[1]), h: Number(header[2]), rgb: ppm.subarray(header[0].length) };
}

export const samePixels = (a, b) => a.w === b.w && a.h === b.h && a.rgb.equals(b.rgb);

// How many pixels of the image pass the test (r, g, b) => bool.
export function countPixels(image, test) {
  let n = 0;
  for (let i = 0; i + 2 < image.rgb.length; i += 3) if (test(image.rgb[i], image.rgb[i + 1], image.rgb[i + 2])) n++;
  return n;
}

// A PNG of the screen, or of `rect` on it, for a look afterwards.
export const screenshot = (file, rect) =>
  run('import', ['-window', 'root', ...(rect ? ['-crop', `${rect.w}x${rect.h}+${rect.x}+${rect.y}`, '+repage'] : []), file]);
