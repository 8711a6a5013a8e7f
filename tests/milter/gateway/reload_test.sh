#!/usr/bin/env bash
# Rule reloads under load through Postfix: while 20 SMTP sessions send 2000 messages, the milter gets
# rules that do not compile, then rules with one more rule, then the same again and again, each with
# SIGHUP. Every message must be delivered (none deferred because of a reload), the failed reload must
# keep the rules serving, and the good ones must change the next verdict.
# usage: reload_test.sh PREFIX MAIL_PARTS
set -euo pipefail
prefix=$1
messages=$(dirname "$0")/messages
source "$(dirname "$0")/postfix_instance.sh"
source "$(dirname "$0")/milter_instance.sh"
export MILTER=$prefix/sbin/zema-milter

gateway_workdir reload
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cp -r "$prefix/share/zema/rules" "$work/rules"
chmod -R a+rX "$work/rules"  # read again by the milter's user at each reload
milter_port=$(free_port)
start_milter "$work/milter.log" "$milter_port" --rules "$work/rules"
milter_pid=$MILTER_PID
pids+=("$milter_pid")
smtp_port=$(free_port)
postfix_setup "$work/postfix" "$smtp_port=inet:127.0.0.1:$milter_port"

# wait_log PATTERN: until the milter's log has it, for at most ten seconds.
wait_log() {
  for _ in $(seq 100); do grep -q -- "$1" "$work/milter.log" && return 0; sleep 0.1; done
  return 1
}

senders=()
for kind in newsletter html; do
  timeout 240 smtp-source -s 10 -m 1000 -f sender@sender.test -t reader@example.test -F "$messages/$kind.eml" \
    "127.0.0.1:$smtp_port" 2>"$work/smtp-source-$kind.err" &
  senders+=($!)
done
sending() { local sender; for sender in "${senders[@]}"; do kill -0 "$sender" 2>/dev/null && return 0; done; return 1; }
sleep 0.5
printf 'rule Broken {\n condition: $missing\n}\n' >"$work/rules/broken.yar"
kill -HUP "$milter_pid"
wait_log "reload failed, the previous rules stay in use: .*broken.yar:[0-9]" || fail "the failed reload was not logged"
rm "$work/rules/broken.yar"
# The newsletter's script has the literal "year": with this rule it is found.
printf 'rule YearLiteral {\n strings: $a = "year" fullword\n condition: $a\n}\n' >"$work/rules/year.yar"
kill -HUP "$milter_pid"
wait_log "rules reloaded" || fail "the good reload was not logged"
# More reloads while the mail flows, each replacing the rules under connections in use.
reloads=1
while sending && ((reloads < 20)); do
  kill -HUP "$milter_pid"
  reloads=$((reloads + 1))
  sleep 0.2
done
for sender in "${senders[@]}"; do wait "$sender" || fail "smtp-source failed: $(cat "$work"/smtp-source-*.err)"; done
wait_delivered "$work/postfix" 2000 180 || fail "$(delivered_count "$work/postfix") of 2000 delivered"
wait_log "reloads=$reloads " || true  # the last reload's line, if any, before counting
sleep 0.5

# What the reloads did to the verdicts: html always blanked, the newsletter clean before, found after.
declare -A count
for file in "$work/postfix/mail/inbox/new/"*; do
  kind=$(sed -n 's/^Subject: gateway test \(.*\)$/\1/p' "$file" | head -1)
  verdict=$(sed -n 's/^X-Zema: \([a-z]*\( [A-Za-z]*\)\?\).*/\1/p' "$file" | head -1)
  count["$kind $verdict"]=$((${count["$kind $verdict"]:-0} + 1))
done
for key in "${!count[@]}"; do echo "reload under load: ${count[$key]} x $key"; done
((${count["html blanked ActiveXShell"]:-0} == 1000)) || fail "not every html message blanked"
((${count["newsletter clean"]:-0} + ${count["newsletter blanked YearLiteral"]:-0} == 1000)) || fail "newsletter verdicts"
deferred=$(grep -c "milter-reject\|status=deferred" "$work/postfix/maillog" || true)
((deferred == 0)) || fail "$deferred messages deferred: $(grep -m3 "milter-reject\|status=deferred" "$work/postfix/maillog")"

# The next message after the reloads gets the new rule's verdict.
mkdir "$work/seen"
mv "$work/postfix/mail/inbox/new/"* "$work/seen/"
timeout 60 swaks --server 127.0.0.1 --port "$smtp_port" --from sender@sender.test --to reader@example.test \
  --data "$messages/newsletter.eml" >/dev/null 2>&1 || fail "swaks"
wait_delivered "$work/postfix" 1 60 || fail "the last message was not delivered"
grep -q "^X-Zema: blanked YearLiteral" "$work/postfix/mail/inbox/new/"* ||
  fail "after the reload: $(grep -h '^X-Zema' "$work/postfix/mail/inbox/new/"*)"
echo "reload under load: $reloads good reloads and 1 failed one while 2000 messages went through"

kill -USR2 "$milter_pid"
wait_log "statistics: messages=2001 .* reloads=$reloads reload-failures=1" || fail "statistics: $(grep statistics "$work/milter.log")"
stop_milter "$milter_pid" || fail "the milter did not stop cleanly"
pids=()
((failures == 0))
