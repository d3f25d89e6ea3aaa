#!/usr/bin/env bash
# A private CUPS server for the printing tests: its own configuration, spool and local socket in
# <folder>, and raw queues that append every job to <folder>/out/<queue>.out. Jobs reach the files
# through a small backend of its own ("tofile:"), since a raw queue gives a file device nothing to
# run.
#   cups_server.sh start <folder> <queue>...   starts it (or says it is not installed: exit 0, no socket)
#   cups_server.sh stop <folder>               stops it
set -euo pipefail
action=$1
dir=$2
shift 2

if [ "$action" = stop ]; then
  if [ -f "$dir/cupsd.pid" ]; then
    kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
    rm -f "$dir/cupsd.pid"
  fi
  exit 0
fi

if [ "$action" != start ]; then
  echo "usage: $0 start|stop <folder> [queue...]" >&2
  exit 2
fi

if [ -f "$dir/cupsd.pid" ]; then
  kill "$(cat "$dir/cupsd.pid")" 2>/dev/null || true
fi
rm -rf "$dir"
mkdir -p "$dir"/{spool,tmp,cache,state,log,out,root/ppd,root/ssl,bin/backend,bin/filter}
cat >"$dir/bin/backend/tofile" <<'BACKEND'
#!/bin/sh
# tofile:/path - appends the job to the file.
if [ $# -eq 0 ]; then echo 'direct tofile "Unknown" "File"'; exit 0; fi
out="${DEVICE_URI#tofile:}"
if [ $# -ge 6 ]; then cat "$6" >>"$out"; else cat >>"$out"; fi
BACKEND
chmod 0700 "$dir/bin/backend/tofile"
for f in /usr/lib/cups/filter/*; do ln -s "$f" "$dir/bin/filter/"; done
ln -s /usr/lib/cups/daemon "$dir/bin/daemon"
ln -s /usr/lib/cups/notifier "$dir/bin/notifier"
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
  echo "cupsd is not installed; printing tests that need it skip" >&2
  exit 0
fi
chmod 0777 "$dir/out"
socket="$dir/cups.sock"
cat >"$dir/root/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$dir/root/cups-files.conf" <<CONF
ServerRoot $dir/root
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
ServerBin $dir/bin
Printcap $dir/printcap
Sandboxing Relaxed
CONF
cupsd -f -c "$dir/root/cupsd.conf" -s "$dir/root/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
for _ in $(seq 1 100); do
  [ -S "$socket" ] && break
  sleep 0.1
done
if [ ! -S "$socket" ]; then
  echo "the private cupsd did not start:" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
  exit 1
fi
for queue in "$@"; do
  touch "$dir/out/$queue.out"
  chmod 0666 "$dir/out/$queue.out"
  CUPS_SERVER="$socket" lpadmin -p "$queue" -E -v "tofile:$dir/out/$queue.out" -m raw 2>>"$dir/log/lpadmin.err"
done
CUPS_SERVER="$socket" lpadmin -d "${1:-}" 2>>"$dir/log/lpadmin.err" || true
