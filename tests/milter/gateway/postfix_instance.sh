# A Postfix instance of its own for the gateway tests and the benchmark, sourced by them: its own
# configuration folder, queue and data folders under one work folder, SMTP listeners on loopback
# ports, and delivery through virtual(8) into a maildir under the same folder. The system's Postfix,
# if any, is neither used nor touched. Needs root (Postfix's master does).

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 12000))  # below the ephemeral range, where outgoing connections sit
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  echo "no free port found" >&2
  return 1
}

# postfix_setup DIR LISTENER...: each LISTENER is PORT or PORT=MILTER (a milter address such as
# inet:127.0.0.1:9000) for the smtpd listening on 127.0.0.1:PORT.
postfix_setup() {
  local dir=$1
  shift
  mkdir -p "$dir/conf" "$dir/queue" "$dir/data" "$dir/mail"
  chmod 755 "$dir"
  chown postfix "$dir/data"
  chown nobody:nogroup "$dir/mail"
  cat >"$dir/conf/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
meta_directory = /etc/postfix
shlib_directory = /usr/lib/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = $dir/maillog
maillog_file_prefixes = $dir
myhostname = gateway.invalid
mydomain = invalid
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_recipient_restrictions = permit_mynetworks, reject
relay_domains =
alias_maps =
alias_database =
local_recipient_maps =
biff = no
smtputf8_enable = no
message_size_limit = 52428800
virtual_mailbox_limit = 0
default_process_limit = 200
smtpd_client_connection_count_limit = 0
smtpd_client_new_tls_session_rate_limit = 0
in_flow_delay = 0
smtpd_milters =
milter_default_action = tempfail
milter_protocol = 6
milter_end_of_data_macros = i
virtual_mailbox_domains = example.test
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = static:inbox/
virtual_uid_maps = static:$(id -u nobody)
virtual_gid_maps = static:$(getent group nogroup | cut -d: -f3)
virtual_minimum_uid = 1
virtual_destination_concurrency_limit = 50
virtual_destination_recipient_limit = 1
CONF
  {
    local listener port milter
    for listener in "$@"; do
      port=${listener%%=*}
      milter=
      [ "$listener" != "$port" ] && milter=${listener#*=}
      echo "127.0.0.1:$port inet n - n - - smtpd -o smtpd_milters=$milter"
    done
    cat <<'MASTER'
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
MASTER
  } >"$dir/conf/master.cf"
  if ! postfix -c "$dir/conf" check || ! postfix -c "$dir/conf" start; then
    # Postfix tells only syslog (or a terminal) why; the log file is its own once it runs.
    echo "Postfix did not start in $dir (every folder above it must be reachable by user postfix)" >&2
    [ -f "$dir/maillog" ] && tail -5 "$dir/maillog" >&2
    return 1
  fi
}

postfix_stop() {
  local dir=$1
  postfix -c "$dir/conf" stop 2>/dev/null || true
  # master waits for its children; give it a few seconds, then make sure.
  local pidfile="$dir/queue/pid/master.pid"
  for _ in $(seq 50); do
    [ -s "$pidfile" ] && kill -0 "$(tr -d ' ' <"$pidfile")" 2>/dev/null || return 0
    sleep 0.1
  done
  [ -s "$pidfile" ] && kill -9 "$(tr -d ' ' <"$pidfile")" 2>/dev/null || true
}

# Files delivered so far.
delivered_count() { find "$1/mail/inbox/new" -type f 2>/dev/null | wc -l; }

# wait_delivered DIR COUNT SECONDS: until COUNT messages are in the maildir; false at the deadline.
wait_delivered() {
  local dir=$1 want=$2 deadline=$((SECONDS + $3))
  while (($(delivered_count "$dir") < want)); do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Messages in the hold queue (the milter's quarantine).
held_count() { find "$1/queue/hold" -type f 2>/dev/null | wc -l; }

# gateway_workdir NAME: makes $work, a folder of its own for one run, and a trap that stops the
# Postfix instance under it and every process in $pids, then removes it. In /tmp, not $TMPDIR:
# Postfix's daemons run as postfix and nobody and must reach the folder. Exits with 77 (skipped)
# when not root, since Postfix's master needs it.
gateway_workdir() {
  if [ "$(id -u)" -ne 0 ]; then echo "skipped: Postfix needs root"; exit 77; fi
  work=$(mktemp -d "/tmp/zema-$1.XXXXXX")
  chmod 755 "$work"
  pids=()
  trap gateway_cleanup EXIT
}
gateway_cleanup() {
  postfix_stop "$work/postfix"
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
