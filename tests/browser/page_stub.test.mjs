// The remote page in headless Chromium at phone width against a stub server (Node's http
// and ws): the stub plays the program's side, including what the program never sends.
//
//   node page_stub.test.mjs <TQScript.zip> <screenshot folder>

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { WebSocketServer } from 'ws';
import { openPage, scaled } from './program.mjs';

const [archive, shots = os.tmpdir()] = process.argv.slice(2);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tv-page-'));
execFileSync('unzip', ['-q', archive, '-d', root]);
fs.mkdirSync(shots, { recursive: true });

const types = { '.html': 'text/html', '.js': 'application/javascript', '.css': 'text/css' };
const server = http.createServer((req, res) => {
  const name = req.url === '/' ? '/index.html' : decodeURIComponent(req.url.split('?')[0]);
  const file = path.join(root, path.normalize(name));
  if (!file.startsWith(root) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  res.end(fs.readFileSync(file));
});
const wss = new WebSocketServer({ server, path: '/ws' });
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const port = server.address().port;
// config.js names an address of another network (the laptop moved since the address was
// chosen): the page connects to where it was loaded from all the same.
fs.writeFileSync(path.join(root, 'config.js'),
  fs.readFileSync(path.join(root, 'configTMP.js'), 'utf8').replace('##netIP##', '192.0.2.1').replace('##netPort##', String(port)));

// Frames from the page, and the latest page connection.
let received = [];
let peer = null;
wss.on('connection', (ws, req) => {
  peer = { ws, url: req.url };
  ws.on('message', (data) => received.push(data.toString()));
});
const waitFor = async (pred, what, ms = scaled(5000)) => {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
};

const files = [
  { IsSelected: false, FileTitle: 'Q&A.pptx', Timing_Duration: 600, bTiming_Down: true, bTiming_OnePage: false, DocPath: '/home/me/Q&A.pptx' },
  { IsSelected: false, FileTitle: '<b>notes</b>.pdf', Timing_Duration: 90, bTiming_Down: true, bTiming_OnePage: false, DocPath: '/home/me/<b>notes</b>.pdf' },
];

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
let failed = false;
try {
  const page = await openPage(browser, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  page.on('dialog', (d) => d.dismiss());
  await page.goto(`http://127.0.0.1:${port}/#key=00112233445566778899aabbccddeeff`);
  await waitFor(() => peer, 'the page to connect');
  assert.equal(peer.url, '/ws?key=00112233445566778899aabbccddeeff');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');
  await waitFor(() => received.length === 1, 'the empty frame');
  assert.equal(received[0], '');
  assert.equal(await page.inputValue('#Time0'), '00:08:00');
  assert.equal(await page.inputValue('#host'), `127.0.0.1:${port}`);

  // The connect push, with names that are neither split at "&" nor read as HTML.
  for (const f of ['cmdd=CtrlMode1', 'cmdd=ShowTime1', 'cmdd=Timimg0', 'cmdd=DefCDT300', 'cmdd=SP' + JSON.stringify(files, null, 2)]) peer.ws.send(f);
  await page.waitForSelector('#File2');
  assert.equal(await page.textContent('#File1'), 'Q&A.pptx');
  assert.equal(await page.textContent('#File2'), '<b>notes</b>.pdf');
  assert.equal(await page.locator('#File2 b').count(), 0);
  assert.equal(await page.inputValue('#Time0'), '00:05:00');
  assert.equal(await page.inputValue('#Time2'), '00:01:30');
  assert.equal(await page.isChecked('#chkShowTime'), true);
  assert.equal(await page.isDisabled('#chkCountUp'), true);
  // An empty list keeps the rows.
  peer.ws.send('cmdd=SP[]');
  await page.waitForTimeout(scaled(100));  // quiet time (scaled): a redrawn list would show within it
  assert.equal(await page.locator('#fileRows tr').count(), 3);
  await page.screenshot({ path: path.join(shots, 'page-connected.png') });

  // The picker of row 2 at 01:30:00 sends AdCDS_2_5400_; the reply shows as a tip.
  received = [];
  await page.click('#Time2');
  await page.evaluate(() => {
    const p = window.pickers.Time2;
    p.locatePosition(0, 1); p.locatePosition(1, 30); p.locatePosition(2, 0);
  });
  await page.screenshot({ path: path.join(shots, 'page-picker.png') });
  await page.locator('.ms-mobile-select.ms-show .ms-ensure').click();
  await waitFor(() => received.includes('cmd=AdCDS_2_5400_'), 'AdCDS_2_5400_');
  assert.equal(await page.inputValue('#Time2'), '01:30:00');
  peer.ws.send('msg=Time duration adjusted successfully');
  await page.waitForFunction(() => document.getElementById('info').textContent === 'Tip:Time duration adjusted successfully');

  // The document the timer sees blinks; "Stop" (which the program never sends) ends it.
  peer.ws.send('cmdd=PlayQ&A.pptx');
  await page.waitForFunction(() => document.getElementById('File1').classList.contains('marked'));
  await page.waitForFunction(() => !document.getElementById('File1').classList.contains('marked'));
  peer.ws.send('cmdd=Stop');
  // quiet time past a turn of the page's 500 ms marking (scaled: a loaded browser turns later)
  await page.waitForTimeout(scaled(700));
  assert.equal(await page.locator('.fname.marked').count(), 0);
  peer.ws.send('cmdd=Playother.odp');
  await page.waitForFunction(() => window.nowFileID === 'File0');

  // The mode switch: chocolate Start/Stop, Count Up enabled, the command sent.
  received = [];
  await page.click('.switch');
  await waitFor(() => received.includes('cmd=CtrlFullHand'), 'CtrlFullHand');
  assert.equal(await page.$eval('#btnStartStop', (b) => getComputedStyle(b).backgroundColor), 'rgb(210, 105, 30)');
  assert.equal(await page.isDisabled('#chkCountUp'), false);
  for (const [id, cmd] of [['#btnStartStop', 'StartStop'], ['#btnPR', 'PR'], ['#btnShine', 'Shine'], ['#btnBW', 'BW'], ['#btnSH', 'SH'], ['#btnReset', 'Reset']]) {
    await page.click(id);
    await waitFor(() => received.includes('cmd=' + cmd), cmd);
  }
  await page.screenshot({ path: path.join(shots, 'page-manual.png') });

  // A .pdf row offers only Open; SOS opens the key row, whose buttons keep the pop-up.
  await page.click('#fileRows tr:nth-child(3) button.more');
  assert.equal(await page.isDisabled('.popup .pOpen'), false);
  assert.equal(await page.isDisabled('.popup .pPlay'), true);
  assert.equal(await page.isDisabled('.popup .pExit'), true);
  assert.equal(await page.textContent('.popup .popupPath'), '/home/me/<b>notes</b>.pdf');
  await page.click('.popup .pClose');
  await page.click('#fileRows tr:nth-child(2) button.more');
  assert.equal(await page.isDisabled('.popup .pPlay'), false);
  await page.click('.popup .pSos');
  await page.screenshot({ path: path.join(shots, 'page-popup.png') });
  received = [];
  await page.click('.popup [data-key="SendKey_Esc"]');
  await waitFor(() => received.includes('cmd=SendKey_Esc'), 'SendKey_Esc');
  await page.click('.popup .pPlay');
  await waitFor(() => received.includes('cmd=PlayAFile_1'), 'PlayAFile_1');
  assert.equal(await page.locator('.popup').count(), 0);

  // Start Show and End Show for the documents whose show the program can start: also
  // LibreOffice's and WPS's own formats (any case); a name that only contains them is not one.
  const showable = [['/home/me/deck.odp', true], ['/home/me/DECK.DPS', true], ['/home/me/talk.key', true],
    ['/home/me/odp.txt', false], ['/home/me/deck.odp.pdf', false]];
  peer.ws.send('cmdd=SP' + JSON.stringify(showable.map(([doc]) => (
    { IsSelected: false, FileTitle: path.basename(doc), Timing_Duration: 60, bTiming_Down: true, bTiming_OnePage: false, DocPath: doc }))));
  await page.waitForFunction(() => document.getElementById('File1').textContent === 'deck.odp');
  for (const [k, [doc, yes]] of showable.entries()) {
    await page.click(`#fileRows tr:nth-child(${k + 2}) button.more`);
    assert.equal(await page.isDisabled('.popup .pOpen'), false, doc);
    assert.equal(await page.isDisabled('.popup .pPlay'), !yes, doc);
    assert.equal(await page.isDisabled('.popup .pExit'), !yes, doc);
    await page.click('.popup .pClose');
  }
  received = [];
  for (const [button, cmd] of [['.pPlay', 'PlayAFile_1'], ['.pExit', 'CloseAFile_1'], ['.pPlay', 'PlayAFile_2']]) {
    await page.click(`#fileRows tr:nth-child(${Number(cmd.slice(-1)) + 1}) button.more`);
    await page.click('.popup ' + button);
    await waitFor(() => received.includes('cmd=' + cmd), cmd);
  }

  // Names with bidirectional formatting characters: shown escaped inside an isolate, so the
  // override neither turns the name into "budgetfdp.xls" nor anything after it around; a
  // right-to-left name stays itself, isolated.
  const rlo = '\u202E';
  peer.ws.send('cmdd=SP' + JSON.stringify([
    { IsSelected: false, FileTitle: 'budget' + rlo + 'slx.pdf', Timing_Duration: 35, bTiming_Down: true, bTiming_OnePage: false,
      DocPath: '/home/me/budget' + rlo + 'slx.pdf' },
    { IsSelected: false, FileTitle: 'שלום 12.pptx', Timing_Duration: 35, bTiming_Down: true, bTiming_OnePage: false,
      DocPath: '/home/me/שלום 12.pptx' },
  ]));
  await page.waitForFunction(() => document.getElementById('File1').textContent.startsWith('budget'));
  assert.equal(await page.textContent('#File1'), 'budget\\u202eslx.pdf');
  assert.equal(await page.getAttribute('#File1', 'title'), '/home/me/budget\\u202eslx.pdf');
  assert.equal(await page.textContent('#File2'), 'שלום 12.pptx');
  for (const id of ['#File1', '#File2']) {
    assert.equal(await page.locator(id + ' > bdi').count(), 1);
    assert.equal(await page.$eval(id + ' > bdi', (b) => getComputedStyle(b).unicodeBidi), 'isolate');
  }
  // as laid out: "slx" stays left of ".pdf" (the override would have put it right)
  const leftOf = await page.$eval('#File1 > bdi', (b) => {
    const text = b.firstChild;
    const x = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect().left; };
    const s = text.data.indexOf('slx');
    return x(s) < x(s + 1) && x(s + 2) < x(text.data.indexOf('.pdf'));
  });
  assert.equal(leftOf, true);
  assert.equal(await page.$eval('#Time1', (f) => f.value), '00:00:35');
  await page.click('#fileRows tr:nth-child(2) button.more');
  assert.equal(await page.textContent('.popup .popupPath'), '/home/me/budget\\u202eslx.pdf');
  assert.equal(await page.locator('.popup .popupPath > bdi').count(), 1);
  await page.screenshot({ path: path.join(shots, 'page-bidi-names.png') });
  await page.click('.popup .pClose');

  // Losing the server shows the reconnect layer; its button reloads the page.
  const first = peer;
  first.ws.close();
  await page.waitForSelector('#reconnectLayer:not(.hidden)');
  assert.equal(await page.textContent('#status'), 'Server disconnected');
  await page.screenshot({ path: path.join(shots, 'page-disconnected.png') });
  await page.click('#btnReconnectServer');
  await waitFor(() => peer !== first, 'the reloaded page to connect');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');

  // Too many connections from the phone's address (1008 with that reason) says so and
  // offers the reconnect, which may get in once other pages have closed.
  const second = peer;
  second.ws.close(1008, 'too many connections from this address');
  await page.waitForSelector('#reconnectLayer:not(.hidden)');
  assert.equal(await page.textContent('#status'),
    'Too many connections from this device or network. Close other remote-control pages, then reconnect.');
  await page.screenshot({ path: path.join(shots, 'page-too-many.png') });
  await page.click('#btnReconnectServer');
  await waitFor(() => peer !== second, 'the reloaded page to connect');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Connection successful');

  // A refused pairing key (close code 1008) says why and how to pair again, with no
  // reconnect button that would only be refused again.
  const notPaired = 'This link has no valid pairing key. Scan the QR code in the Remote Control window again.';
  peer.ws.close(1008, 'missing or wrong pairing key');
  await page.waitForFunction((t) => document.getElementById('status').textContent === t, notPaired);
  assert.equal(await page.textContent('#info'), notPaired);
  assert.equal(await page.isHidden('#reconnectLayer'), true);
  await page.screenshot({ path: path.join(shots, 'page-not-paired.png') });
  console.log('page_stub: all checks passed; screenshots in ' + shots);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
