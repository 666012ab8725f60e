#!/usr/bin/env bash
# Peak resident memory of one write (`sorn channels create`) whose accepted reply is about 60 MB: the three
# members the reply is read for, then bulk nothing reads (bench/write_reply_server.mjs). Beside it, the
# same write against a reply of a few hundred bytes (the process's floor). Smallest of 3 runs each.
#   bench/write_reply_memory.sh [bytes]        builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/write_reply_memory.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-60000000}
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
work=$(mktemp -d)
servers=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
start() {  # start <bytes> <name>: a server; sets port_<name> and bytes_<name>
  mkfifo "$work/$2"
  node "$root/bench/write_reply_server.mjs" "$1" >"$work/$2" &
  servers+=($!)
  read -r port bytes <"$work/$2"
  eval "port_$2=$port bytes_$2=$bytes"
}
start "$size" big
start 100 small
export SORN_PRIVATE_KEY=0000000000000000000000000000000000000000000000000000000000000001
peak() {  # peak <port>: smallest peak RSS (KiB) of 3 runs
  local best=
  for _ in 1 2 3; do
    SORN_RELAY_URL="http://127.0.0.1:$1" /usr/bin/time -f '%M' -o "$work/rss" \
      "$SORN_BIN" channels create --name bench --type stream --visibility open >"$work/out"
    grep -q '"accepted":true' "$work/out"
    local kib
    kib=$(cat "$work/rss")
    if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}
big=$(peak "$port_big")
small=$(peak "$port_small")
python3 - "$big" "$small" "$bytes_big" "$bytes_small" <<'PY'
import sys
big, small, bbig, bsmall = (int(x) for x in sys.argv[1:])
print(f"reply of {bbig / 1e6:.1f} MB: peak RSS {big / 1024:.1f} MiB ({big * 1024 / bbig:.2f}x the reply)")
print(f"reply of {bsmall} bytes: peak RSS {small / 1024:.1f} MiB")
PY
