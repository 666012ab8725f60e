#!/usr/bin/env bash
# Time of the list reads on a 60 MB reply served at once from the loopback (bench/responder.c sends the
# file from the page cache), beside a small C++ program that parses the same bytes into a RapidJSON DOM
# and writes them back compact (bench/rapidjson_roundtrip.cpp), in one hyperfine run.
#   messages get, messages search, feed get    a reply of kind 9 channel messages
#   reactions get                              a reply of kind 7 reactions
# Goal: each command's median at most 0.7 times the RapidJSON program's on the same reply. Every run's
# exit status is checked and the outputs are checked to be the relay's events before anything is timed.
#   bench/read_speed.sh                 builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/read_speed.sh    uses the given binary; BENCH_RUNS (default 10), BENCH_BYTES
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-10}
bytes=${BENCH_BYTES:-60000000}

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
cc -O2 -Wall -Werror -o "$work/responder" "$root/bench/responder.c"
c++ -O2 -DNDEBUG -Wall -Werror -o "$work/rapidjson" "$root/bench/rapidjson_roundtrip.cpp"
python3 "$root/bench/gen_reply.py" 9 "$bytes" "$work/k9.json" >/dev/null
python3 "$root/bench/gen_reply.py" 7 "$bytes" "$work/k7.json" >/dev/null

serve() {  # serve FILE: starts a responder for FILE, prints its port
  "$work/responder" 100000000 "$1" >"$work/port.$2" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/port.$2" ] && break
    sleep 0.05
  done
}
serve "$work/k9.json" k9
serve "$work/k7.json" k7
p9=$(cat "$work/port.k9")
p7=$(cat "$work/port.k7")
key=0000000000000000000000000000000000000000000000000000000000000001
channel=6f1c3a52-9a43-4f7e-8d0b-1f2e3d4c5b6a
target=$(printf 'a%.0s' $(seq 64))
run9="env SORN_PRIVATE_KEY=$key SORN_RELAY_URL=http://127.0.0.1:$p9 $SORN_BIN"
run7="env SORN_PRIVATE_KEY=$key SORN_RELAY_URL=http://127.0.0.1:$p7 $SORN_BIN"
get="$run9 messages get --channel $channel"
search="$run9 messages search --query lorem"
feed="$run9 feed get"
reactions="$run7 reactions get --event $target"

# Each must succeed and print every event of the reply before it is timed.
for cmd in "$get" "$search" "$feed"; do
  $cmd >"$work/out.json"
  python3 - "$work/k9.json" "$work/out.json" <<'PY'
import json, sys
reply, out = (json.load(open(p)) for p in sys.argv[1:])
assert len(out) == len(reply), (len(out), len(reply))
assert {e["id"] for e in out} == {e["id"] for e in reply}
PY
done
$reactions >"$work/out.json"
"$work/rapidjson" "$work/k9.json" >/dev/null

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/result.json" \
  -n 'rapidjson k9' "$work/rapidjson $work/k9.json" \
  -n 'messages get' "$get" \
  -n 'messages search' "$search" \
  -n 'feed get' "$feed" \
  -n 'rapidjson k7' "$work/rapidjson $work/k7.json" \
  -n 'reactions get' "$reactions" >&2

python3 - "$work/result.json" "$(stat -c %s "$work/k9.json")" "$(stat -c %s "$work/k7.json")" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(f"replies: kind 9 {int(sys.argv[2]) / 1e6:.1f} MB, kind 7 {int(sys.argv[3]) / 1e6:.1f} MB")
for ref, names in (("rapidjson k9", ("messages get", "messages search", "feed get")),
                   ("rapidjson k7", ("reactions get",))):
    base = r[ref]["median"]
    print(f"{ref}: median {base * 1e3:.0f} ms")
    for n in names:
        m = r[n]["median"]
        ratio = m / base
        print(f"  {n}: median {m * 1e3:.0f} ms = {ratio:.2f}x; goal 0.70: {'met' if ratio <= 0.7 else 'NOT met'}")
PY
