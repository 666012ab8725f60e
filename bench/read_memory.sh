#!/usr/bin/env bash
# Peak RSS of every read command of the families on a 60 MB reply (BENCH_BYTES), on a reply of 100,000
# tiny events, and on a value-dense 60 MB reply (each event carries a member no NIP-01 field names, some 800
# bytes of nested empty arrays: a value every two bytes, which no reader uses), served at once from the
# loopback. Two responders:
#   - bench/responder.c answers every request with the same file, a reply of the kind the read lists
#     (gen_reply.py); the tiny reply is 100,000 events of an id, a kind and a time.
#   - tests/bench/read_responder.mjs answers each query with events made for its filter, for the reads
#     that pick one event or look events up (and the lists that ask for kinds gen_reply.py does not
#     make): every event answers the filter with a sound id, one is signed by its author (or is the event
#     asked for by id), the others carry signatures that do not verify, so each must be checked. Its tiny
#     reply is 100,000 such events with empty content.
# A reply cut short (the 60 MB kind 9 reply's first five sixths) must be refused at the cost of reading it:
# `messages get` on it must end with exit 4, its peak RSS shown beside the one on the whole reply.
# Goal: peak RSS at most 1.5 times the reply plus 16 MiB for every command and every reply. The median of
# BENCH_RUNS runs (default 3) is taken; every run must end with exit 0 (4 for the reply cut short).
#   bench/read_memory.sh                 builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/read_memory.sh    uses the given binary; BENCH_BYTES sets the large reply's size
#   BENCH_ONLY=REGEX bench/read_memory.sh   only the commands that match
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
for k in 9 7 0 39000 39002 30174; do
  python3 "$root/bench/gen_reply.py" "$k" "$bytes" "$work/k$k.json" >/dev/null
  python3 "$root/bench/gen_reply.py" "$k" "$bytes" "$work/d$k.json" dense >/dev/null
done
python3 "$root/bench/gen_reply.py" tiny 0 "$work/tiny.json" >/dev/null
head -c $((bytes * 5 / 6)) "$work/k9.json" >"$work/k9cut.json"

start() {  # start MODE|FILE: a responder for the next runs; its port into $work/port
  rm -f "$work/port"
  case $1 in
    pick:*)
      mkdir -p "$work/pick"
      rm -f "$work/pick/port"
      (cd "$root/tests" && exec node bench/read_responder.mjs "${1#pick:}" "$work/pick") &
      responder=$!
      for _ in $(seq 200); do
        [ -s "$work/pick/port" ] && break
        sleep 0.05
      done
      cp "$work/pick/port" "$work/port"
      ;;
    *)
      "$work/responder" 1000000 "$1" >"$work/port" &
      responder=$!
      for _ in $(seq 100); do
        [ -s "$work/port" ] && break
        sleep 0.05
      done
      ;;
  esac
}
stop() {
  kill "$responder"
  wait "$responder" 2>/dev/null || true
  responder=
}

# The keys and the ids the picking reads ask for (the same in both modes of read_responder.mjs).
start pick:tiny
# shellcheck disable=SC1091
source "$work/pick/env.sh"
stop

key=0000000000000000000000000000000000000000000000000000000000000001
channel=6f1c3a52-9a43-4f7e-8d0b-1f2e3d4c5b6a
hex=$(printf 'a%.0s' $(seq 64))
# reply|command: a gen_reply.py kind served by responder.c, "pick" for read_responder.mjs, or "9cut" for the
# kind 9 reply cut short (beside the whole one)
commands=(
  "9|messages get --channel $channel"
  "9cut|messages get --channel $channel"
  "9|messages search --query lorem"
  "pick|messages thread --channel $channel --event $TARGET_9"
  "9|feed get"
  "9|huddle status --channel $channel"
  "9|social notes --pubkey $hex"
  "pick|social event --event $TARGET_1"
  "pick|social contacts --pubkey $OTHER"
  "pick|social list --pubkey $OTHER --kind 10000"
  "9|issues list --repo-owner $hex --repo-id r"
  "pick|issues get --event $TARGET_1621"
  "pick|patches get --event $TARGET_1617"
  "pick|patches list --repo-owner $ME --repo-id r"
  "pick|pr get --event $TARGET_1618"
  "pick|pr list --repo-owner $ME --repo-id r"
  "pick|repos get --id r"
  "pick|repos list"
  "pick|repos protect list --id r"
  "pick|projects get bench"
  "pick|projects list"
  "9|workflows runs --workflow $channel"
  "pick|workflows list --channel $channel"
  "pick|workflows get --workflow $channel"
  "9|dms list"
  "7|reactions get --event $hex"
  "39000|channels list"
  "39000|channels search --query channel"
  "pick|channels get --channel $channel"
  "39002|channels members --channel $channel"
  "pick|canvas get --channel $channel"
  "pick|emoji list"
  "pick|emoji export"
  "30174|mem ls --owner $hex --json"
  "pick|mem get $MEM_SLUG --owner $OTHER"
  "pick|mem hash $MEM_SLUG --owner $OTHER"
  "0|users presence --pubkeys $hex"
  "pick|users get --pubkey $OTHER"
  "pick|notes get --naddr 30023:$ME:bench"
  "pick|notes ls"
  "pick|agents archived"
  "9|moderation reports"
  "9|moderation restricted"
  "9|moderation audit"
)

want=0  # the exit status every run of peak must end with
peak() {  # peak ARGS...: the median peak RSS in KiB of runs against the running responder, into
  # $work/peak (not printed: the responder's id must stay in this shell for the trap)
  local port status
  port=$(cat "$work/port")
  : >"$work/peaks"
  for _ in $(seq "$runs"); do
    status=0
    SORN_PRIVATE_KEY=$key SORN_RELAY_URL=http://127.0.0.1:$port \
      /usr/bin/time -q -f %M -o "$work/time" "$SORN_BIN" "$@" >/dev/null 2>"$work/err" || status=$?
    if [ "$status" != "$want" ]; then
      echo "sorn $* ended with exit $status, not $want:" >&2
      cat "$work/err" >&2
      exit 1
    fi
    cat "$work/time" >>"$work/peaks"
  done
  sort -n "$work/peaks" | sed -n "$(((runs + 1) / 2))p" >"$work/peak"
}

printf '%-22s %26s %26s %26s\n' command "large reply" "tiny events" "value-dense reply"
fail=0
for row in "${commands[@]}"; do
  kind=${row%%|*}
  cmd=${row#*|}
  [ -n "${BENCH_ONLY:-}" ] && ! [[ $cmd =~ $BENCH_ONLY ]] && continue
  results=()
  modes="large tiny dense"
  [ "$kind" = 9cut ] && modes="cut large dense"
  for mode in $modes; do
    want=0
    if [ "$kind" = 9cut ]; then
      file="$work/k9.json"
      [ $mode = cut ] && file="$work/k9cut.json" && want=4
      [ $mode = dense ] && file="$work/d9.json"
      start "$file"
      # shellcheck disable=SC2086
      peak $cmd
      size=$(stat -c %s "$file")
    elif [ "$kind" = pick ]; then
      case $mode in
        large) start "pick:$bytes" ;;
        tiny) start pick:tiny ;;
        dense) start "pick:dense:$bytes" ;;
      esac
      # shellcheck disable=SC2086
      peak $cmd
      size=$(cat "$work/pick/largest" 2>/dev/null || echo 0)
      rm -f "$work/pick/largest"
    else
      file="$work/k$kind.json"
      [ $mode = tiny ] && file="$work/tiny.json"
      [ $mode = dense ] && file="$work/d$kind.json"
      start "$file"
      # shellcheck disable=SC2086
      peak $cmd
      size=$(stat -c %s "$file")
    fi
    stop
    results+=("$size" "$(cat "$work/peak")")
  done
  line=$(python3 - "${results[@]}" <<'PY'
import sys
size, big, tsize, tiny, dsize, dense = (int(x) for x in sys.argv[1:])
out, bad = [], 0
for s, p in ((size, big), (tsize, tiny), (dsize, dense)):
    goal = 1.5 * s + 16 * 1024 * 1024
    ok = p * 1024 <= goal
    bad |= not ok
    out.append(f"{s / 1e6:5.1f} MB {p / 1024:6.1f} MiB {'ok' if ok else 'OVER'}")
print(("1 " if bad else "0 ") + "  ".join(out))
PY
)
  [ "${line%% *}" = 1 ] && fail=1
  label=$(echo "$cmd" | sed 's/ --.*//; s/ [^ ]*[0-9a-f]\{64\}.*//; s/ mem\/bench//')
  [ "$kind" = 9cut ] && label="$label (cut)"
  printf '%-22s %s\n' "$label" "${line#* }"
done
echo "large and value-dense replies: $((bytes / 1000000)) MB of the kind read (per query); tiny: 100,000 events; goal 1.5x the reply + 16 MiB"
echo "cut short: the kind 9 reply's first $((bytes * 5 / 6 / 1000000)) MB (exit 4), beside the whole reply and its value-dense form"
exit $fail
