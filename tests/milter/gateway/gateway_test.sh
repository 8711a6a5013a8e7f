#!/usr/bin/env bash
# End to end through Postfix: messages of every kind go in by SMTP (swaks) on loopback, through the
# installed zema-milter, and are delivered to a maildir; each delivered message is then checked part
# by part against what was sent. Two more listeners lead to milters that reject and quarantine.
# usage: gateway_test.sh PREFIX MAIL_PARTS
set -euo pipefail
prefix=$1 mail_parts=$2
messages=$(dirname "$0")/messages
source "$(dirname "$0")/postfix_instance.sh"
source "$(dirname "$0")/milter_instance.sh"
export MILTER=$prefix/sbin/zema-milter

gateway_workdir gateway
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

m_blank=$(free_port); m_reject=$(free_port); m_hold=$(free_port)
start_milter "$work/blank.log" "$m_blank" && pids+=("$MILTER_PID")
start_milter "$work/reject.log" "$m_reject" --action reject && pids+=("$MILTER_PID")
start_milter "$work/hold.log" "$m_hold" --action quarantine && pids+=("$MILTER_PID")
# Over a unix socket, as Postfix's smtpd (user postfix, not root) reaches it through the socket's group.
start_milter "$work/unix.log" "$work/milter.sock" --socket-group postfix --socket-mode 0660 && pids+=("$MILTER_PID")
s_blank=$(free_port); s_reject=$(free_port); s_hold=$(free_port); s_unix=$(free_port)
postfix_setup "$work/postfix" "$s_blank=inet:127.0.0.1:$m_blank" "$s_reject=inet:127.0.0.1:$m_reject" \
  "$s_hold=inet:127.0.0.1:$m_hold" "$s_unix=unix:$work/milter.sock"

send() {  # send PORT FILE: prints the SMTP conversation, whole (a reader that stops early would cut it)
  local out
  out=$(timeout 60 swaks --server 127.0.0.1 --port "$1" --from sender@sender.test --to reader@example.test \
    --data "$2" 2>&1) || true
  printf '%s\n' "$out"
}
# queued PORT FILE: true when the server took the message.
queued() { send "$1" "$2" | grep -q "^<-  250 2.0.0 Ok: queued"; }

# kind -> number of the part that holds the script
declare -A script_part=([html]=1 [base64]=1 [qp]=1 [alternative]=2 [forwarded]=2.2 [attachment]=2 [utf16]=2)
kinds=("${!script_part[@]}" newsletter)
for kind in "${kinds[@]}"; do
  queued "$s_blank" "$messages/$kind.eml" || fail "$kind: not queued"
done
wait_delivered "$work/postfix" "${#kinds[@]}" 60 || fail "only $(delivered_count "$work/postfix") of ${#kinds[@]} delivered"

delivered_file() { grep -l "^Message-ID: <$1@sender.test>" "$work/postfix/mail/inbox/new/"* 2>/dev/null | head -1; }
body() { sed '1,/^$/d' "$1"; }
for kind in "${kinds[@]}"; do
  sent=$messages/$kind.eml
  got=$(delivered_file "$kind")
  [ -n "$got" ] || { fail "$kind: not delivered"; continue; }
  if [ "$kind" = newsletter ]; then
    grep -q "^X-Zema: clean$" "$got" || fail "$kind: no clean tag"
    # swaks ends the data with a line break of its own before the final dot.
    cmp <(body "$sent"; echo) <(body "$got") >&2 || fail "$kind: the body did not arrive byte-identical"
    continue
  fi
  part=${script_part[$kind]}
  grep -q "^X-Zema: blanked ActiveXShell category=302 part=$part$" "$got" || fail "$kind: tag $(grep '^X-Zema' "$got")"
  (($(grep -c '^X-Zema:' "$got") == 1)) || fail "$kind: a forged X-Zema header was kept"  # html.eml has one
  # The same structure, types and encodings; the script part blanked and the rest of it kept; every
  # other part decoded identical.
  cmp -s <("$mail_parts" "$sent" | cut -d' ' -f1-3) <("$mail_parts" "$got" | cut -d' ' -f1-3) ||
    fail "$kind: the MIME structure changed"
  script=$("$mail_parts" "$got" "$part")
  [[ $script != *WScript.Shell* ]] || fail "$kind: the script is still there"
  [[ $script == *"Hello reader"* && $script == *"Kind regards"* ]] || fail "$kind: the page around the script is gone"
  while read -r number _; do
    [ "$number" = "$part" ] && continue
    cmp -s <("$mail_parts" "$sent" "$number") <("$mail_parts" "$got" "$number") || fail "$kind: part $number changed"
  done < <("$mail_parts" "$sent")
  queue_id=$(awk -v id="message-id=<$kind@sender.test>" '$0 ~ id { sub(":", "", $6); print $6; exit }' \
             "$work/postfix/maillog")
  grep -q "^zema-milter: $queue_id: result=found action=blank .*ActiveXShell category=302 part=$part" "$work/blank.log" ||
    fail "$kind: no log line with queue id $queue_id"
done

# Reject: the SMTP client hears 550 5.7.1 with the rule's name; a benign message still passes.
reply=$(send "$s_reject" "$messages/base64.eml")
grep -q "^<\*\* 550 5.7.1 message refused: script ActiveXShell (category 302) in part 1" <<<"$reply" ||
  fail "reject: $(grep '^<\*\*' <<<"$reply")"
queued "$s_reject" "$messages/newsletter.eml" || fail "reject: the newsletter was refused"
# Quarantine: accepted, and held by Postfix instead of delivered.
queued "$s_hold" "$messages/attachment.eml" || fail "quarantine: not accepted"
for _ in $(seq 50); do (($(held_count "$work/postfix") >= 1)) && break; sleep 0.2; done
(($(held_count "$work/postfix") == 1)) || fail "quarantine: $(held_count "$work/postfix") messages held"
wait_delivered "$work/postfix" $((${#kinds[@]} + 1)) 30 || fail "reject: the newsletter was not delivered"
sleep 0.5
(($(delivered_count "$work/postfix") == ${#kinds[@]} + 1)) || fail "a rejected or held message was delivered"
# The unix socket: the message is scanned there, by a milter that runs as nobody.
queued "$s_unix" "$messages/qp.eml" || fail "unix socket: not queued"
wait_delivered "$work/postfix" $((${#kinds[@]} + 2)) 30 || fail "unix socket: not delivered"
grep -q "result=found action=blank" "$work/unix.log" || fail "unix socket: $(cat "$work/unix.log")"

for pid in "${pids[@]}"; do stop_milter "$pid" || fail "a milter did not stop cleanly"; done
pids=()
for log in "$work"/*.log; do
  if grep -q "rule engine failed\|out of memory\|refused a change" "$log"; then fail "$log: $(cat "$log")"; fi
done
((failures == 0)) || { tail -20 "$work/postfix/maillog" >&2; exit 1; }
echo "gateway: ${#kinds[@]} kinds delivered and checked, reject and quarantine answered, a unix socket used by smtpd"
