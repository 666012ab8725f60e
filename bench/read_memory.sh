#!/usr/bin/env bash
# Peak RSS of the read commands on a 60 MB reply (BENCH_BYTES) and on a reply of 100,000 tiny events,
# served at once from the loopback (bench/responder.c answers every request with the same file). Each meets
# a reply of the kind it reads (gen_reply.py); commands that send several queries get it for each.
# Goal: peak RSS at most 1.5 times the reply plus 16 MiB for every command and both replies. The
# median of BENCH_RUNS runs (default 3) is taken; every run must end with exit 0.
#   bench/read_memory.sh                 builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/read_memory.sh    uses the given binary; BENCH_BYTES sets the large reply's size
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-3}
bytes=${BENCH_BYTES:-60000000}

work=$(mktemp -d)
responder=
trap '[ -n "$responder" ] && kill "$responder" 2>/dev/null; rm -rf "$work"' EXIT
cc -O2 -Wall -Werror -o "$work/responder" "$root/bench/responder.c"
for k in 9 7 0 39000 39002 30174; do python3 "$root/bench/gen_reply.py" "$k" "$bytes" "$work/k$k.json" >/dev/null; done
python3 "$root/bench/gen_reply.py" tiny 0 "$work/tiny.json" >/dev/null

key=0000000000000000000000000000000000000000000000000000000000000001
channel=6f1c3a52-9a43-4f7e-8d0b-1f2e3d4c5b6a
hex=$(printf 'a%.0s' $(seq 64))
# kind|command
commands=(
  "9|messages get --channel $channel"
  "9|messages search --query lorem"
  "9|feed get"
  "9|huddle status --channel $channel"
  "9|social notes --pubkey $hex"
  "9|issues list --repo-owner $hex --repo-id r"
  "9|workflows runs --workflow $channel"
  "9|dms list"
  "7|reactions get --event $hex"
  "39000|channels list"
  "39002|channels members --channel $channel"
  "30174|mem ls --owner $hex --json"
  "0|users presence --pubkeys $hex"
)

peak() {  # peak FILE ARGS...: the median peak RSS in KiB of runs against a responder serving FILE, into
  # $work/peak (not printed: the responder's id must stay in this shell for the trap)
  local file=$1
  shift
  "$work/responder" 1000000 "$file" >"$work/port" &
  responder=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  local port
  port=$(cat "$work/port")
  : >"$work/peaks"
  for _ in $(seq "$runs"); do
    if ! SORN_PRIVATE_KEY=$key SORN_RELAY_URL=http://127.0.0.1:$port \
      /usr/bin/time -f %M -o "$work/time" "$SORN_BIN" "$@" >/dev/null 2>"$work/err"; then
      echo "sorn $* failed:" >&2
      cat "$work/err" >&2
      exit 1
    fi
    cat "$work/time" >>"$work/peaks"
  done
  kill "$responder"
  wait "$responder" 2>/dev/null || true
  responder=
  rm -f "$work/port"
  sort -n "$work/peaks" | sed -n "$(((runs + 1) / 2))p" >"$work/peak"
}

printf '%-18s %16s %16s\n' command "large reply" "tiny events"
fail=0
tiny_size=$(stat -c %s "$work/tiny.json")
for row in "${commands[@]}"; do
  kind=${row%%|*}
  cmd=${row#*|}
  file="$work/k$kind.json"
  size=$(stat -c %s "$file")
  # shellcheck disable=SC2086
  peak "$file" $cmd
  big=$(cat "$work/peak")
  # shellcheck disable=SC2086
  peak "$work/tiny.json" $cmd
  tiny=$(cat "$work/peak")
  line=$(python3 - "$size" "$big" "$tiny_size" "$tiny" <<'PY'
import sys
size, big, tsize, tiny = (int(x) for x in sys.argv[1:])
out, bad = [], 0
for s, p in ((size, big), (tsize, tiny)):
    goal = 1.5 * s + 16 * 1024 * 1024
    ok = p * 1024 <= goal
    bad |= not ok
    out.append(f"{p / 1024:6.1f} MiB {'ok' if ok else 'OVER'}")
print(("1 " if bad else "0 ") + "  ".join(out))
PY
)
  [ "${line%% *}" = 1 ] && fail=1
  printf '%-18s %s\n' "${cmd%% --*}" "${line#* }"
done
echo "reply sizes: $((bytes / 1000000)) MB (per kind), tiny $tiny_size bytes; goal 1.5x the reply + 16 MiB"
exit $fail
