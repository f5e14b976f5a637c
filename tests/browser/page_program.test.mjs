// The remote page served by the built program, in headless Chromium at phone width, on a
// display with a window manager (run under scripts/with-xvfb --wm): a fresh data folder,
// a free port, the real timing engine behind the page.
//
//   node page_program.test.mjs <folder of Tarnvel> <screenshot folder>

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import {
  grab, launchBrowser, openPage, mappedClock, mappedWindow, samePixels, scaled, screenshot, sleep, startProgram, waitFor,
} from './program.mjs';

const [binDir, shots = os.tmpdir()] = process.argv.slice(2);
fs.mkdirSync(shots, { recursive: true });
const docsHome = fs.mkdtempSync(path.join(os.tmpdir(), 'tv-docs-'));

// A one-page PDF of our own, for evince.
function writePdf(file) {
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>'];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objs.forEach((o, i) => { offsets.push(out.length); out += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const xref = out.length;
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => String(o).padStart(10, '0') + ' 00000 n \n').join('');
  out += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, out);
}

const docs = path.join(docsHome, 'docs');
fs.mkdirSync(docs);
const talk = path.join(docs, 'talk.pdf');
writePdf(talk);
const qa = path.join(docs, 'Q&A.pptx');
fs.writeFileSync(qa, 'not really a presentation');
const entry = (title, doc, seconds) => ({ IsSelected: false, FileTitle: title, Timing_Duration: seconds, bTiming_Down: true, bTiming_OnePage: false, DocPath: doc });

const program = await startProgram(binDir, {
  PauseSilently: true, Timing_Duration: 480, Timing_Files: [entry('Q&A <b>x</b>.pptx', qa, 600), entry('talk.pdf', talk, 900)],
});
const { settings, log } = program;
let evince = null;
const browser = await launchBrowser();
let failed = false;

// The distinct images the clock shows over `ms`.
const clockImages = async (rect, ms) => {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const image = grab(rect);
    if (!seen.some((s) => samePixels(s, image))) seen.push(image);
    await sleep(60);
  }
  return seen;
};
try {
  const page = await openPage(browser, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  page.on('dialog', (d) => d.dismiss());
  await page.goto(program.url);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');
  await page.waitForSelector('#File2');
  assert.equal(await page.inputValue('#Time0'), '00:08:00');
  assert.equal(await page.textContent('#File1'), 'Q&A <b>x</b>.pptx');
  assert.equal(await page.textContent('#File2'), 'talk.pdf');
  assert.equal(await page.title(), 'Tarnvel Remote');
  await page.screenshot({ path: path.join(shots, 'program-connected.png') });

  // Durations: the default to 00:05:00, row 2 to 01:30:00; both reach the settings file.
  const pick = async (id, h, m, s) => {
    await page.click('#' + id);
    await page.evaluate(([id, h, m, s]) => {
      const p = window.pickers[id];
      p.locatePosition(0, h); p.locatePosition(1, m); p.locatePosition(2, s);
    }, [id, h, m, s]);
    await page.locator('.ms-mobile-select.ms-show .ms-ensure').click();
  };
  await pick('Time0', 0, 5, 0);
  await page.waitForFunction(() => document.getElementById('info').textContent === 'Tip:Time duration adjusted successfully');
  await waitFor(() => settings().Timing_Duration === 300, 'Timing_Duration 300 in the file');
  await pick('Time2', 1, 30, 0);
  await waitFor(() => settings().Timing_Files[1].Timing_Duration === 5400, 'row 2 at 5400 s');
  assert.match(log(), /\[DoRemoteCommand\]AdCDS_2_5400_/);

  // The document the timer sees: evince shows talk.pdf, the "talk.pdf" row blinks.
  evince = spawn('evince', [talk], { env: program.env, stdio: 'ignore' });
  await page.waitForFunction(() => window.nowFileID === 'File2', null, { timeout: scaled(20000) });
  await page.waitForFunction(() => document.getElementById('File2').classList.contains('marked'));
  await page.screenshot({ path: path.join(shots, 'program-document.png') });
  evince.kill();
  evince = null;
  await page.waitForFunction(() => window.nowFileID === 'File0', null, { timeout: scaled(20000) });

  // Manual mode: the switch turns Start/Stop chocolate and is stored.
  await page.click('.switch');
  await waitFor(() => settings().cleanManualCtrol === true, 'cleanManualCtrol in the file');
  assert.equal(await page.$eval('#btnStartStop', (b) => getComputedStyle(b).backgroundColor), 'rgb(210, 105, 30)');

  // The buttons act on the real clock window: a counting clock shows another image after
  // 1.5 s, a paused one the same (the settings pause it without blinking).
  let clock = null;
  await waitFor(() => (clock = mappedClock()) !== null, 'the clock window');
  const changesIn = async (ms) => { const before = grab(clock); await sleep(ms); return !samePixels(before, grab(clock)); };
  await page.click('#btnStartStop');
  await waitFor(() => log().includes('[DoRemoteCommand]StartStop'), 'the start');
  const firstSeconds = await clockImages(clock, 3000);
  assert.ok(firstSeconds.length >= 2, 'the clock counts');
  assert.ok(await changesIn(1500), 'the clock counts on');
  screenshot(path.join(shots, 'program-clock-counting.png'), clock);

  await page.click('#btnPR');
  await waitFor(() => log().includes('TogglePauseManaual invoked.') && log().includes('PauseSilently state: true'), 'the pause');
  assert.ok(!(await changesIn(1500)), 'the paused clock stands still');
  screenshot(path.join(shots, 'program-clock-paused.png'), clock);
  await page.click('#btnPR');
  await waitFor(() => log().includes('Resuming from pause.'), 'the resume');
  assert.ok(await changesIn(1500), 'the clock counts again');

  // Reset: the count starts over, so the clock shows one of its first images again.
  await page.click('#btnReset');
  await waitFor(() => { const now = grab(clock); return firstSeconds.some((s) => samePixels(s, now)); }, 'the reset count', 4000); // a promise (the count starts over at once): not scaled

  // Show/Hide unmaps the clock window and maps it again.
  await page.click('#btnSH');
  await waitFor(() => mappedClock() === null, 'the clock hidden', scaled(5000));
  await page.click('#btnSH');
  await waitFor(() => (clock = mappedClock()) !== null, 'the clock shown', scaled(5000));

  // Black covers the screens; a second tap takes the black away.
  await page.click('#btnBW');
  await waitFor(() => mappedWindow('^BlackScreen$') !== null, 'the black screen', scaled(5000));
  screenshot(path.join(shots, 'program-black.png'));
  await page.click('#btnBW');
  await waitFor(() => mappedWindow('^BlackScreen$') === null, 'the black screen gone', scaled(5000));

  // Stopped, the clock stands still; Blink flashes it for a second (in its blink colour
  // while lit, without its text while dark), then it stands as before.
  await page.click('#btnStartStop');
  await waitFor(async () => !(await changesIn(1200)), 'the stopped clock', scaled(6000));
  const idle = grab(clock);
  await page.click('#btnShine');
  await waitFor(() => !samePixels(grab(clock), idle), 'the blink', 4000); // the blink's second: a promise, not scaled
  await waitFor(() => samePixels(grab(clock), idle), 'the blink over', 4000); // as above
  screenshot(path.join(shots, 'program-clock-stopped.png'), clock);

  // A second page makes the program push its state to every page again.
  await page.evaluate(() => { document.getElementById('Time0').value = 'changed'; });
  const second = await openPage(browser, { viewport: { width: 390, height: 844 } });
  await second.goto(program.url);
  await second.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');
  await page.waitForFunction(() => document.getElementById('Time0').value === '00:05:00');

  // The program ends: the page shows the reconnect layer.
  program.child.kill('SIGTERM');
  await page.waitForSelector('#reconnectLayer:not(.hidden)', { timeout: scaled(15000) });
  await page.screenshot({ path: path.join(shots, 'program-disconnected.png') });
  console.log('page_program: all checks passed; screenshots in ' + shots);
} catch (e) {
  failed = true;
  console.error(e);
  console.error(log().split('\n').slice(-40).join('\n'));
} finally {
  if (evince) evince.kill();
  await browser.close();
  program.stop();
  fs.rmSync(docsHome, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
