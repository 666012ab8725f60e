#!/usr/bin/env bash
# `sorn messages send "@member-N ..."` in a channel of 20,000 members against the same in a channel of
# 10,000, each on its own stand-in relay (member list, profiles and all), in one hyperfine run. The send
# loads the member list, asks for every member's profile (batches of 1,000 authors), resolves the name
# and posts the message. Goal: the 20,000-member median at most 2.2 times the 10,000-member one (cost
# grows at most linearly). Also reports the peak RSS of one send at 20,000 members.
#   bench/messages_send.sh                  builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/messages_send.sh     uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-15}
small=${BENCH_SMALL:-10000}
large=${BENCH_LARGE:-20000}
channel=0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b

work=$(mktemp -d)
cd "$root/tests"
node --input-type=module - "$work" "$channel" "$small" "$large" >"$work/relays.txt" 2>"$work/relay.log" <<'JS' &
import { startRelay } from './relay/server.js';
const [work, channel, ...sizes] = process.argv.slice(2);
for (const n of sizes.map(Number)) {
  const relay = await startRelay({ keepLog: false, modules: ['messages'] });
  relay.seedManyMembers(channel, n);
  process.stdout.write(`${n} ${relay.url}\n`);
}
process.stdout.write('ready\n');
JS
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; wait $relay_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 600); do
  grep -q '^ready' "$work/relays.txt" && break
  sleep 0.2
done
grep -q '^ready' "$work/relays.txt" || { echo "the stand-in relays did not start" >&2; cat "$work/relay.log" >&2; exit 1; }
url_small=$(awk -v n="$small" '$1 == n { print $2 }' "$work/relays.txt")
url_large=$(awk -v n="$large" '$1 == n { print $2 }' "$work/relays.txt")

SORN_PRIVATE_KEY=$(node -e 'console.log(require("crypto").randomBytes(32).toString("hex"))')
export SORN_PRIVATE_KEY
# Both must resolve the mention before they are timed.
for pair in "$url_small $small" "$url_large $large"; do
  set -- $pair
  out=$(SORN_RELAY_URL=$1 "$SORN_BIN" messages send --channel "$channel" --content "@member-$(($2 / 2)) check")
  echo "$out" | grep -q '"mention_pubkeys":\["[0-9a-f]\{64\}"\]' || { echo "send failed: $out" >&2; exit 1; }
done

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/result.json" \
  -n "$small members" "env SORN_RELAY_URL=$url_small $SORN_BIN messages send --channel $channel --content '@member-$((small / 2)) the build is green'" \
  -n "$large members" "env SORN_RELAY_URL=$url_large $SORN_BIN messages send --channel $channel --content '@member-$((large / 2)) the build is green'"

rss=$(SORN_RELAY_URL=$url_large /usr/bin/time -f '%M' "$SORN_BIN" messages send --channel "$channel" \
  --content "@member-$((large / 2)) peak" 2>&1 >/dev/null | tail -1)
node -e '
const r = require(process.argv[1]).results;
const [s, l] = r.map((x) => x.median * 1000);
console.log(`median: ${process.argv[2]} members ${s.toFixed(1)} ms, ${process.argv[3]} members ${l.toFixed(1)} ms, ratio ${(l / s).toFixed(2)} (goal <= 2.2)`);
console.log(`peak RSS of one send at ${process.argv[3]} members: ${(Number(process.argv[4]) / 1024).toFixed(1)} MiB`);
' "$work/result.json" "$small" "$large" "$rss"
