// The peers' row in compare.sh: reads every file in a list and finds its script elements' text
// ranges with parse5 (source locations) or htmlparser2 (start and end indices), timing the loop.
//   NODE_PATH=/usr/share/nodejs node peer_find_scripts.js parse5|htmlparser2 LIST
//     -> "<bytes> <seconds> <scripts>"
'use strict';
const fs = require('fs');
const [peer, listFile] = process.argv.slice(2);
const files = fs.readFileSync(listFile, 'utf8').split('\n').filter(Boolean);

function withParse5() {
  const parse5 = require('parse5');
  const walk = (node, found) => {
    if (node.nodeName === 'script') {
      const loc = node.sourceCodeLocation;
      found.push([loc.startTag.endOffset, loc.endTag ? loc.endTag.startOffset : loc.endOffset]);
    }
    if (node.content) walk(node.content, found);
    for (const child of node.childNodes || []) walk(child, found);
    return found;
  };
  return (text) => walk(parse5.parse(text, { sourceCodeLocationInfo: true, scriptingEnabled: true }), []).length;
}

function withHtmlparser2() {
  const { Parser } = require('htmlparser2');
  let count = 0, start = -1;
  const parser = new Parser({
    onopentag(name) { if (name === 'script') start = parser.endIndex + 1; },
    onclosetag(name) { if (name === 'script' && start >= 0) { count++; start = -1; } },
  }, { decodeEntities: false });
  return (text) => {
    count = 0;
    parser.reset();
    parser.end(text);
    return count;
  };
}

const find = peer === 'parse5' ? withParse5() : peer === 'htmlparser2' ? withHtmlparser2() : null;
if (!find) {
  console.error('usage: peer_find_scripts.js parse5|htmlparser2 LIST');
  process.exit(2);
}
let bytes = 0, scripts = 0;
const started = process.hrtime.bigint();
for (const f of files) {
  const buffer = fs.readFileSync(f);
  bytes += buffer.length;
  scripts += find(buffer.toString('latin1'));
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
console.log(`${bytes} ${seconds} ${scripts}`);
