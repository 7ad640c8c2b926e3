// The least any tool can do with this browser: a bare DevTools client over
// the browser's pipe, written from the protocol alone. Each page gets what a
// careful batch converter gives it and nothing more: a context and a page of
// 1024 x 768, the address, the load event, the same pause, the page's size
// from Page.getLayoutMetrics, one Page.captureScreenshot of the whole page,
// and the browser's PNG bytes written to disk as they come (no decoding, no
// encoding).
//
//   node bare_client.mjs JOBS OUTDIR N WAIT_MS TIMEOUT_S BROWSER [options]
//
//   --fast            ask for optimizeForSpeed (the browser's quick PNG)
//   --per-browser K   pages in flight per browser process [4]; N pages at
//                     once use ceil(N / K) browsers, as many as
//                     pageloom-batch starts for N
//   --width W --height H   the page's viewport [1024 x 768]
//
// JOBS has one "identifier<TAB>url" a line; the picture of each goes to
// OUTDIR/identifier.png. The capture is cut to 30000 pixels a side and is at
// least the viewport's height, like pageloom-batch's. The exit status is 0
// when every page was written.
import {spawn} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

const usage = 'usage: node bare_client.mjs JOBS OUTDIR N WAIT_MS TIMEOUT_S BROWSER ' +
    '[--fast] [--per-browser K] [--width W] [--height H]';
const positional = [];
const options = {fast: false, perBrowser: 4, width: 1024, height: 768};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  switch (argv[i]) {
    case '--fast': options.fast = true; break;
    case '--per-browser': options.perBrowser = Number(argv[++i]); break;
    case '--width': options.width = Number(argv[++i]); break;
    case '--height': options.height = Number(argv[++i]); break;
    default: positional.push(argv[i]);
  }
}
if (positional.length !== 6 || !(options.perBrowser >= 1)) {
  console.error(usage);
  process.exit(2);
}
const [jobsFile, outDir, jobsArg, waitArg, timeoutArg, executable] = positional;
const parallel = Number(jobsArg);
const waitMs = Number(waitArg);
const timeoutMs = Number(timeoutArg) * 1000;
const MAX_SIDE = 30000;
const jobs = readFileSync(jobsFile, 'utf8')
                 .split('\n')
                 .filter((line) => line.trim())
                 .map((line) => line.split('\t'));

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One browser process and its pipe: commands go out on fd 3 and replies and
// events come back on fd 4, each message one JSON text ended by a NUL byte.
class Browser {
  constructor() {
    this.profile = mkdtempSync(join(tmpdir(), 'bare-client-'));
    const args = [
      '--remote-debugging-pipe', `--user-data-dir=${this.profile}`, '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-gpu', '--hide-scrollbars', '--mute-audio',
    ];
    // Chromium refuses to start its sandbox as root; only then is it turned off.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    this.child = spawn(executable, args, {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Map();  // sessionId -> function(method, params)
    this.chunks = [];
    this.closed = false;
    this.child.stdio[4].on('data', (chunk) => this.onData(chunk));
    this.child.on('exit', () => {
      this.closed = true;
      for (const {reject} of this.pending.values()) reject(new Error('browser exited'));
      this.pending.clear();
    });
  }

  onData(chunk) {
    let start = 0;
    let end;
    while ((end = chunk.indexOf(0, start)) !== -1) {
      this.chunks.push(chunk.subarray(start, end));
      const text = this.chunks.length === 1 ? this.chunks[0].toString('utf8') :
                                              Buffer.concat(this.chunks).toString('utf8');
      this.chunks = [];
      this.onMessage(JSON.parse(text));
      start = end + 1;
    }
    if (start < chunk.length) this.chunks.push(chunk.subarray(start));
  }

  onMessage(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) {
        waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      } else {
        waiter.resolve(message.result);
      }
    } else if (message.sessionId) {
      this.listeners.get(message.sessionId)?.(message.method, message.params);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.closed) return Promise.reject(new Error('browser exited'));
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  async close() {
    if (!this.closed) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.send('Browser.close').catch(() => {});
      await Promise.race([exited, sleep(5000)]);
      if (!this.closed) this.child.kill('SIGKILL');
    }
    rmSync(this.profile, {recursive: true, force: true});
  }
}

async function shoot(browser, id, url) {
  const {browserContextId} =
      await browser.send('Target.createBrowserContext', {disposeOnDetach: true});
  let sessionId;
  try {
    const {targetId} = await browser.send(
        'Target.createTarget',
        {url: 'about:blank', browserContextId, width: options.width, height: options.height});
    ({sessionId} = await browser.send('Target.attachToTarget', {targetId, flatten: true}));
    let loaded;
    const load = new Promise((resolve) => { loaded = resolve; });
    browser.listeners.set(sessionId, (method) => {
      if (method === 'Page.loadEventFired') loaded();
    });
    await browser.send('Page.enable', {}, sessionId);
    const {errorText} = await browser.send('Page.navigate', {url}, sessionId);
    if (errorText) throw new Error(errorText);
    await load;
    await sleep(waitMs);
    const {cssContentSize} = await browser.send('Page.getLayoutMetrics', {}, sessionId);
    const width = Math.min(Math.ceil(cssContentSize.width), MAX_SIDE);
    const height = Math.min(Math.max(Math.ceil(cssContentSize.height), options.height), MAX_SIDE);
    const params = {
      format: 'png',
      captureBeyondViewport: true,
      clip: {x: 0, y: 0, width, height, scale: 1},
    };
    if (options.fast) params.optimizeForSpeed = true;
    const {data} = await browser.send('Page.captureScreenshot', params, sessionId);
    await writeFile(`${outDir}/${id}.png`, Buffer.from(data, 'base64'));
  } finally {
    if (sessionId) browser.listeners.delete(sessionId);
    await browser.send('Target.disposeBrowserContext', {browserContextId}).catch(() => {});
  }
}

const browsers = Array.from({length: Math.ceil(parallel / options.perBrowser)}, () => new Browser());
let next = 0;
let failed = 0;
async function worker(browser) {
  while (next < jobs.length) {
    const [id, url] = jobs[next++];
    let timer;
    try {
      const limit = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('time-out')), timeoutMs);
      });
      await Promise.race([shoot(browser, id, url), limit]);
    } catch (e) {
      console.error(`${id}: ${e.message}`);
      failed++;
    } finally {
      clearTimeout(timer);
    }
  }
}

try {
  const slots = Math.min(parallel, jobs.length);
  await Promise.all(
      Array.from({length: slots}, (_, i) => worker(browsers[Math.floor(i / options.perBrowser)])));
} finally {
  await Promise.all(browsers.map((browser) => browser.close()));
}
process.exit(failed ? 1 : 0);
