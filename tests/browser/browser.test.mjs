// The setup page and the panel's real cross-origin flow in two engines,
// Debian's Chromium and Debian's Firefox ESR, each driven headless by
// puppeteer-core (Chromium over DevTools, Firefox over WebDriver BiDi),
// against the real Linux program serving on 127.0.0.1:47831 with a private
// home. run.sh gives the suite namespaces of its own, where the panel's names
// map to loopback addresses that the browsers are told to treat as public.
//
//   TARVELO_PROGRAM=path/to/tarvelo-arquivador ./run.sh
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const program = process.env.TARVELO_PROGRAM;
const artifacts = process.env.TARVELO_ARTIFACTS || path.resolve('artifacts');
const service = 'http://127.0.0.1:47831';
const panelOrigin = 'https://painel.tarvelo.com.br';
const appOrigin = 'https://app.tarvelo.com.br';
const foreignOrigin = 'https://evil.example.com';
// Where run.sh's hosts file puts each name; the page is served on 443 there.
const pageAddresses = ['127.0.0.2', '127.0.0.3', '127.0.0.4'];
const tokenRefused = 'Código de vinculação inválido. Abra o aplicativo e copie o código novamente.';
const tooBig = 'Arquivos inválidos ou maiores que o limite de 30 MB.';

let work, home, recordFile, child, token, panelServers = [];

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// A wait for something that must happen ends as soon as it does; only a hang
// reaches this, even on a machine that runs a second build and test run.
const hangGuard = 120_000;

async function waitForStatus() {
  const configPath = path.join(home, '.local/share/Tarvelo/Arquivador/config.json');
  for (const deadline = Date.now() + hangGuard; Date.now() < deadline;) {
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
// or at the hang guard.
async function recordedOnce(count) {
  const deadline = Date.now() + hangGuard;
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
    '-addext', 'subjectAltName=DNS:painel.tarvelo.com.br,DNS:app.tarvelo.com.br,DNS:evil.example.com'], { stdio: 'ignore' });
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
  for (const address of pageAddresses) {
    const server = https.createServer({ key, cert }, (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Painel</title></head><body>Painel</body></html>');
    });
    await new Promise((resolve) => server.listen(443, address, resolve));
    panelServers.push(server);
  }
});

after(async () => {
  for (const server of panelServers) server.close();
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

// The two engines, each launched once for its tests, with a fresh profile.
const asRoot = process.getuid?.() === 0;
const engines = [
  {
    name: 'Chromium',
    launch: () => puppeteer.launch({
      browser: 'chrome',
      executablePath: '/usr/bin/chromium',
      headless: true,
      acceptInsecureCerts: true,
      args: [
        ...(asRoot ? ['--no-sandbox'] : []),
        '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        // The panel's page sits on loopback here; as on the web, it must
        // count as public so that the browser applies its local-network check.
        `--ip-address-space-overrides=${pageAddresses.map((a) => `${a}:443=public`).join(',')}`,
      ],
    }),
    // Reading the clipboard back needs a grant in Chromium.
    allowClipboard: (context) => context.overridePermissions(service, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']),
  },
  {
    name: 'Firefox',
    launch: () => puppeteer.launch({
      browser: 'firefox',
      executablePath: '/usr/bin/firefox-esr',
      headless: true,
      acceptInsecureCerts: true,
      extraPrefsFirefox: {
        // Names come from the hosts file, never from DNS over HTTPS.
        'network.trr.mode': 5,
        'network.lna.address_space.public.override': pageAddresses.map((a) => `${a}:443`).join(','),
        // An unanswered local-network prompt fails the call after this long
        // (300 s by default).
        'network.lna.prompt.timeout': 3000,
      },
    }),
    allowClipboard: async () => {},
  },
];

async function setupPage(context, address, beforeLoad) {
  const page = await context.newPage();
  page.setDefaultTimeout(hangGuard);
  page.setDefaultNavigationTimeout(hangGuard);
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(address);
  await page.waitForFunction(() => document.getElementById('root').textContent !== 'Conectando…');
  return { page, requests };
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const value = (page, selector) => page.$eval(selector, (e) => e.value);
const attribute = (page, selector, name) => page.$eval(selector, (e, n) => e.getAttribute(n), name);

// Lets `origin` reach programs on this computer, as the user does at the
// browser's prompt (Chromium's "loopback-network", Firefox's alike).
function allowLocalNetwork(context, origin) {
  return context.setPermission(origin, { permission: { name: 'loopback-network' }, state: 'granted' });
}

async function panelPage(context, origin) {
  const page = await context.newPage();
  page.setDefaultTimeout(hangGuard);
  page.setDefaultNavigationTimeout(hangGuard);
  await page.goto(`${origin}/`);
  return page;
}

// What the page at `origin` gets when it asks for /status with the token:
// "answered <status>", or "refused: <error name>" when the call fails.
async function statusFrom(browser, origin, { allowed }) {
  const context = await browser.createBrowserContext();
  if (allowed) await allowLocalNetwork(context, origin);
  const page = await panelPage(context, origin);
  const result = await page.evaluate(async ({ service, token }) => {
    try {
      const reply = await fetch(`${service}/status`, { headers: { Authorization: `Bearer ${token}` } });
      return `answered ${reply.status}`;
    } catch (e) {
      return `refused: ${e.name}`;
    }
  }, { service, token });
  await context.close();
  return result;
}

for (const engine of engines) {
  describe(engine.name, () => {
    let browser;
    before(async () => { browser = await engine.launch(); });
    after(async () => { if (browser) await browser.close(); });

    test('the setup page shows the token masked, hides it from the address and shows the root', async () => {
      const context = await browser.createBrowserContext();
      await engine.allowClipboard(context);
      const { page, requests } = await setupPage(context, `${service}/#${token}`);
      assert.equal(await value(page, '#token'), token);
      assert.equal(await attribute(page, '#token', 'type'), 'password');
      assert.equal(page.url(), `${service}/`);
      assert.equal(await text(page, '#root'), path.join(home, 'Documents', 'Tarvelo', 'Orçamentos'));
      assert.equal(await page.title(), 'Tarvelo · Arquivador Windows');

      await page.click('#copy');
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.equal(await text(page, '#status'), 'Código copiado. Cole no painel para conectar.');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), token);
      await page.screenshot({ path: path.join(artifacts, `setup-page-${engine.name}.png`), fullPage: true });

      // Reloading finds no token any more.
      await page.reload();
      await page.waitForFunction(() => document.getElementById('root').textContent !== 'Conectando…');
      assert.equal(await value(page, '#token'), '');
      const foreign = requests.filter((url) => !url.startsWith(`${service}/`));
      assert.deepEqual(foreign, [], 'no request leaves the page\'s own origin');
      await context.close();
    });

    test('without a token the page says where to open it from', async () => {
      const context = await browser.createBrowserContext();
      const { page } = await setupPage(context, `${service}/`);
      assert.equal(await text(page, '#root'), 'Abra esta tela pelo atalho Tarvelo Arquivador no menu Iniciar.');
      assert.equal(await value(page, '#token'), '');
      await context.close();
    });

    test('when the clipboard refuses, the token is shown and selected for copying by hand', async () => {
      const context = await browser.createBrowserContext();
      const { page } = await setupPage(context, `${service}/#${token}`, () => {
        navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
      });
      await page.click('#copy');
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.equal(await text(page, '#status'), 'Selecione e copie o código.');
      assert.equal(await attribute(page, '#token', 'type'), 'text');
      const selection = await page.evaluate(() => {
        const input = document.getElementById('token');
        return { focused: document.activeElement === input, start: input.selectionStart, end: input.selectionEnd };
      });
      assert.deepEqual(selection, { focused: true, start: 0, end: token.length });
      await context.close();
    });

    test('the panel archives, renames and opens a quote across origins', async () => {
      const context = await browser.createBrowserContext();
      await allowLocalNetwork(context, panelOrigin);
      const page = await panelPage(context, panelOrigin);
      const opened = recorded().length;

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
      assert.deepEqual((await recordedOnce(opened + 1)).slice(opened), [folder],
        'the file manager was asked to open the folder');
      await context.close();
    });

    test('the panel\'s other origin reaches the program too', async () => {
      assert.equal(await statusFrom(browser, appOrigin, { allowed: true }), 'answered 200');
    });

    // After a reinstall the panel still holds the old link code, and may be
    // sending a whole PDF with it; a body may also be over the limit. The
    // program answers before reading such a body, and the page must still
    // read that answer: its status and its JSON error, every time.
    test('the page reads every refusal that comes before the body', async () => {
      const context = await browser.createBrowserContext();
      await allowLocalNetwork(context, panelOrigin);
      const page = await panelPage(context, panelOrigin);
      const cases = [
        { name: 'a stale code with a 2 MB PDF', stale: true, pdfBytes: 2_000_000, status: 401, error: tokenRefused },
        { name: 'a stale code with a 20 MB PDF', stale: true, pdfBytes: 20_000_000, status: 401, error: tokenRefused },
        { name: 'a body over 30 MiB', stale: false, pdfBytes: 24_000_000, status: 400, error: tooBig },
      ];
      for (const c of cases) {
        const results = await page.evaluate(async ({ service, token, c }) => {
          // The PDF's Base64 is 4/3 of its size: 24 MB of PDF is 32 MB of body.
          const body = `{"number":"1042","pdf":"${'A'.repeat(Math.ceil(c.pdfBytes / 3) * 4)}","quote":{}}`;
          const results = [];
          for (let i = 0; i < 3; i++) {
            try {
              const reply = await fetch(`${service}/archive`, {
                method: 'POST', body,
                headers: { Authorization: `Bearer ${c.stale ? 'S'.repeat(43) : token}`, 'Content-Type': 'application/json' },
              });
              results.push({ status: reply.status, body: await reply.json() });
            } catch (e) {
              results.push({ failed: `${e.name}: ${e.message}` });
            }
          }
          return results;
        }, { service, token, c });
        const expected = { status: c.status, body: { error: c.error } };
        assert.deepEqual(results, [expected, expected, expected], c.name);
      }
      await context.close();
    });

    test('without the user\'s permission the browser keeps the panel off this computer', async () => {
      assert.equal(await statusFrom(browser, panelOrigin, { allowed: false }), 'refused: TypeError',
        'the local-network check is in force in these tests');
    });

    test('a page of another site is refused', async () => {
      assert.equal(await statusFrom(browser, foreignOrigin, { allowed: true }), 'refused: TypeError');
    });
  });
}
