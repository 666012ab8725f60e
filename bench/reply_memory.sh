#!/usr/bin/env bash
# Peak memory of reading a 60 MB query reply (goal: at most 3 times the reply's size plus 16 MB), through
# the real client and transport against a local server: the compact records (client.query_raw +
# client::EventList::parse), the json::Value tree (query_multi + json::parse) for comparison, and the
# process's floor.
#   bench/reply_memory.sh [bytes]      builds build/release (with -DSORN_BENCH=ON) first
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-60000000}
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORN_BENCH=ON >/dev/null
cmake --build "$root/build/release" -j3 --target reply_memory >/dev/null
bin="$root/build/release/bench/reply_memory"

fifo=$(mktemp -u)
mkfifo "$fifo"
node "$root/bench/reply_server.mjs" "$size" >"$fifo" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$fifo"' EXIT
read -r port bytes events <"$fifo"
export SORN_RELAY_URL="http://127.0.0.1:$port"
export SORN_PRIVATE_KEY=0000000000000000000000000000000000000000000000000000000000000001
echo "reply: $bytes bytes, $events events"
for mode in none compact dom; do
  line=$("$bin" "$mode")
  python3 - "$line" "$bytes" <<'PY'
import json, sys
r = json.loads(sys.argv[1]); size = int(sys.argv[2])
peak = r["peak_rss_kib"] * 1024
goal = 3 * size + 16 * 1024 * 1024
note = "" if r["mode"] == "none" else f" = {peak / size:.2f}x the reply; goal {goal / 1e6:.0f} MB: {'met' if peak <= goal else 'NOT met'}"
print(f"{r['mode']:>8}: peak RSS {peak / 1e6:.1f} MB{note}")
PY
done
