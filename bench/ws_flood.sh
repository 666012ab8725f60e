#!/usr/bin/env bash
# Peak memory of the WebSocket publisher under a NOTICE flood: a relay that never sends its AUTH
# challenge but floods NOTICE messages of 64 KiB as fast as it can. The publisher queues what it reads
# while it waits, up to 16 MiB in all, then ends with its error (exit 4); before that bound the queue
# grew without end (1.8 GB in 20 s). Runs tests/tools/ws_driver from a release build with the tests on.
#   bench/ws_flood.sh                         configures and builds build/bench (Release, tests on)
#   SORN_WS_DRIVER=... bench/ws_flood.sh      uses the given driver
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_WS_DRIVER:-}" ]; then
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORN_TESTS=ON >/dev/null
  cmake --build "$root/build/bench" --target ws_driver >/dev/null
  SORN_WS_DRIVER="$root/build/bench/tests/ws_driver"
fi
work=$(mktemp -d)
cd "$root/tests"
node --input-type=module - >"$work/port" 2>"$work/flood.log" <<'JS' &
import { WebSocketServer } from 'ws';
const notice = JSON.stringify(['NOTICE', 'n'.repeat(64 * 1024)]);
const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 }, () => console.log(wss.address().port));
wss.on('connection', (ws) => {
  const flood = () => {
    if (ws.readyState !== ws.OPEN) return;
    // Keep the socket's buffer filled without holding gigabytes in this process.
    while (ws.bufferedAmount < (8 << 20)) ws.send(notice);
    setImmediate(flood);
  };
  flood();
});
JS
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true; wait $server_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")
key=$(node -e "console.log(require('crypto').randomBytes(32).toString('hex'))")
for i in 1 2 3; do
  SORN_PRIVATE_KEY=$key /usr/bin/time -v "$SORN_WS_DRIVER" "http://127.0.0.1:$port" >/dev/null 2>"$work/run.txt" || true
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/run.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/run.txt")
  echo "run $i: peak RSS ${rss} KiB, ${wall} wall; $(grep -m1 '^{' "$work/run.txt")"
done
