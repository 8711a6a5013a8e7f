#!/usr/bin/env bash
# Load through Postfix: 50 concurrent SMTP sessions send a thousand messages of mixed kinds through
# one zema-milter; every message must be delivered and right, and the milter's resident memory
# after the run must stay within a small margin of what it was after a warm-up run of the same kind.
# usage: load_test.sh PREFIX MAIL_PARTS
set -euo pipefail
prefix=$1 mail_parts=$2
messages=$(dirname "$0")/messages
source "$(dirname "$0")/postfix_instance.sh"
source "$(dirname "$0")/milter_instance.sh"
export MILTER=$prefix/sbin/zema-milter

gateway_workdir load

milter_port=$(free_port)
start_milter "$work/milter.log" "$milter_port"
milter_pid=$MILTER_PID
pids+=("$milter_pid")
smtp_port=$(free_port)
postfix_setup "$work/postfix" "$smtp_port=inet:127.0.0.1:$milter_port"

# Five kinds, ten sessions each: 50 sessions at once. smtp-source sends each file as it is.
kinds=(html base64 alternative forwarded newsletter)
round() {  # round MESSAGES_PER_SESSION
  local kind jobs=()
  for kind in "${kinds[@]}"; do
    timeout 240 smtp-source -s 10 -m $((10 * $1)) -f sender@sender.test -t reader@example.test \
      -F "$messages/$kind.eml" "127.0.0.1:$smtp_port" &
    jobs+=($!)
  done
  local failed=0
  for job in "${jobs[@]}"; do wait "$job" || failed=1; done
  return $failed
}

round 10  # warm-up: 500 messages
wait_delivered "$work/postfix" 500 120 || { echo "FAIL: warm-up: $(delivered_count "$work/postfix") of 500 delivered"; exit 1; }
warm=$(rss_kib "$milter_pid")
start=$SECONDS
round 20  # 1000 messages
wait_delivered "$work/postfix" 1500 240 || { echo "FAIL: $(delivered_count "$work/postfix") of 1500 delivered"; exit 1; }
seconds=$((SECONDS - start))
after=$(rss_kib "$milter_pid")

failures=0
declare -A count
for file in "$work/postfix/mail/inbox/new/"*; do
  kind=$(sed -n 's/^Subject: gateway test \(.*\)$/\1/p' "$file" | head -1)
  count[$kind]=$((${count[$kind]:-0} + 1))
  if [ "$kind" = newsletter ]; then
    grep -q "^X-Zema: clean$" "$file" || { echo "FAIL: $file: newsletter not tagged clean"; failures=$((failures + 1)); }
    continue
  fi
  grep -q "^X-Zema: blanked ActiveXShell" "$file" || { echo "FAIL: $file: $kind not blanked"; failures=$((failures + 1)); continue; }
  while read -r number _; do
    if "$mail_parts" "$file" "$number" | grep -q "WScript.Shell"; then
      echo "FAIL: $file: $kind part $number still has the script"
      failures=$((failures + 1))
    fi
  done < <("$mail_parts" "$file")
done
for kind in "${kinds[@]}"; do
  [ "${count[$kind]:-0}" -eq 300 ] || { echo "FAIL: $kind: ${count[$kind]:-0} of 300 delivered"; failures=$((failures + 1)); }
done

# Flat: allocator arenas and caches are warm after the first round. The resident size of an idle
# milter moves by about 2 MiB from run to run; a leak of a message's buffers (5 KiB or more a
# message) grows it past the margin within a thousand messages.
allowed=$((warm / 10 + 4096))
echo "load: 1000 messages in ${seconds}s through 50 sessions; milter RSS ${warm} KiB after warm-up, ${after} KiB after"
((after - warm <= allowed)) || { echo "FAIL: milter memory grew by $((after - warm)) KiB (allowed $allowed)"; failures=$((failures + 1)); }
stop_milter "$milter_pid" || { echo "FAIL: the milter did not stop cleanly"; failures=$((failures + 1)); }
pids=()
if grep -q "rule engine failed\|out of memory\|refused a change" "$work/milter.log"; then
  echo "FAIL: $(grep "rule engine failed\|out of memory\|refused a change" "$work/milter.log" | head -3)"
  failures=$((failures + 1))
fi
((failures == 0))
