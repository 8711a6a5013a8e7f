#!/usr/bin/env bash
# Messages per second through Postfix for 20 KB HTML messages: with no milter, with a milter that
# accepts everything unchanged (the protocol's ceiling) and with zema-milter, in one run. One Postfix
# instance with three SMTP listeners on loopback; the rounds take turns (none, accept-all, zema) so
# that the machine's drift spreads over all three. Each round is one smtp-source run of MESSAGES
# messages over SESSIONS sessions, timed until its last message is accepted; the next round starts
# once everything is delivered. Needs root (Postfix) and a Release build with the install step done.
# usage: bench/milter/run.sh [BUILD_DIR] [ROUNDS] [MESSAGES] [SESSIONS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
rounds=${2:-5} messages=${3:-1000} sessions=${4:-20}
source "$root/tests/milter/gateway/postfix_instance.sh"
source "$root/tests/milter/gateway/milter_instance.sh"

gateway_workdir bench-milter
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# A 20 KB newsletter-like page: paragraphs, links, an inline script and a tracking snippet.
message=$work/message.eml
{
  printf 'From: news@sender.test\nTo: reader@example.test\nSubject: bench\nMIME-Version: 1.0\n'
  printf 'Content-Type: text/html; charset=utf-8\n\n<html><head><title>News</title>\n'
  printf '<script>window.dataLayer = window.dataLayer || []; function track(e) { dataLayer.push(e); }</script>\n'
  printf '</head><body>\n'
  for i in $(seq 190); do
    printf '<p>Item %d: news about our products and events, <a href="https://example.test/%d">read more</a>.</p>\n' "$i" "$i"
  done
  printf '<script>document.querySelectorAll("a").forEach(function (a) { a.onclick = function () { track(a.href); }; });</script>\n'
  printf '</body></html>\n'
} >"$message"
echo "message: $(wc -c <"$message") bytes" >&2

m_accept=$(free_port) m_zema=$(free_port)
"$build/bench/milter/accept-all-milter" -p "inet:$m_accept@127.0.0.1" 2>"$work/accept.log" &
pids+=($!)
MILTER=$prefix/sbin/zema-milter start_milter "$work/zema.log" "$m_zema"
pids+=("$MILTER_PID")
s_none=$(free_port) s_accept=$(free_port) s_zema=$(free_port)
postfix_setup "$work/postfix" "$s_none" "$s_accept=inet:127.0.0.1:$m_accept" "$s_zema=inet:127.0.0.1:$m_zema"

declare -A port=([none]=$s_none [accept-all]=$s_accept [zema-milter]=$s_zema) rates
total=0
run_round() {  # run_round CONFIG: prints messages per second
  local start end
  start=$(date +%s.%N)
  smtp-source -s "$sessions" -m "$messages" -f news@sender.test -t reader@example.test -F "$message" \
    "127.0.0.1:${port[$1]}"
  end=$(date +%s.%N)
  total=$((total + messages))
  wait_delivered "$work/postfix" "$total" 300 || { echo "not all delivered" >&2; exit 1; }
  awk -v n="$messages" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / (e - s) }'
}
configs=(none accept-all zema-milter)
run_round none >/dev/null  # warm-up, not counted
for r in $(seq "$rounds"); do
  for config in "${configs[@]}"; do rates[$config]+="$(run_round "$config") "; done
done

stats() {  # median min max of the numbers given
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%d %d %d", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
printf '%-12s %10s %16s   %s\n' "milter" "msgs/s" "min-max" "rounds"
for config in "${configs[@]}"; do
  read -r median low high <<<"$(stats ${rates[$config]})"
  printf '%-12s %10d %16s   %s\n' "$config" "$median" "$low-$high" "${rates[$config]}"
  declare "median_${config//-/_}=$median"
done
awk -v z="$median_zema_milter" -v a="$median_accept_all" -v n="$median_none" \
  'BEGIN { printf "zema-milter / accept-all = %.2f, accept-all / none = %.2f (medians of %d rounds of %d messages)\n", z / a, a / n, '"$rounds"', '"$messages"' }'
grep -q "found" "$work/zema.log" && echo "note: zema-milter reported findings in the benchmark page" >&2
exit 0
