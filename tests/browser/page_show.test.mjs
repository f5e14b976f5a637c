// The page's SOS row during a real slide show: LibreOffice shows talk.odp full screen, the
// program times it, and the page's "Send Esc" ends the show with the program's own key
// stroke; the timing log gets the show's end record. Run under scripts/with-xvfb --wm.
//
//   node page_show.test.mjs <folder of Tarnvel> <screenshot folder> <source folder>

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { countPixels, grab, launchBrowser, mappedWindow, openPage, scaled, screenshot, sleep, startProgram, waitFor } from './program.mjs';

const [binDir, shots = os.tmpdir(), sourceDir = path.resolve('../..')] = process.argv.slice(2);
fs.mkdirSync(shots, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tv-show-'));
const t0 = Date.now();
const mark = (what) => console.log(`${((Date.now() - t0) / 1000).toFixed(1)} s: ${what}`);

// A two-slide deck, zipped here (an OpenDocument file is a zip whose stored "mimetype"
// comes first), which spares a LibreOffice conversion run.
const deckDir = path.join(work, 'deck');
fs.mkdirSync(path.join(deckDir, 'META-INF'), { recursive: true });
fs.writeFileSync(path.join(deckDir, 'mimetype'), 'application/vnd.oasis.opendocument.presentation');
fs.writeFileSync(path.join(deckDir, 'content.xml'), `<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2">
 <office:body><office:presentation>
  <draw:page draw:name="p1"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="p2"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Slide two</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body>
</office:document-content>
`);
fs.writeFileSync(path.join(deckDir, 'META-INF/manifest.xml'), `<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.presentation"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
`);
const deck = path.join(work, 'talk.odp');
execFileSync('zip', ['-q', '-X', '-0', deck, 'mimetype'], { cwd: deckDir });
execFileSync('zip', ['-q', '-X', '-r', deck, 'content.xml', 'META-INF'], { cwd: deckDir });

// A profile without the start-up tip, which would sit above the show and take the key.
const profile = path.join(work, 'lo');
fs.mkdirSync(path.join(profile, 'user'), { recursive: true });
fs.copyFileSync(path.join(sourceDir, 'tests/fixtures/lo-registrymodifications.xcu'), path.join(profile, 'user/registrymodifications.xcu'));
const profileArg = `-env:UserInstallation=file://${profile}`;

const program = await startProgram(binDir, {
  Timing_Files: [{ IsSelected: false, FileTitle: 'talk.odp', Timing_Duration: 600, bTiming_Down: true, bTiming_OnePage: false, DocPath: deck }],
});
mark('program up');
const browser = await launchBrowser();
let show = null;
let failed = false;
try {
  const page = await openPage(browser, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  await page.goto(program.url);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');
  await page.waitForSelector('#File1');

  // The show, in its own process group so that all of LibreOffice goes at the end.
  show = spawn('soffice', [profileArg, '--norestore', '--show', deck], { env: program.env, stdio: 'ignore', detached: true });
  await waitFor(() => mappedWindow('^Presenting: talk') !== null, 'the slide show', scaled(120000));  // LibreOffice's cold start under load
  mark('show window');
  await waitFor(() => program.runLog().includes('Start Show: talk, Preset Duration: 600 Seconds'), 'the start record', scaled(10000));
  await page.waitForFunction(() => window.nowFileID === 'File1', null, { timeout: scaled(10000) });

  mark('show timed');
  // The row's pop-up, its SOS row, then Send Esc.
  await page.click('#fileRows tr:nth-child(2) .more');
  await page.click('.popupLayer .pSos');
  await page.waitForSelector('.popupLayer .popupSos:not(.hidden)');
  await page.screenshot({ path: path.join(shots, 'show-sos.png') });
  // for the look afterwards: the slide once LibreOffice has drawn it (white), else as it is
  const middle = { x: 860, y: 440, w: 200, h: 200 };
  const until = Date.now() + scaled(5000);
  while (Date.now() < until && countPixels(grab(middle), (r, g, b) => r > 240 && g > 240 && b > 240) < 20000) await sleep(100);
  mark('slide drawn');
  screenshot(path.join(shots, 'show-running.png'));
  assert.ok(!program.runLog().includes('End Show'), 'the show still runs');
  await page.click('.popupLayer button[data-key="SendKey_Esc"]');
  await waitFor(() => /End Show: talk, Actual Duration: \d+ Seconds/.test(program.runLog()), 'the end record', scaled(10000));
  assert.match(program.log(), /\[DoRemoteCommand\]SendKey_Esc/);
  await waitFor(() => mappedWindow('^Presenting: talk') === null, 'the show window gone', scaled(10000));
  screenshot(path.join(shots, 'show-ended.png'));
  console.log('page_show: all checks passed; screenshots in ' + shots);
} catch (e) {
  failed = true;
  console.error(e);
  console.error(program.log().split('\n').slice(-40).join('\n'));
  console.error(program.runLog());
} finally {
  if (show) { try { process.kill(-show.pid, 'SIGKILL'); } catch { /* already gone */ } }
  await browser.close();
  program.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
