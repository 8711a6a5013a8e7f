// Reference for the script finder's differential tests: parses each document of a bundle with
// parse5 (scripting on, source locations) and prints, one line per document, the text range of
// every HTML and SVG script element, template contents included, as JSON:
//   [[ns, textStart, textEnd, hasEndTag], ...]   ns: "html" or "svg"
// A bundle is a file of documents, each as "<byte length>\n<bytes>". Bytes are read as Latin-1
// so that offsets are byte offsets (the markup that matters is ASCII either way); a UTF-8 byte
// order mark becomes three spaces, which parse the way a decoder's dropping it does.
'use strict';
const fs = require('fs');
// Debian's node-parse5 lives in /usr/share/nodejs, which a node from elsewhere does not search.
const parse5 = (() => {
  try {
    return require('parse5');
  } catch {
    return require('/usr/share/nodejs/parse5');
  }
})();

// parse5 7 opens a CDATA section only outside integration points; the standard (and browsers)
// open one wherever the adjusted current node is not an HTML element. Follow the standard.
const setContextModes = parse5.Parser.prototype._setContextModes;
parse5.Parser.prototype._setContextModes = function (current, tid) {
  setContextModes.call(this, current, tid);
  this.tokenizer.cdataAllowed = this.currentNotInHTML;
};
const markupDeclarationOpen = parse5.Tokenizer.prototype._stateMarkupDeclarationOpen;
parse5.Tokenizer.prototype._stateMarkupDeclarationOpen = function (cp) {
  const saved = this.inForeignNode;
  this.inForeignNode = !!this.cdataAllowed;
  try {
    return markupDeclarationOpen.call(this, cp);
  } finally {
    this.inForeignNode = saved;
  }
};

const HTML = 'http://www.w3.org/1999/xhtml';
const SVG = 'http://www.w3.org/2000/svg';

function scripts(node, length, out) {
  if (node.nodeName === 'script' && (node.namespaceURI === HTML || node.namespaceURI === SVG)) {
    const loc = node.sourceCodeLocation;
    const start = loc.startTag.endOffset;
    // Without an end tag an HTML script runs to the end of input (parse5's endOffset is not that
    // there), an SVG one to the token that closed it.
    const end = loc.endTag ? loc.endTag.startOffset : node.namespaceURI === HTML ? length : (loc.endOffset ?? start);
    out.push([node.namespaceURI === HTML ? 'html' : 'svg', start, end, loc.endTag ? 1 : 0]);
  }
  if (node.content) scripts(node.content, length, out);
  for (const child of node.childNodes || []) scripts(child, length, out);
  return out;
}

const bundle = fs.readFileSync(process.argv[2]);
const lines = [];
for (let at = 0; at < bundle.length;) {
  const nl = bundle.indexOf(10, at);
  const length = Number(bundle.toString('latin1', at, nl));
  const bytes = bundle.subarray(nl + 1, nl + 1 + length);
  at = nl + 1 + length;
  let text = bytes.toString('latin1');
  if (text.startsWith('\u00ef\u00bb\u00bf')) text = '   ' + text.slice(3);
  const doc = parse5.parse(text, { sourceCodeLocationInfo: true, scriptingEnabled: true });
  const found = scripts(doc, length, []);
  found.sort((a, b) => a[1] - b[1] || a[2] - b[2]);
  lines.push(JSON.stringify(found));
}
fs.writeFileSync(process.argv[3], lines.join('\n') + '\n');
