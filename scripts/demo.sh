#!/usr/bin/env bash
# A short session against the stand-in relay on sorn's default relay address (http://localhost:3000)
# with a freshly generated key: create a channel, set and read its canvas, list and search channels,
# add a member. Prints each command and its result; the relay is stopped on exit.
#   scripts/demo.sh                uses build/release/sorn (scripts/build.sh)
#   SORN_BIN=... scripts/demo.sh   uses the given binary
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sorn=${SORN_BIN:-$root/build/release/sorn}
if [ ! -x "$sorn" ]; then
  echo "no sorn binary at $sorn: run ./scripts/build.sh first" >&2
  exit 1
fi

relay_log=$(mktemp)
node "$root/tests/relay/server.js" --port 3000 --channel-state 2>"$relay_log" &
relay_pid=$!
cleanup() {
  kill "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
  rm -f "$relay_log"
}
trap cleanup EXIT

for _ in $(seq 100); do
  grep -q 'stand-in relay on' "$relay_log" && break
  if ! kill -0 "$relay_pid" 2>/dev/null; then
    echo "the stand-in relay did not start (is port 3000 in use?):" >&2
    cat "$relay_log" >&2
    exit 1
  fi
  sleep 0.1
done
cat "$relay_log"

# Fresh identities: ours, and a second one to add as a member. The secret key stays in the environment.
read -r key member < <(cd "$root/tests" && node --input-type=module -e "
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { bytesToHex } from '@noble/hashes/utils.js';
console.log(bytesToHex(generateSecretKey()), getPublicKey(generateSecretKey()));")
export SORN_PRIVATE_KEY=$key
unset SORN_RELAY_URL SORN_AUTH_TAG

show() {
  printf '\n$ sorn'
  printf ' %q' "$@"
  printf '\n'
  "$sorn" "$@"
}

printf '\n$ sorn channels create --name demo-general --type stream --visibility open --description %q\n' "Demo channel"
created=$("$sorn" channels create --name demo-general --type stream --visibility open --description "Demo channel")
echo "$created"
channel=$(echo "$created" | sed -n 's/.*"channel_id":"\([0-9a-f-]*\)".*/\1/p')
if [ -z "$channel" ]; then
  echo "the relay did not accept the new channel" >&2
  exit 1
fi
show canvas set --channel "$channel" --content "# Demo
Made by scripts/demo.sh."
show canvas get --channel "$channel"
show channels list
show --format compact channels list
show channels search --query DEMO
show channels add-member --channel "$channel" --pubkey "$member" --role member
show channels members --channel "$channel"
show channels get --channel "$channel"
echo
echo "demo finished"
