#!/usr/bin/env bash
# zema-lex's command line: output formats, modes, the summary line, and the exit-status-2 cases.
# Usage: zema_lex_cli_test.sh PATH-TO-ZEMA-LEX
set -u
lex="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect_output NAME EXPECTED ARGS...: exit 0 and exactly EXPECTED on standard output.
expect_output() {
  local name="$1" expected="$2"; shift 2
  local out status
  out="$("$lex" "$@" 2>"$dir/err")"; status=$?
  [ "$status" -eq 0 ] || fail "$name: exit $status ($(cat "$dir/err"))"
  [ "$out" = "$expected" ] || fail "$name: got
$out
expected
$expected"
}

# expect_error NAME ARGS...: exit 2, one line on standard error, nothing on standard output.
expect_error() {
  local name="$1"; shift
  local status
  "$lex" "$@" >"$dir/out" 2>"$dir/err" </dev/null; status=$?
  [ "$status" -eq 2 ] || fail "$name: exit $status, expected 2"
  [ -s "$dir/out" ] && fail "$name: standard output not empty: $(cat "$dir/out")"
  [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "$name: expected one line on standard error, got: $(cat "$dir/err")"
}

hash_x="$("$lex" --hash x)"
expect_output "hash" "0xCADBBE3D" --hash abc
ident_x=$(( 0xC000 | (hash_x & 0x3FFF) ))

printf 'x="abc"' > "$dir/a.js"
expect_output "json" "{\"i\":0,\"code\":$ident_x,\"kind\":\"ident\"}
{\"i\":1,\"code\":4103,\"kind\":\"operator\"}
{\"i\":2,\"code\":24576,\"kind\":\"string\",\"payload\":\"616263\"}
{\"i\":3,\"code\":4606,\"kind\":\"end\"}" --json "$dir/a.js"
expect_output "json from standard input" "$("$lex" --json "$dir/a.js")" --json - < "$dir/a.js"

# The string holds a, TAB, b, backslash, quote: printed escaped. The "/" after a string opens a
# regular expression; its stored code carries its record's offset, 4 + 5.
printf '%s' 'function f(){return "a	b\"" / 1.5;}' > "$dir/b.js"
expect_output "readable" "0x8038 keyword function
$(printf '0x%04X' $(( 0xC000 | ($("$lex" --hash f) & 0x3FFF) ))) ident
0x1104 punctuator (
0x1105 punctuator )
0x1102 punctuator {
0x802A keyword return
0x6000 string \"a\\x09b\\\\\\\"\"
0x6009 string \"/ 1.5;}\"
0x11FE end" "$dir/b.js"

printf '0xCADBBE3D\n\n12345\n' > "$dir/known"
printf 'abc' > "$dir/abc.js"
expect_output "known" '{"i":0,"code":48701,"kind":"known-ident"}
{"i":1,"code":4606,"kind":"end"}' --json --known "$dir/known" "$dir/abc.js"

printf 'xx"abcdef"' > "$dir/c.js"
expect_output "reader with offset and count" '{"i":0,"code":24576,"kind":"string","payload":"616263"}
{"i":1,"code":4606,"kind":"end"}' --json --reader --start-offset 2 --count 4 "$dir/c.js"
expect_output "reader unbounded" "$("$lex" --json "$dir/a.js")" --json --reader --count unbounded "$dir/a.js"

printf 'a\0=\0' > "$dir/wide.js"
printf '\0a\0=' > "$dir/wide-be.js"
printf 'a=' > "$dir/narrow.js"
expect_output "wide little-endian" "$("$lex" "$dir/narrow.js")" --wide "$dir/wide.js"
expect_output "wide big-endian" "$("$lex" "$dir/narrow.js")" --wide --big-endian --reader "$dir/wide-be.js"

out="$("$lex" --repeat 3 --quiet "$dir/b.js" 2>"$dir/err")"
[ -z "$out" ] || fail "repeat --quiet printed tokens"
grep -Eq '^bytes=35 tokens=9 repeat=3 seconds=[0-9.]+ MBps=[0-9.]+$' "$dir/err" || fail "summary line: $(cat "$dir/err")"

expect_error "missing file" "$dir/none.js"
expect_error "missing file, reader" --reader "$dir/none.js"
expect_error "unknown option" --frobnicate "$dir/a.js"
expect_error "count beyond the input" --count 8 "$dir/a.js"
expect_error "count beyond the input from the offset" --reader --start-offset 2 --count 6 "$dir/a.js"
expect_error "start offset beyond the input" --reader --start-offset 99 "$dir/a.js"
expect_error "reader without a file" --reader
expect_error "unbounded without reader" --count unbounded "$dir/a.js"
expect_error "bad number" --count 12x "$dir/a.js"
expect_error "missing value" "$dir/a.js" --count
expect_error "bad known file" --known "$dir/b.js" "$dir/a.js"
expect_error "directory as input" "$dir"

# Files of 4 GiB and more are refused in every mode, never lexed from a wrapped length. Sparse: no disk.
truncate -s $(( (1 << 32) + 4000 )) "$dir/huge.js"
expect_error "4 GiB and more, reader" --reader "$dir/huge.js"
expect_error "4 GiB and more, reader unbounded" --reader --count unbounded "$dir/huge.js"
expect_error "4 GiB and more, memory" "$dir/huge.js"
truncate -s $(( (1 << 31) + 4000 )) "$dir/huge.js"
expect_error "2 to 4 GiB, reader" --reader "$dir/huge.js"
rm -f "$dir/huge.js"

# A run stopped by a signal leaves no spill file: a long input's token stream spills, and SIGTERM
# and SIGHUP arrive while one is open (a background job of a script ignores SIGINT, and keeps ignoring it).
yes 'a = b + c;' | head -c 1500000 > "$dir/long.js"
mkdir "$dir/spill"
for signal in TERM HUP; do
  TMPDIR="$dir/spill" "$lex" --repeat 1000000 --quiet "$dir/long.js" 2>/dev/null &
  pid=$!
  sleep 0.5
  kill -"$signal" "$pid"
  wait "$pid"; status=$?
  [ "$status" -gt 128 ] || fail "stopped by SIG$signal: exit $status, expected the signal's"
  [ -z "$(ls -A "$dir/spill")" ] || fail "stopped by SIG$signal: left $(ls -A "$dir/spill")"
done

[ "$failures" -eq 0 ] && echo "zema-lex command line: all cases passed"
exit $(( failures > 0 ))
