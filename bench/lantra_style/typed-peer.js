// The typed parser beside the style sheet benchmark: for each sheet file named after the module
// folder, times the parser's transform (parse, then print without minifying; no lighter entry
// point is offered) and prints "parse <file> <MB/s>", the median of several timed runs.
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const { transform } = require(path.join(modules, 'lightningcss'));
for (const file of process.argv.slice(3)) {
  const code = fs.readFileSync(file);
  const rates = [];
  let sink = 0;
  for (let round = 0; round < 7; ++round) {
    const start = process.hrtime.bigint();
    let n = 0;
    let elapsed = 0;
    while (n < 3 || elapsed < 0.1) {
      sink += transform({ filename: 'sheet.css', code, minify: false, sourceMap: false }).code.length;
      ++n;
      elapsed = Number(process.hrtime.bigint() - start) / 1e9;
    }
    rates.push((code.length * n) / elapsed / 1e6);
  }
  rates.sort((a, b) => a - b);
  if (sink < 0) console.log(sink);
  console.log(`parse ${file} ${rates[Math.floor(rates.length / 2)].toFixed(2)}`);
}
