#!/usr/bin/env bash
# Peak memory of `sorn messages send-diff --diff -` with 64 MiB on standard input against 1 KiB, with the
# release build and the stand-in relay. The diff is cut to the message limit while it is read, so the
# large input must not be held: goal, peak RSS of the 64 MiB run at most 1.5 times the 1 KiB run's.
# Needs GNU time (/usr/bin/time).
#   bench/send_diff_rss.sh            builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/send_diff_rss.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-5}

work=$(mktemp -d)
node "$root/tests/relay/server.js" --port 0 2>"$work/relay.log" &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q 'stand-in relay on' "$work/relay.log" && break
  sleep 0.1
done
url=$(sed -n 's/^stand-in relay on \(http:[^ ]*\).*/\1/p' "$work/relay.log")
[ -n "$url" ] || { echo "the stand-in relay did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
export SORN_RELAY_URL=$url
SORN_PRIVATE_KEY=$(openssl rand -hex 32)
export SORN_PRIVATE_KEY

# Inputs: a unified diff of repeated hunks, 1 KiB and 64 MiB.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
hunk = "@@ -1,2 +1,2 @@\n-" + "a" * 40 + "\n+" + "b" * 40 + "\n context line\n"
def write(name, size):
    body = "diff --git a/src/app.rs b/src/app.rs\n"
    chunk = hunk * 1024
    with open(f"{work}/{name}", "w") as f:
        f.write(body)
        left = size - len(body)
        while left > 0:
            piece = chunk[:left]
            f.write(piece)
            left -= len(piece)
write("small.diff", 1024)
write("large.diff", 64 * 1024 * 1024)
PY

peak() {  # peak RSS in KiB of one run with the file on standard input; the run must be accepted
  local out
  out=$(/usr/bin/time -f '%M' "$SORN_BIN" messages send-diff --channel 0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b \
    --repo https://git.example.com/app --commit abc1234 --file src/app.rs --diff - <"$1" 2>"$work/err" >"$work/out") ||
    { cat "$work/err" >&2; exit 1; }
  grep -q '"accepted":true' "$work/out" || { cat "$work/out" "$work/err" >&2; exit 1; }
  tail -n 1 "$work/err"
}

best() {  # the smallest peak over the runs (page-cache and allocator noise only add)
  local min=
  for _ in $(seq "$runs"); do
    local v
    v=$(peak "$1")
    if [ -z "$min" ] || [ "$v" -lt "$min" ]; then min=$v; fi
  done
  echo "$min"
}

small=$(best "$work/small.diff")
large=$(best "$work/large.diff")
awk -v s="$small" -v l="$large" 'BEGIN {
  printf "peak RSS: 1 KiB stdin %d KiB, 64 MiB stdin %d KiB, ratio %.2f (goal <= 1.50)\n", s, l, l / s
  exit (l / s <= 1.5) ? 0 : 1
}'
