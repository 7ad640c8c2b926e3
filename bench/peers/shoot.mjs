// The browser-automation peer of the batch benchmark, written the way a user
// of Puppeteer writes a batch converter: one browser, N pages at a time, each
// page loaded, given the same wait after its load event, and captured whole
// with a full-page screenshot.
//
//   node shoot.mjs JOBS OUTDIR N WAIT_MS TIMEOUT_S BROWSER [WIDTH HEIGHT]
//
// JOBS has one "identifier<TAB>url" a line; the picture of each goes to
// OUTDIR/identifier.png. The exit status is 0 when every page was written.
import {readFileSync} from 'node:fs';
import puppeteer from 'puppeteer-core';

const [jobsFile, outDir, jobsArg, waitArg, timeoutArg, executablePath, widthArg, heightArg] =
    process.argv.slice(2);
if (!executablePath) {
  console.error('usage: node shoot.mjs JOBS OUTDIR N WAIT_MS TIMEOUT_S BROWSER [WIDTH HEIGHT]');
  process.exit(2);
}
const parallel = Number(jobsArg);
const waitMs = Number(waitArg);
const timeoutMs = Number(timeoutArg) * 1000;
const viewport = {width: Number(widthArg || 1024), height: Number(heightArg || 768)};
const jobs = readFileSync(jobsFile, 'utf8')
                 .split('\n')
                 .filter((line) => line.trim())
                 .map((line) => line.split('\t'));

// Chromium refuses to start its sandbox as root; only then is it turned off.
const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await puppeteer.launch(
    {executablePath, headless: 'shell', args, defaultViewport: viewport});

async function shoot(id, url) {
  const page = await browser.newPage();
  let timer;
  try {
    const work = (async () => {
      await page.goto(url, {waitUntil: 'load', timeout: timeoutMs});
      await new Promise((resolve) => setTimeout(resolve, waitMs));
      await page.screenshot({path: `${outDir}/${id}.png`, fullPage: true});
    })();
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('time-out')), timeoutMs);
    });
    await Promise.race([work, limit]);
    return true;
  } catch (e) {
    console.error(`${id}: ${e.message.split('\n')[0]}`);
    return false;
  } finally {
    clearTimeout(timer);
    await page.close().catch(() => {});
  }
}

let next = 0;
let failed = 0;
async function worker() {
  while (next < jobs.length) {
    const [id, url] = jobs[next++];
    if (!(await shoot(id, url))) {
      failed++;
    }
  }
}

try {
  await Promise.all(Array.from({length: Math.min(parallel, jobs.length)}, worker));
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
