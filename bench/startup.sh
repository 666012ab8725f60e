#!/usr/bin/env bash
# Start-up cost of sorn against a no-op C program built beside it, in one hyperfine run:
#   sorn --help                 the help, no key, no network
#   sorn channels list          without a key: fails at once with the auth error (exit 3)
#   sorn channels list          with a key, against an instant loopback responder (bench/responder.c):
#                               one signature and one HTTP round trip
# Goals: --help and the run without a key at most 1.2 times the no-op's median; the list against the
# responder at most 1.8 times --help's. Every timed run must end as it is meant to (the list with exit 0),
# or the figures are refused. Uses the release build (scripts/build.sh).
#   bench/startup.sh                  builds build/release/sorn first
#   SORN_BIN=... bench/startup.sh     uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SORN_BIN:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
  SORN_BIN="$root/build/release/sorn"
fi
work=$(mktemp -d)
responder=
trap '[ -n "$responder" ] && kill "$responder" 2>/dev/null; rm -rf "$work"' EXIT
# Warnings are errors: a function used without its declaration returns a truncated pointer.
cc -O2 -Wall -Werror -o "$work/noop" "$root/bench/noop.c"
cc -O2 -Wall -Werror -o "$work/responder" "$root/bench/responder.c"

# The failing run must fail the way it is meant to before it is timed.
set +e
env -u SORN_PRIVATE_KEY "$SORN_BIN" channels list 2>/dev/null
status=$?
set -e
if [ "$status" -ne 3 ]; then
  echo "expected exit 3 from 'sorn channels list' without a key, got $status" >&2
  exit 1
fi

mkfifo "$work/port"
"$work/responder" >"$work/port" &
responder=$!
read -r port <"$work/port"
key=0000000000000000000000000000000000000000000000000000000000000001
list="env SORN_PRIVATE_KEY=$key SORN_RELAY_URL=http://127.0.0.1:$port $SORN_BIN channels list"
$list >/dev/null

# No key in the environment of the timed runs but the list's (and no wrapper process inside them but
# env for that one).
env -u SORN_PRIVATE_KEY hyperfine --warmup 20 --min-runs 300 -N -i --export-json "$work/startup.json" \
  -n noop "$work/noop" \
  -n help "$SORN_BIN --help" \
  -n no-key "$SORN_BIN channels list" \
  -n env-noop "env $work/noop" \
  -n list "$list"

python3 - "$work/startup.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
# hyperfine runs with -i (the no-key run fails by design), so check every run's exit status here.
expected = {"noop": 0, "help": 0, "no-key": 3, "env-noop": 0, "list": 0}
for name, code in expected.items():
    bad = [c for c in runs[name]["exit_codes"] if c != code]
    if bad:
        sys.exit(f"{name}: {len(bad)} of {len(runs[name]['exit_codes'])} runs did not exit {code} "
                 f"(exit statuses {sorted(set(bad))}); no figures")
base = runs["noop"]["median"]
for name in ("help", "no-key"):
    m = runs[name]["median"]
    print(f"{name}: median {m * 1e3:.3f} ms = {m / base:.2f}x the no-op ({base * 1e3:.3f} ms); goal 1.2x")
help_ = runs["help"]["median"]
# The list runs under env(1): its own start is taken off (env-noop minus noop).
env_cost = runs["env-noop"]["median"] - base
m = runs["list"]["median"] - env_cost
print(f"list against the responder: median {m * 1e3:.3f} ms = {m / help_:.2f}x --help; goal 1.8x "
      f"(env's own {env_cost * 1e3:.3f} ms taken off)")
PY
