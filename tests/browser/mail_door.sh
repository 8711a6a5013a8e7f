#!/usr/bin/env bash
# The browser differential's mail door: every message in MESSAGES goes by SMTP through a Postfix
# instance of its own and the installed zema-milter (blanking) into a maildir, and the delivered
# messages are copied to OUT. Needs root, as Postfix's master does (exits 77 otherwise).
# usage: mail_door.sh PREFIX MESSAGES OUT [ZEMA-MILTER SETTING...]
set -euo pipefail
prefix=$1 messages=$2 out=$3
shift 3
gateway=$(dirname "$0")/../milter/gateway
source "$gateway/postfix_instance.sh"
source "$gateway/milter_instance.sh"
export MILTER=$prefix/sbin/zema-milter

gateway_workdir browser
milter=$(free_port)
start_milter "$work/milter.log" "$milter" "$@" && pids+=("$MILTER_PID")
smtp=$(free_port)
postfix_setup "$work/postfix" "$smtp=inet:127.0.0.1:$milter"
count=$(find "$messages" -type f | wc -l)
timeout 300 python3 - "$smtp" "$messages" <<'SEND'
import os, smtplib, sys
port, folder = int(sys.argv[1]), sys.argv[2]
with smtplib.SMTP("127.0.0.1", port, timeout=60) as smtp:
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            smtp.sendmail("sender@sender.test", ["reader@example.test"], f.read())
SEND
if ! wait_delivered "$work/postfix" "$count" 120; then
  echo "mail_door: $(delivered_count "$work/postfix") of $count messages delivered" >&2
  tail -20 "$work/postfix/maillog" "$work/milter.log" >&2 || true
  exit 1
fi
cp "$work/postfix/mail/inbox/new/"* "$out/"
