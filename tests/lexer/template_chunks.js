#!/usr/bin/env node
// Checks zema-lex's templates against acorn's tokenizer on real scripts. For each file, acorn gives the
// text of every template chunk; the same file with the templates' delimiters and chunks blanked out
// (substitutions kept) is lexed too. Walking zema-lex's tokens for the whole file, every token must be
// either the next token of the blanked file or the next chunk acorn reported, and both lists must be
// used up: so zema-lex finds exactly acorn's chunks, in order, and every other token is unchanged.
// With --before OLD_ZEMA_LEX, the blanked files must also give OLD_ZEMA_LEX's tokens (a build from before
// templates were lexed), so that the other tokens are shown unchanged from it too.
// Usage: node template_chunks.js [--before OLD_ZEMA_LEX] ZEMA_LEX [FILE...]
// Without files: the benchmark corpus and the template-heavy scripts that bench/setup-corpus.sh installs
// with it (acorn comes from there too). Where zema-lex and acorn read a regular expression differently
// ("/" inside a class ends it for zema-lex), they part ways; no such file is on the default list.
// Exit status 0 when all files agree, 1 when one does not, 77 when acorn or the corpus is not installed
// (1 then too when ZEMA_REQUIRE_CORPUS is set, as scripts/test.sh sets it after installing them).
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Skipped (77) without the corpus, unless the run promised to install it.
const noCorpus = process.env.ZEMA_REQUIRE_CORPUS ? 1 : 77;
let acorn;
try {
  acorn = require(path.join(__dirname, '../../bench/corpus/node_modules/acorn'));
} catch (e) {
  console.log('template_chunks: no acorn; run bench/setup-corpus.sh');
  process.exit(noCorpus);
}

const args = process.argv.slice(2);
const before = args[0] === '--before' ? args.splice(0, 2)[1] : null;
const [zemaLex, ...named] = args;
const corpus = path.join(__dirname, '../../bench/corpus');
const templateHeavy = [
  'vue/dist/vue.common.dev.js', '@vue/compiler-sfc/dist/compiler-sfc.js', 'prettier/index.js',
  'prettier/standalone.js', 'prettier/parser-babel.js', 'prettier/parser-yaml.js', 'prettier/parser-html.js',
].map((file) => path.join(corpus, 'node_modules', file));
const listed = () => fs.readFileSync(path.join(corpus, 'files.txt'), 'utf8').split('\n').filter((line) => line);
const files = named.length > 0 ? named : [...listed(), ...templateHeavy].filter((file) => fs.existsSync(file));

function lex(file, tool = zemaLex) {
  const out = execFileSync(tool, ['--json', file], { maxBuffer: 1 << 30 }).toString();
  return out.trim().split('\n').map((line) => JSON.parse(line));
}

// The chunks' texts, and the source with backquotes, "${", the substitutions' closing "}" and the
// chunks' text made blanks (line breaks kept, so that no line changes).
function templates(source) {
  const chunks = [];
  const blanked = source.split('');
  const blank = (start, end) => {
    for (let i = start; i < end; ++i) if (blanked[i] !== '\n' && blanked[i] !== '\r') blanked[i] = ' ';
  };
  const braces = [];  // unclosed "{" in each open substitution
  for (const token of acorn.tokenizer(source, { ecmaVersion: 'latest', allowHashBang: true })) {
    const label = token.type.label;
    if (label === 'template' || label === 'invalidTemplate') {
      chunks.push(source.slice(token.start, token.end));
      blank(token.start, token.end);
    } else if (label === '`') {
      blank(token.start, token.end);
    } else if (label === '${') {
      braces.push(0);
      blank(token.start, token.end);
    } else if (braces.length > 0 && (label === '{' || label === '#{')) {
      ++braces[braces.length - 1];
    } else if (braces.length > 0 && label === '}') {
      if (braces[braces.length - 1] === 0) {
        braces.pop();
        blank(token.start, token.end);
      } else {
        --braces[braces.length - 1];
      }
    }
  }
  return { chunks, blanked: blanked.join('') };
}

if (files.length === 0) {
  console.log('template_chunks: no corpus; run bench/setup-corpus.sh');
  process.exit(noCorpus);
}

let failed = false;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zema-templates-'));
try {
  for (const file of files) {
    const source = fs.readFileSync(file, 'latin1');  // one character a byte, as zema-lex reads it
    const { chunks, blanked } = templates(source);
    const blankedFile = path.join(scratch, 'blanked.js');
    fs.writeFileSync(blankedFile, blanked, 'latin1');
    const whole = lex(file);
    const others = lex(blankedFile);
    let j = 0;
    let k = 0;
    let bad = -1;
    for (let i = 0; i < whole.length; ++i) {
      const t = whole[i];
      const o = others[j];
      if (o && t.kind === o.kind && (t.payload === o.payload || (o.kind !== 'string' && o.kind !== 'number'))) {
        if (t.code === o.code || t.kind === 'string' || t.kind === 'number') {
          ++j;
          continue;
        }
      }
      if (t.kind === 'string' && k < chunks.length && Buffer.from(t.payload, 'hex').toString('latin1') === chunks[k]) {
        ++k;
        continue;
      }
      bad = i;
      break;
    }
    const unchanged = before === null || JSON.stringify(lex(blankedFile, before)) === JSON.stringify(others);
    const ok = bad < 0 && j === others.length && k === chunks.length && unchanged;
    console.log(`${path.basename(file)}: ${chunks.length} template chunks from acorn, ${k} found by zema-lex; ` +
                `${j} of ${others.length} other tokens matched${unchanged ? '' : ', not as before'}` +
                `${bad < 0 ? '' : ` (first mismatch at token ${bad})`}`);
    failed = failed || !ok;
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
