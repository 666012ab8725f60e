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
# `issues assign` (a self operation) on logs of 100,000 notes that each fail their check, one way per reply
# (tests/bench/assign_responder.mjs: a bad signature, a bad id, an ill-typed field, a note that does not
# answer the filter, and the four mixed): the context query and the log read's first page get them all (in
# one more row, the context query gets 500 of the mixed ones, so the log read's page is read alone).
# Goal: peak RSS at most 1.5 times the reply plus 16 MiB for every command and every reply (the largest one
# a query got, for the reads served per query). The median of BENCH_RUNS runs (default 3) is taken; every
# run must end with exit 0 (4 for the reply cut short).
#
# The shapes: every command on replies of BENCH_SHAPE_BYTES (default 60,000,000; under the client's 64 MiB
# reply cap) in the shapes that cost a reader the most per byte (bench/gen_shape.py), each served by
# responder.c for every request: numbers [0,0,...], empty objects [{},...], {"kind":1} elements, minimal
# events (every NIP-01 field present and empty), and events whose tags carry one-byte values, in three
# layouts (many tags ["a","b"]; a few tags of 1,000 values; many one-value tags [""]) or none (many empty
# tags []), of the kind the command lists (1 for the reads served per query). A command may end with any
# exit status there (what it prints does not matter), which is shown, but not in a crash: an exit status of
# 128 or more, or "internal error" on standard error. Goal: peak RSS at most 10 times the reply plus 16 MiB.
#   bench/read_memory.sh                 builds build/release/sorn first (scripts/build.sh)
#   SORN_BIN=... bench/read_memory.sh    uses the given binary; BENCH_BYTES sets the large reply's size
#   BENCH_ONLY=REGEX bench/read_memory.sh   only the commands that match
#   BENCH_TABLES=main|flawed|shapes|all  the tables run (default all; main includes flawed; a comma-separated
#                                        list is taken too)
# Exits non-zero when a goal is not met, a run ends with an unexpected exit status, or a shape crashes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
runs=${BENCH_RUNS:-3}
bytes=${BENCH_BYTES:-60000000}
shape_bytes=${BENCH_SHAPE_BYTES:-60000000}
shapes="numbers objects kind minimal tags wide short empty"
if [ "$shape_bytes" -ge $((64 * 1024 * 1024)) ]; then
  echo "BENCH_SHAPE_BYTES must stay under the 64 MiB reply cap" >&2
  exit 2
fi
run_main=0 run_flawed=0 run_shapes=0
IFS=, read -ra tables <<<"${BENCH_TABLES:-all}"
for t in "${tables[@]}"; do
  case $t in
    main) run_main=1 run_flawed=1 ;;
    flawed) run_flawed=1 ;;
    shapes) run_shapes=1 ;;
    all) run_main=1 run_flawed=1 run_shapes=1 ;;
    *) echo "BENCH_TABLES: unknown table $t (main, flawed, shapes or all)" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
responder=
trap '[ -n "$responder" ] && kill "$responder" 2>/dev/null; rm -rf "$work"' EXIT
cc -O2 -Wall -Werror -o "$work/responder" "$root/bench/responder.c"
if [ $run_main = 1 ]; then
  for k in 9 7 0 39000 39002 30174; do
    python3 "$root/bench/gen_reply.py" "$k" "$bytes" "$work/k$k.json" >/dev/null
    python3 "$root/bench/gen_reply.py" "$k" "$bytes" "$work/d$k.json" dense >/dev/null
  done
  python3 "$root/bench/gen_reply.py" tiny 0 "$work/tiny.json" >/dev/null
  head -c $((bytes * 5 / 6)) "$work/k9.json" >"$work/k9cut.json"
fi

start() {  # start MODE|FILE: a responder for the next runs; its port into $work/port
  # MODE: pick:ARG (read_responder.mjs ARG) or assign:FLAW:CONTEXT (assign_responder.mjs), each writing
  # into $work/pick; FILE: responder.c serving the file
  rm -f "$work/port"
  case $1 in
    pick:* | assign:*)
      mkdir -p "$work/pick"
      rm -f "$work/pick/port" "$work/pick/queries"
      local args
      IFS=: read -ra args <<<"$1"
      if [ "${args[0]}" = assign ]; then
        (cd "$root/tests" && exec node bench/assign_responder.mjs "${args[1]}" "$work/pick" "${args[2]}") &
      else
        (cd "$root/tests" && exec node bench/read_responder.mjs "${1#pick:}" "$work/pick") &
      fi
      responder=$!
      for _ in $(seq 600); do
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

want=0  # the exit status every run of peak must end with; "any": each is taken but a crash
peak() {  # peak ARGS...: the median peak RSS in KiB of runs against the running responder, into
  # $work/peak (not printed: the responder's id must stay in this shell for the trap); with want=any, the
  # exit status of the last run into $work/status and "crash" into $work/crash if a run crashed
  local port status
  port=$(cat "$work/port")
  : >"$work/peaks"
  rm -f "$work/crash"
  for _ in $(seq "$runs"); do
    status=0
    SORN_PRIVATE_KEY=$key SORN_RELAY_URL=http://127.0.0.1:$port \
      /usr/bin/time -q -f %M -o "$work/time" "$SORN_BIN" "$@" >/dev/null 2>"$work/err" || status=$?
    if [ "$want" = any ]; then
      echo "$status" >"$work/status"
      if [ "$status" -ge 128 ] || grep -q 'internal error' "$work/err"; then
        echo crash >"$work/crash"
        echo "sorn $* crashed (exit $status):" >&2
        head -c 2000 "$work/err" >&2
      fi
    elif [ "$status" != "$want" ]; then
      echo "sorn $* ended with exit $status, not $want:" >&2
      cat "$work/err" >&2
      exit 1
    fi
    cat "$work/time" >>"$work/peaks"
  done
  sort -n "$work/peaks" | sed -n "$(((runs + 1) / 2))p" >"$work/peak"
}

label() {  # label COMMAND: the command's words before its options and arguments
  echo "$1" | sed 's/ --.*//; s/ [^ ]*[0-9a-f]\{64\}.*//; s/ mem\/bench//'
}

fail=0
if [ $run_main = 1 ]; then
  printf '%-22s %26s %26s %26s\n' command "large reply" "tiny events" "value-dense reply"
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
        [ "$mode" = cut ] && file="$work/k9cut.json" && want=4
        [ "$mode" = dense ] && file="$work/d9.json"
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
        [ "$mode" = tiny ] && file="$work/tiny.json"
        [ "$mode" = dense ] && file="$work/d$kind.json"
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
    label=$(label "$cmd")
    [ "$kind" = 9cut ] && label="$label (cut)"
    printf '%-22s %s\n' "$label" "${line#* }"
  done
  echo "large and value-dense replies: $((bytes / 1000000)) MB of the kind read (per query); tiny: 100,000 events; goal 1.5x the reply + 16 MiB"
  echo "cut short: the kind 9 reply's first $((bytes * 5 / 6 / 1000000)) MB (exit 4), beside the whole reply and its value-dense form"
fi

judge() {  # judge SIZE PEAK_KIB FACTOR: "PEAK MiB RATIOx" and ok or OVER against FACTOR x SIZE + 16 MiB
  awk -v s="$1" -v p="$2" -v f="$3" 'BEGIN {
    printf "%7.1f MiB %5.2fx %s", p / 1024, p * 1024 / s, (p * 1024 <= f * s + 16 * 1048576 ? "ok" : "OVER")
  }'
}

if [ $run_flawed = 1 ] && { [ -z "${BENCH_ONLY:-}" ] || [[ "issues assign" =~ $BENCH_ONLY ]]; }; then
  echo
  echo "issues assign, a self operation, on a log of 100,000 notes that fail their checks"
  printf '%-38s %10s %26s\n' "each note" "reply" "peak RSS"
  # FLAW:CONTEXT: how each note fails, and how many of them the context query gets besides the root
  for flawed in badsig:100000 badid:100000 illtyped:100000 nomatch:100000 mixed:100000 mixed:500; do
    start "assign:$flawed"
    # shellcheck disable=SC1091
    source "$work/pick/env.sh"
    want=0
    peak issues assign --issue "$ISSUE" --repo-owner "$OWNER" --repo-id r --assignee "$CALLER"
    if ! grep -qx log "$work/pick/queries"; then
      echo "issues assign ($flawed) did not read the log" >&2
      exit 1
    fi
    size=$(cat "$work/pick/largest" 2>/dev/null || echo 0)
    rm -f "$work/pick/largest"
    stop
    verdict=$(judge "$size" "$(cat "$work/peak")" 1.5)
    [ "${verdict##* }" = ok ] || fail=1
    case ${flawed%:*} in
      badsig) what="bad signature" ;;
      badid) what="bad id" ;;
      illtyped) what="ill-typed field" ;;
      nomatch) what="not the filter's" ;;
      mixed) what="the four in turn" ;;
    esac
    [ "${flawed#*:}" = 100000 ] || what="$what, ${flawed#*:} in the context"
    printf '%-38s %7.1f MB %s\n' "$what" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" "$verdict"
  done
  echo "reply: the largest a query got; the context query gets the issue root and the notes (but in the last row only"
  echo "500 of them), the log read's first page the notes; goal 1.5x the reply + 16 MiB"
fi

if [ $run_shapes = 1 ]; then
  # The kinds the commands list, and 1 for the reads served per query.
  for k in 1 9 7 0 39000 39002 30174; do
    for shape in tags wide short empty; do
      python3 "$root/bench/gen_shape.py" "$shape" "$shape_bytes" "$work/s-$shape-$k.json" "$k" >/dev/null
    done
  done
  for shape in numbers objects kind minimal; do
    python3 "$root/bench/gen_shape.py" "$shape" "$shape_bytes" "$work/s-$shape.json" >/dev/null
  done
  echo
  echo "shapes: peak RSS, its ratio to the reply, exit status (OVER: past the goal; CRASH: exit >= 128 or an internal error)"
  printf '%-22s' command
  for shape in $shapes; do printf ' %22s' "$shape"; done
  printf '\n'
  for row in "${commands[@]}"; do
    kind=${row%%|*}
    cmd=${row#*|}
    [ "$kind" = 9cut ] && continue
    [ -n "${BENCH_ONLY:-}" ] && ! [[ $cmd =~ $BENCH_ONLY ]] && continue
    [ "$kind" = pick ] && kind=1
    printf '%-22s' "$(label "$cmd")"
    for shape in $shapes; do
      file="$work/s-$shape.json"
      [ -e "$file" ] || file="$work/s-$shape-$kind.json"
      start "$file"
      want=any
      # shellcheck disable=SC2086
      peak $cmd
      stop
      verdict=$(judge "$(stat -c %s "$file")" "$(cat "$work/peak")" 10)
      cell="${verdict% *} $(cat "$work/status")"
      [ "${verdict##* }" = OVER ] && fail=1 && cell="$cell OVER"
      [ -e "$work/crash" ] && fail=1 && cell="$cell CRASH"
      printf ' %22s' "${cell/ MiB/}"
    done
    printf '\n'
  done
  echo "shapes: $((shape_bytes / 1000000)) MB each, served for every request; the tag shapes of the kind listed (1 for the"
  echo "reads served per query); goal 10x the reply + 16 MiB"
fi
exit $fail
