// The setup page and the panel's real cross-origin flow, in Debian's
// Chromium driven headless by playwright-core, against the real Linux
// program serving on 127.0.0.1:47831 with a private home.
//
//   TARVELO_PROGRAM=path/to/tarvelo-arquivador node --test
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const program = process.env.TARVELO_PROGRAM;
const artifacts = process.env.TARVELO_ARTIFACTS || path.resolve('artifacts');
const service = 'http://127.0.0.1:47831';
const panelOrigin = 'https://painel.tarvelo.com.br';
const foreignOrigin = 'https://evil.example.com';
const panelPort = 8443;

let work, home, recordFile, child, token, browser, panelServer;

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

async function waitForStatus() {
  const configPath = path.join(home, '.local/share/Tarvelo/Arquivador/config.json');
  for (let i = 0; i < 150; i++) {
    if (fs.existsSync(configPath)) {
      token = JSON.parse(fs.readFileSync(configPath, 'utf8')).token;
      try {
        const reply = await fetch(`${service}/status`, { headers: { Authorization: `Bearer ${token}` } });
        if (reply.status === 200) return;
      } catch { /* not listening yet */ }
    }
    await sleep(100);
  }
  throw new Error('the program did not start serving');
}

function recorded() {
  if (!fs.existsSync(recordFile)) return [];
  return fs.readFileSync(recordFile, 'utf8').split('\n').filter(Boolean);
}

// The file manager is started without waiting for it, so its record may come
// a little after the answer: what it recorded once `count` lines are there,
// or after 10 s.
async function recordedOnce(count) {
  const deadline = Date.now() + 10000;
  while (recorded().length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  return recorded();
}

// A small certificate of our own for the panel's host name, never trusted
// beyond this browser's test context.
function makeCertificate(folder) {
  const key = path.join(folder, 'key.pem');
  const cert = path.join(folder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=painel.tarvelo.com.br',
    '-addext', 'subjectAltName=DNS:painel.tarvelo.com.br,DNS:evil.example.com'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

before(async () => {
  assert.ok(program, 'TARVELO_PROGRAM names the program under test');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelo-browser-'));
  home = path.join(work, 'home');
  const bin = path.join(work, 'bin');
  fs.mkdirSync(home);
  fs.mkdirSync(bin);
  fs.mkdirSync(artifacts, { recursive: true });
  recordFile = path.join(work, 'opened.log');
  // The file manager's stand-in records what it would have opened.
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recordFile}'\n`, { mode: 0o755 });
  const env = { ...process.env, HOME: home, PATH: `${bin}:/usr/bin:/bin` };
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  child = spawn(program, ['--serve'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  await waitForStatus();

  const { key, cert } = makeCertificate(work);
  panelServer = https.createServer({ key, cert }, (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Painel</title></head><body>Painel</body></html>');
  });
  await new Promise((resolve) => panelServer.listen(panelPort, '127.0.0.1', resolve));

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      `--host-resolver-rules=MAP painel.tarvelo.com.br:443 127.0.0.1:${panelPort}, MAP evil.example.com:443 127.0.0.1:${panelPort}`,
      // The panel page sits on loopback here; as on the web, it must count
      // as public so that the browser applies its local-network check.
      `--ip-address-space-overrides=127.0.0.1:${panelPort}=public`,
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (panelServer) panelServer.close();
  if (child && child.exitCode === null) {
    try {
      await fetch(`${service}/stop`, {
        method: 'POST', body: '{}',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Origin: service },
      });
    } catch { /* the answer may be cut by the closing */ }
    for (let i = 0; i < 50 && child.exitCode === null; i++) await sleep(100);
    if (child.exitCode === null) child.kill('SIGKILL');
  }
  fs.rmSync(work, { recursive: true, force: true });
});

async function setupPage(context, address) {
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(address);
  await page.waitForFunction(() => document.getElementById('root').textContent !== 'Conectando…');
  return { page, requests };
}

test('the setup page shows the token masked, hides it from the address and shows the root', async () => {
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: service });
  const { page, requests } = await setupPage(context, `${service}/#${token}`);
  assert.equal(await page.inputValue('#token'), token);
  assert.equal(await page.getAttribute('#token', 'type'), 'password');
  assert.equal(page.url(), `${service}/`);
  assert.equal(await page.textContent('#root'), path.join(home, 'Documents', 'Tarvelo', 'Orçamentos'));
  assert.equal(await page.title(), 'Tarvelo · Arquivador Windows');

  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.equal(await page.textContent('#status'), 'Código copiado. Cole no painel para conectar.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), token);
  await page.screenshot({ path: path.join(artifacts, 'setup-page.png'), fullPage: true });

  // Reloading finds no token any more.
  await page.reload();
  await page.waitForFunction(() => document.getElementById('root').textContent !== 'Conectando…');
  assert.equal(await page.inputValue('#token'), '');
  const foreign = requests.filter((url) => !url.startsWith(`${service}/`));
  assert.deepEqual(foreign, [], 'no request leaves the page\'s own origin');
  await context.close();
});

test('without a token the page says where to open it from', async () => {
  const context = await browser.newContext();
  const { page } = await setupPage(context, `${service}/`);
  assert.equal(await page.textContent('#root'), 'Abra esta tela pelo atalho Tarvelo Arquivador no menu Iniciar.');
  assert.equal(await page.inputValue('#token'), '');
  await context.close();
});

test('when the clipboard refuses, the token is shown and selected for copying by hand', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
  });
  const { page } = await setupPage(context, `${service}/#${token}`);
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.equal(await page.textContent('#status'), 'Selecione e copie o código.');
  assert.equal(await page.getAttribute('#token', 'type'), 'text');
  const selection = await page.evaluate(() => {
    const input = document.getElementById('token');
    return { focused: document.activeElement === input, start: input.selectionStart, end: input.selectionEnd };
  });
  assert.deepEqual(selection, { focused: true, start: 0, end: token.length });
  await context.close();
});

// Lets the panel's origin reach programs on this computer, as the user does
// at the browser's prompt.
async function allowLocalNetwork(context, origin) {
  try {
    await context.grantPermissions(['local-network-access'], { origin });
    return null;
  } catch {
    const session = await browser.newBrowserCDPSession();
    await session.send('Browser.grantPermissions', { origin, permissions: ['loopbackNetwork'] });
    return session;  // the grant lasts while the session stays open
  }
}

test('the panel archives, renames and opens a quote across origins', async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const session = await allowLocalNetwork(context, panelOrigin);
  const page = await context.newPage();
  await page.goto(`${panelOrigin}/`);

  const pdf = Buffer.concat([Buffer.from('%PDF-1.4\n1 0 obj <<>> endobj\n'), Buffer.from([0, 1, 2, 250, 255]),
    Buffer.from('\ntrailer <<>>\n%%EOF\n')]);
  const outcome = await page.evaluate(async ({ service, token, pdfBase64 }) => {
    const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
    const call = async (path, body) => {
      const reply = await fetch(service + path, body === undefined ? { headers: { Authorization: headers.Authorization } }
        : { method: 'POST', headers, body: JSON.stringify(body) });
      return { status: reply.status, body: await reply.json() };
    };
    // A note cut inside an emoji, as a browser may send it.
    const quote = { type: 'tarvelo-estimate', quote: { number: '1042', cliente: 'Ana', nota: '😀'.slice(0, 1) },
      itens: [{ d: 'Mesa', v: 1250.5 }] };
    return {
      quoteText: JSON.stringify(quote),
      status: await call('/status'),
      archive: await call('/archive', { number: '1042', pdf: pdfBase64, quote }),
      cancel: await call('/folder-state', { number: '1042', state: 'cancelled' }),
      active: await call('/folder-state', { number: '1042', state: 'active' }),
      open: await call('/open-folder', { number: '1042' }),
    };
  }, { service, token, pdfBase64: pdf.toString('base64') });

  const folder = path.join(home, 'Documents', 'Tarvelo', 'Orçamentos', '1042');
  assert.equal(outcome.status.status, 200);
  assert.equal(outcome.status.body.name, 'Tarvelo Arquivador');
  assert.deepEqual(outcome.archive, { status: 200, body: { path: folder } });
  assert.deepEqual(outcome.cancel, { status: 200, body: { path: `${folder} - CANCELADO` } });
  assert.deepEqual(outcome.active, { status: 200, body: { path: folder } });
  assert.deepEqual(outcome.open, { status: 200, body: { path: folder } });
  assert.ok(fs.readFileSync(path.join(folder, 'orcamento-1042.pdf')).equals(pdf), 'the PDF is on disk as sent');
  assert.equal(fs.readFileSync(path.join(folder, 'orcamento-editavel.json'), 'latin1'),
    Buffer.from(outcome.quoteText, 'utf8').toString('latin1'), 'the editable copy is on disk as sent');
  assert.ok(outcome.quoteText.includes('\\ud83d'), 'the lone surrogate travelled as an escape');
  assert.ok(fs.existsSync(path.join(folder, 'LEIA-ME.txt')));
  assert.deepEqual(await recordedOnce(1), [folder], 'the file manager was asked to open the folder');
  if (session) await session.detach();
  await context.close();
});

test('without the user\'s permission the browser keeps the panel off this computer', async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  await page.goto(`${panelOrigin}/`);
  const result = await page.evaluate(async ({ service, token }) => {
    try {
      await fetch(`${service}/status`, { headers: { Authorization: `Bearer ${token}` } });
      return 'answered';
    } catch (e) {
      return `refused: ${e.name}`;
    }
  }, { service, token });
  assert.equal(result, 'refused: TypeError', 'the local-network check is in force in these tests');
  await context.close();
});

test('a page of another site is refused', async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const session = await allowLocalNetwork(context, foreignOrigin);
  const page = await context.newPage();
  await page.goto(`${foreignOrigin}/`);
  const result = await page.evaluate(async ({ service, token }) => {
    try {
      const reply = await fetch(`${service}/status`, { headers: { Authorization: `Bearer ${token}` } });
      return `answered ${reply.status}`;
    } catch (e) {
      return `refused: ${e.name}`;
    }
  }, { service, token });
  assert.equal(result, 'refused: TypeError');
  if (session) await session.detach();
  await context.close();
});
