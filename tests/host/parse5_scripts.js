// Reference for the script finder's differential tests: parses each document of a bundle with
// parse5 (scripting on, source locations) and prints, one line per document, the text range of
// every HTML and SVG script element it creates, as JSON: [[ns, textStart, textEnd], ...]
// A bundle is a file of documents, each as "<byte length>\n<bytes>". Bytes are read as Latin-1
// so that offsets are byte offsets (the markup that matters is ASCII either way); a UTF-8 byte
// order mark becomes three spaces, which parse the way a decoder's dropping it does.
'use strict';
const fs = require('fs');
const Module = require('module');
const path = require('path');
const parse5 = require('parse5');

// parse5 7 matches open elements by tag id whatever their namespace in two places where the standard
// means HTML elements only: the generic end-tag rule in body (so </title> closes an SVG title under
// HTML content) and resetting the insertion mode (so a MathML <select> puts the parser in select).
// Load its tree builder with those two made the standard's.
const Parser = (() => {
  const file = path.join(path.dirname(require.resolve('parse5')), 'parser', 'index.js');
  let source = fs.readFileSync(file, 'utf8');
  const html = (element) => `p.treeAdapter.getNamespaceURI(${element}) === html_js_1.NS.HTML`;
  const patches = [
    ['if (tid === elementId && (tid !== html_js_1.TAG_ID.UNKNOWN',
     `if (tid === elementId && ${html('element')} && (tid !== html_js_1.TAG_ID.UNKNOWN`],
    ['switch (i === 0 && this.fragmentContext ? this.fragmentContextID : this.openElements.tagIDs[i]) {',
     'switch (i === 0 && this.fragmentContext ? this.fragmentContextID : ' +
         `(${html('this.openElements.items[i]').replace('p.', 'this.')} ? this.openElements.tagIDs[i] : -1)) {`],
  ];
  for (const [from, to] of patches) {
    if (!source.includes(from)) throw new Error('parse5_scripts.js: unexpected parse5 version in ' + file);
    source = source.replace(from, to);
  }
  const m = new Module(file, module);
  m.filename = file;
  m.paths = Module._nodeModulePaths(path.dirname(file));
  m._compile(source, file);
  return m.exports.Parser;
})();

// parse5 7 opens a CDATA section only outside integration points; the standard (and browsers)
// open one wherever the adjusted current node is not an HTML element. Follow the standard.
const setContextModes = Parser.prototype._setContextModes;
Parser.prototype._setContextModes = function (current, tid) {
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

// parse5 7 inserts a noframes start tag in body as an ordinary element; the standard (and browsers)
// process it by the in-head rules, as raw text. Follow the standard.
const TEXT_MODE = 7;  // parse5's InsertionMode.TEXT
let switchingToText = false;
const switchToTextParsing = Parser.prototype._switchToTextParsing;
Parser.prototype._switchToTextParsing = function (token, state) {
  switchingToText = true;
  try {
    return switchToTextParsing.call(this, token, state);
  } finally {
    switchingToText = false;
  }
};
const insertElement = Parser.prototype._insertElement;
Parser.prototype._insertElement = function (token, ns) {
  insertElement.call(this, token, ns);
  if (!switchingToText && ns === HTML && token.tagID === parse5.html.TAG_ID.NOFRAMES) {
    this.tokenizer.state = parse5.TokenizerMode.RAWTEXT;
    this.originalInsertionMode = this.insertionMode;
    this.insertionMode = TEXT_MODE;
  }
};
const SVG = 'http://www.w3.org/2000/svg';

// Every script element the parser creates, also those a later frameset detaches from the document
// (a browser ran them already) and those in template contents.
let created = [];
const treeAdapter = Object.assign({}, parse5.defaultTreeAdapter, {
  createElement(tagName, namespaceURI, attrs) {
    const element = parse5.defaultTreeAdapter.createElement(tagName, namespaceURI, attrs);
    if (tagName === 'script' && (namespaceURI === HTML || namespaceURI === SVG)) created.push(element);
    return element;
  },
});

// Elements the end of input closed: parse5 gives some of them (in templates) the last token's
// start as their end; the end of input is where they end.
const setEndLocation = Parser.prototype._setEndLocation;
Parser.prototype._setEndLocation = function (element, closingToken) {
  setEndLocation.call(this, element, closingToken);
  if (this.atEof) element.closedAtEof = true;
};
const onEof = Parser.prototype.onEof;
Parser.prototype.onEof = function (token) {
  this.atEof = true;
  return onEof.call(this, token);
};

function ranges(length) {
  return created.map((node) => {
    const loc = node.sourceCodeLocation;
    const start = loc.startTag.endOffset;
    // Without an end tag an HTML script runs to the end of input, an SVG one to the token that
    // closed it, or to the end of input.
    let end = loc.endTag ? loc.endTag.startOffset : loc.endOffset ?? start;
    // (parse5 may give an element the end of input closes in a template the last token as end tag.)
    if ((!loc.endTag && node.namespaceURI === HTML) || node.closedAtEof) end = length;
    return [node.namespaceURI === HTML ? 'html' : 'svg', start, end];
  });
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
  created = [];
  Parser.parse(text, { sourceCodeLocationInfo: true, scriptingEnabled: true, treeAdapter });
  const found = ranges(length);
  found.sort((a, b) => a[1] - b[1] || a[2] - b[2]);
  lines.push(JSON.stringify(found));
}
fs.writeFileSync(process.argv[3], lines.join('\n') + '\n');
