// The remote page served by the built program, in headless Chromium at phone width, on a
// display with a window manager (run under scripts/with-xvfb --wm): a fresh data folder,
// a free port, the real timing engine behind the page.
//
//   node page_program.test.mjs <folder of Tarnvel> <screenshot folder>

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const [binDir, shots = os.tmpdir()] = process.argv.slice(2);
fs.mkdirSync(shots, { recursive: true });
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tv-program-'));
const data = path.join(home, 'Tarnvel');
fs.mkdirSync(data, { recursive: true });

const freePort = () => new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const waitFor = async (pred, what, ms = 15000) => {
  const end = Date.now() + ms;
  while (!(await pred())) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(50);
  }
};
const settings = () => JSON.parse(fs.readFileSync(path.join(data, 'tqsettings.json'), 'utf8'));
const log = () => { try { return fs.readFileSync(path.join(data, 'logs', 'log.txt'), 'utf8'); } catch { return ''; } };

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

const port = await freePort();
const docs = path.join(home, 'docs');
fs.mkdirSync(docs);
const talk = path.join(docs, 'talk.pdf');
writePdf(talk);
const qa = path.join(docs, 'Q&A.pptx');
fs.writeFileSync(qa, 'not really a presentation');
const entry = (title, doc, seconds) => ({ IsSelected: false, FileTitle: title, Timing_Duration: seconds, bTiming_Down: true, bTiming_OnePage: false, DocPath: doc });
fs.writeFileSync(path.join(data, 'tqsettings.json'), JSON.stringify({
  NetIP: '127.0.0.1', NetPort: port, LanguageSel: 'en-US', ShowIntroWnd: false, HelpImprove: false,
  Timing_Duration: 480, Timing_Files: [entry('Q&A <b>x</b>.pptx', qa, 600), entry('talk.pdf', talk, 900)],
}, null, 2));

const env = { ...process.env, XDG_CONFIG_HOME: home, QT_QPA_PLATFORM: 'xcb', SDL_AUDIODRIVER: 'dummy' };
const program = spawn(path.join(binDir, 'Tarnvel'), [], { env, stdio: 'ignore' });
let evince = null;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
let failed = false;
try {
  await waitFor(async () => { try { return (await fetch(`http://127.0.0.1:${port}/config.js`)).ok; } catch { return false; } }, 'the server', 30000);
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  page.on('dialog', (d) => d.dismiss());
  await page.goto(`http://127.0.0.1:${port}/`);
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
  evince = spawn('evince', [talk], { env, stdio: 'ignore' });
  await page.waitForFunction(() => window.nowFileID === 'File2', null, { timeout: 20000 });
  await page.waitForFunction(() => document.getElementById('File2').classList.contains('marked'));
  await page.screenshot({ path: path.join(shots, 'program-document.png') });
  evince.kill();
  evince = null;
  await page.waitForFunction(() => window.nowFileID === 'File0', null, { timeout: 20000 });

  // Manual mode: the switch turns Start/Stop chocolate and is stored.
  await page.click('.switch');
  await waitFor(() => settings().cleanManualCtrol === true, 'cleanManualCtrol in the file');
  assert.equal(await page.$eval('#btnStartStop', (b) => getComputedStyle(b).backgroundColor), 'rgb(210, 105, 30)');
  await page.click('#btnStartStop');
  await sleep(1500);
  await page.click('#btnPR');
  await waitFor(() => log().includes('TogglePauseManaual invoked.'), 'the pause');
  await page.click('#btnPR');
  await page.click('#btnStartStop');
  await page.screenshot({ path: path.join(shots, 'program-manual.png') });

  // A second page makes the program push its state to every page again.
  await page.evaluate(() => { document.getElementById('Time0').value = 'changed'; });
  const second = await browser.newPage({ viewport: { width: 390, height: 844 } });
  await second.goto(`http://127.0.0.1:${port}/`);
  await second.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');
  await page.waitForFunction(() => document.getElementById('Time0').value === '00:05:00');

  // The program ends: the page shows the reconnect layer.
  program.kill('SIGTERM');
  await page.waitForSelector('#reconnectLayer:not(.hidden)', { timeout: 15000 });
  await page.screenshot({ path: path.join(shots, 'program-disconnected.png') });
  console.log('page_program: all checks passed; screenshots in ' + shots);
} catch (e) {
  failed = true;
  console.error(e);
  console.error(log().split('\n').slice(-40).join('\n'));
} finally {
  if (evince) evince.kill();
  await browser.close();
  program.kill('SIGKILL');
  fs.rmSync(home, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
