#!/usr/bin/env node
// A warm headless Chromium as a conversion service would keep it: one browser, a new page per job,
// page.pdf(). Reads the addresses from a file (one a line), converts `--jobs` of them in turn,
// `--concurrency` at a time, after `--warmup` untimed ones, and prints one JSON line with the time.
//
//     node service_throughput_chromium.js --urls urls.txt --jobs 60 --concurrency 2 --out /tmp/out
//
// Prints {"browserPid": N} first, so that the caller can follow the browser's memory.
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

function option(name, fallback) {
  const at = process.argv.indexOf('--' + name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

async function main() {
  const urls = fs.readFileSync(option('urls'), 'utf8').split('\n').filter((line) => line.trim());
  const jobs = parseInt(option('jobs', '60'), 10);
  const concurrency = parseInt(option('concurrency', '1'), 10);
  const warmup = parseInt(option('warmup', '4'), 10);
  const out = option('out', '/tmp');
  const browser = await puppeteer.launch({
    executablePath: option('chromium', '/usr/bin/chromium'),
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  console.log(JSON.stringify({ browserPid: browser.process().pid }));
  let next = 0;
  const convert = async (index) => {
    const page = await browser.newPage();
    try {
      await page.goto(urls[index % urls.length], { waitUntil: 'load' });
      await page.pdf({ path: path.join(out, `chromium-${index % (concurrency * 2)}.pdf`), format: 'A4' });
    } finally {
      await page.close();
    }
  };
  for (let i = 0; i < warmup; ++i)
    await convert(i);
  const started = process.hrtime.bigint();
  const lane = async () => {
    while (next < jobs) {
      const index = next++;
      await convert(index);
    }
  };
  await Promise.all(Array.from({ length: concurrency }, lane));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(JSON.stringify({ jobs, concurrency, seconds }));
  await browser.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
