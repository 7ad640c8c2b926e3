// What each way of loading lazy content costs and catches, on the same
// pages in one browser: nothing, the browser's own setting (a launch flag,
// so local browsers only), turning lazy images and frames eager, a
// temporarily taller viewport, stepping the scroll position one viewport at
// a time, and eager plus stepping.
//
//   node methods.mjs URLS BROWSER
//
// URLS has one address a line. For each page and method it prints the
// milliseconds the method took with the wait for started images and fonts
// (the load and a one-second pause not counted) and how many images and
// frames (same origin) were loaded when it ended, as "ms/images+frames".
// The engine's lazy step is "mix" run only where the page has lazy
// elements or watches the window.
import {readFileSync} from 'node:fs';
import puppeteer from 'puppeteer-core';

const [urlsFile, executablePath] = process.argv.slice(2);
const urls = readFileSync(urlsFile, 'utf8').split('\n').filter((l) => l.trim());
const root = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const viewport = {width: 1024, height: 768};

const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

async function settle(page) {
  await page.evaluate(async () => {
    const pending = [...document.images].filter((i) => !i.complete && i.loading !== 'lazy');
    await Promise.race([
      Promise.all(pending.map((i) => new Promise((r) => {
        i.addEventListener('load', r, {once: true});
        i.addEventListener('error', r, {once: true});
      }))),
      new Promise((r) => setTimeout(r, 5000)),
    ]);
    await document.fonts.ready;
  });
}

const methods = {
  none: async () => {},
  flag: async () => {},
  eager: async (page) => {
    await page.evaluate(() => {
      for (const e of document.querySelectorAll('[loading=lazy]')) e.loading = 'eager';
    });
  },
  viewport: async (page, client) => {
    for (let round = 0; round < 20; ++round) {
      const h = await page.evaluate(() => Math.min(30000, Math.max(
          document.body.scrollHeight, document.documentElement.scrollHeight)));
      await client.send('Emulation.setDeviceMetricsOverride',
                        {width: 1024, height: h, deviceScaleFactor: 1, mobile: false});
      await page.evaluate(`(${frames})().then(() => dispatchEvent(new Event('scroll')))`);
      await page.evaluate(`(${frames})()`);
      await client.send('Emulation.setDeviceMetricsOverride',
                        {width: 1024, height: 768, deviceScaleFactor: 1, mobile: false});
      await page.evaluate(`(${frames})()`);
      const h2 = await page.evaluate(() => Math.max(
          document.body.scrollHeight, document.documentElement.scrollHeight));
      if (h2 <= h || h >= 30000) break;
    }
  },
  scroll: async (page) => {
    await page.evaluate(`(async () => {
      const frames = ${frames};
      let y = 0;
      for (let step = 0; step < 2000; ++step) {
        const end = Math.min(30000, document.documentElement.scrollHeight) - innerHeight;
        if (y >= end) break;
        y = Math.min(y + innerHeight, end);
        scrollTo(0, y);
        await frames();
      }
      scrollTo(0, 0);
      await frames();
    })()`);
  },
};
methods.mix = async (page, client) => {
  await methods.eager(page, client);
  await methods.scroll(page, client);
};

async function count(page) {
  return page.evaluate(() => {
    const images = [...document.images].filter((i) => i.complete && i.naturalWidth > 0).length;
    let loaded = 0;
    for (const f of document.querySelectorAll('iframe')) {
      const inner = f.contentDocument;
      if (inner && inner.readyState === 'complete' && inner.URL !== 'about:blank') ++loaded;
    }
    return `${images}+${loaded}`;
  });
}

const plain = await puppeteer.launch(
    {executablePath, headless: 'shell', args: [...root, '--hide-scrollbars'], defaultViewport: viewport});
const flagged = await puppeteer.launch({
  executablePath, headless: 'shell', defaultViewport: viewport,
  args: [...root, '--hide-scrollbars', '--blink-settings=lazyLoadEnabled=false'],
});
const names = Object.keys(methods);
console.log(['page', ...names].join('\t'));
for (const url of urls) {
  const cells = [];
  for (const name of names) {
    const page = await (name === 'flag' ? flagged : plain).newPage();
    const client = await page.createCDPSession();
    await page.goto(url, {waitUntil: 'load', timeout: 60000});
    await new Promise((r) => setTimeout(r, 1000));
    const start = performance.now();
    await methods[name](page, client);
    await settle(page);
    const ms = performance.now() - start;
    cells.push(`${ms.toFixed(0)}ms/${await count(page)}`);
    await page.close();
  }
  console.log([url.replace(/.*\//, ''), ...cells].join('\t'));
}
await plain.close();
await flagged.close();
