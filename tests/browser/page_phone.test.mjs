// A phone on the first day: the program has never had its Remote Control window open, so
// the address it keeps (and writes into config.js) is still 127.0.0.1. The phone is
// headless Chromium in a network namespace of its own, reaching the program over a veth
// pair as a phone reaches a laptop over Wi-Fi; it opens the link with the pairing key.
// Run under scripts/with-xvfb (needs root and iproute2 for the namespace; skips without).
//
//   node page_phone.test.mjs <folder of Tarnvel> <screenshot folder>

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { openPage, scaled, startProgram, waitFor } from './program.mjs';

const [binDir, shots = os.tmpdir()] = process.argv.slice(2);
fs.mkdirSync(shots, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tv-phone-'));

// The namespace "phone": the laptop's end of the pair at .1, the phone at .2.
const ns = `tvphone${process.pid}`;
const hostIf = `tvp${process.pid % 100000}`;
const subnet = `10.233.${process.pid % 250}`;
const laptop = `${subnet}.1`;
const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: scaled(15000) }).toString();
let nsMade = false;
function removeNamespace() {
  if (!nsMade) return;
  try { ip('link', 'del', hostIf); } catch { /* gone with the namespace */ }
  try { ip('netns', 'del', ns); } catch { /* already gone */ }
}
try {
  ip('netns', 'add', ns);
  nsMade = true;
} catch {
  console.log('skipped: cannot create a network namespace here (needs root and iproute2)');
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(77);
}

let program = null;
let browser = null;
let failed = false;
try {
  ip('link', 'add', hostIf, 'type', 'veth', 'peer', 'name', 'phone0', 'netns', ns);
  ip('addr', 'add', `${laptop}/24`, 'dev', hostIf);
  ip('link', 'set', hostIf, 'up');
  ip('-n', ns, 'addr', 'add', `${subnet}.2/24`, 'dev', 'phone0');
  ip('-n', ns, 'link', 'set', 'phone0', 'up');
  ip('-n', ns, 'link', 'set', 'lo', 'up');
  const up = (...show) => ip(...show).includes('state UP');
  await waitFor(() => up('-o', 'link', 'show', hostIf) && up('-n', ns, '-o', 'link', 'show', 'phone0'), 'the veth pair', scaled(15000));

  const deck = path.join(work, 'deck.odp');
  fs.writeFileSync(deck, 'a deck');
  program = await startProgram(binDir, {
    Timing_Files: [{ IsSelected: false, FileTitle: 'deck.odp', Timing_Duration: 600, bTiming_Down: true, bTiming_OnePage: false, DocPath: deck }],
  });
  const config = await (await fetch(program.url + 'config.js')).text();
  assert.match(config, /var netIP = '127\.0\.0\.1';/, 'the stored address is still the loopback one');
  const keyFile = path.join(program.data, 'pairing.key');
  await waitFor(() => fs.existsSync(keyFile) && fs.readFileSync(keyFile, 'utf8').trim().length === 32, 'the pairing key');
  const key = fs.readFileSync(keyFile, 'utf8').trim();

  // Chromium started inside the namespace: its only way to the program is the veth pair.
  const inNamespace = path.join(work, 'chromium-in-namespace');
  fs.writeFileSync(inNamespace, `#!/bin/sh\nexec ip netns exec ${ns} ${process.env.CHROMIUM || '/usr/bin/chromium'} "$@"\n`, { mode: 0o755 });
  browser = await chromium.launch({ executablePath: inNamespace, args: ['--no-sandbox'] });
  const page = await openPage(browser, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  page.on('dialog', (d) => d.dismiss());
  await page.goto(`http://${laptop}:${program.port}/#key=${key}`);
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful', null, { timeout: scaled(15000) });
  assert.equal(await page.inputValue('#host'), `${laptop}:${program.port}`);
  await page.waitForSelector('#File1');
  assert.equal(await page.textContent('#File1'), 'deck.odp');
  await page.screenshot({ path: path.join(shots, 'phone-connected.png') });

  // The .odp row's Start Show reaches the program, which answers.
  await page.click('#fileRows tr:nth-child(2) button.more');
  await page.click('.popup .pPlay');
  await waitFor(() => program.log().includes('[DoRemoteCommand]PlayAFile_1'), 'PlayAFile_1 in the log');
  await page.waitForFunction(() => document.getElementById('info').textContent.startsWith('Tip:'));
  console.log('page_phone: all checks passed; screenshots in ' + shots);
} catch (e) {
  failed = true;
  console.error(e);
  if (program) console.error(program.log().split('\n').slice(-40).join('\n'));
} finally {
  if (browser) await browser.close();
  if (program) program.stop();
  removeNamespace();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
