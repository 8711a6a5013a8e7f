// Tokenizes each file N times with a peer tokenizer and prints one line per file:
//   <peer> <file> bytes=<B> tokens=<T> repeat=<N> seconds=<S> MBps=<B*N/S/1e6>
// Usage: node peer_tokenize.js <corpus-dir> <acorn|esprima> <repeat> FILE...
'use strict';
const fs = require('fs');
const path = require('path');

const [corpus, peer, repeatText, ...files] = process.argv.slice(2);
const repeat = Number(repeatText);
const modules = path.join(corpus, 'node_modules');

function acornTokens(source) {
  const acorn = require(path.join(modules, 'acorn'));
  return () => {
    let count = 0;
    for (const token of acorn.tokenizer(source, { ecmaVersion: 'latest', allowHashBang: true })) {
      void token;
      ++count;
    }
    return count;
  };
}

function esprimaTokens(source) {
  const esprima = require(path.join(modules, 'esprima'));
  return () => esprima.tokenize(source).length;
}

for (const file of files) {
  const source = fs.readFileSync(file, 'latin1');
  const run = peer === 'acorn' ? acornTokens(source) : esprimaTokens(source);
  let tokens = run();  // warm-up, untimed
  const started = process.hrtime.bigint();
  for (let i = 0; i < repeat; ++i) tokens = run();
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const bytes = fs.statSync(file).size;
  console.log(`${peer} ${file} bytes=${bytes} tokens=${tokens} repeat=${repeat} seconds=${seconds.toFixed(6)} ` +
              `MBps=${(bytes * repeat / seconds / 1e6).toFixed(2)}`);
}
