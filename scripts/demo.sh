#!/usr/bin/env bash
# One short session across sorn's command families against the stand-in relay, with two fresh
# identities: Ada (a person) and Scout (an agent Ada owns, attested by her). Ada makes a channel with a
# canvas and adds Scout; they talk in a thread with an @mention and a reaction; Ada opens an issue on
# her repository and assigns it to Scout, who answers with a patch and a pull request; Scout keeps a
# memory that Ada reads back; Ada publishes a note, a post, a DM, an emoji, a file and a workflow; a
# small persona pack is checked locally. Prints each command and its result; the first failing step
# stops the demo with its exit status. The relay is stopped on exit.
#   scripts/demo.sh                     build/release/sorn (scripts/build.sh), relay on port 3000
#                                       (sorn's default relay address, http://localhost:3000)
#   SORN_BIN=... scripts/demo.sh        the given binary
#   SORN_DEMO_PORT=N scripts/demo.sh    the relay on port N (0: any free port)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sorn=${SORN_BIN:-$root/build/release/sorn}
port=${SORN_DEMO_PORT:-3000}
if [ ! -x "$sorn" ]; then
  echo "demo failed: no sorn binary at $sorn (run ./scripts/build.sh first)" >&2
  exit 1
fi
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || [ "$port" -gt 65535 ]; then
  echo "demo failed: SORN_DEMO_PORT must be a port number (0 for any free port), not '$port'" >&2
  exit 1
fi

work=$(mktemp -d)
relay_pid=
cleanup() {
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

node "$root/tests/relay/server.js" --port "$port" --channel-state 2>"$work/relay.log" &
relay_pid=$!
relay_url=
for _ in $(seq 100); do
  relay_url=$(sed -n 's/^stand-in relay on \(http:[^ ]*\) .*/\1/p' "$work/relay.log")
  [ -n "$relay_url" ] && break
  if ! kill -0 "$relay_pid" 2>/dev/null; then
    echo "demo failed: the stand-in relay did not start (is port $port in use?):" >&2
    cat "$work/relay.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$relay_url" ]; then
  echo "demo failed: the stand-in relay did not report its address within 10 s" >&2
  exit 1
fi
cat "$work/relay.log"
unset SORN_RELAY_URL SORN_AUTH_TAG SORN_PRIVATE_KEY
# On port 3000 sorn finds the relay at its default address; elsewhere it is told.
relay_port=${relay_url##*:}
if [ "$relay_port" != 3000 ]; then
  export SORN_RELAY_URL=http://localhost:$relay_port
fi

# Ada's and Scout's secret keys, their public keys, and Scout's NIP-OA attestation: Ada signs
# sha256("nostr:agent-auth:<Scout's public key>:") with no conditions. The keys stay in variables.
read -r ada_key ada scout_key scout scout_auth < <(cd "$root/tests" && node --input-type=module -e "
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { schnorr } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
const ada = generateSecretKey(), scout = generateSecretKey();
const adaPk = getPublicKey(ada), scoutPk = getPublicKey(scout);
const sig = schnorr.sign(sha256(new TextEncoder().encode('nostr:agent-auth:' + scoutPk + ':')), ada);
console.log(bytesToHex(ada), adaPk, bytesToHex(scout), scoutPk, JSON.stringify(['auth', adaPk, '', bytesToHex(sig)]));") || true
if [ -z "${scout_auth:-}" ]; then
  echo "demo failed: could not make the demo's keys with the Node packages of tests/ (run ./scripts/setup.sh)" >&2
  exit 1
fi
echo "Ada   $ada"
echo "Scout $scout (an agent of Ada's)"

# step WHO ARGS...: prints "who$ sorn ARGS", runs sorn as Ada, as Scout or (local) with no identity,
# prints what it wrote (also kept in $work/out for the steps that read an id from it). A failure ends
# the demo with its status.
step() {
  local who=$1 status=0 arg last
  shift
  printf '\n%s$ sorn' "${who#local}"
  for arg in "$@"; do
    if [[ $arg =~ ^[A-Za-z0-9_./:@%+=,-]+$ ]]; then printf ' %s' "$arg"
    elif [[ $arg != *"'"* && $arg != *$'\n'* ]]; then printf " '%s'" "$arg"
    else printf ' %q' "$arg"; fi
  done
  printf '\n'
  case $who in
    ada) SORN_PRIVATE_KEY=$ada_key "$sorn" "$@" >"$work/out" 2>"$work/err" || status=$? ;;
    scout) SORN_PRIVATE_KEY=$scout_key SORN_AUTH_TAG=$scout_auth "$sorn" "$@" >"$work/out" 2>"$work/err" || status=$? ;;
    local) "$sorn" "$@" >"$work/out" 2>"$work/err" || status=$? ;;
  esac
  if [ "$status" -ne 0 ]; then
    cat "$work/out" "$work/err" >&2
    if [ "$who" = local ]; then who='without a key'; else who="as $who"; fi
    printf 'demo failed: "sorn %s" (%s) exited with status %d\n' "$*" "$who" "$status" >&2
    exit "$status"
  fi
  cat "$work/out" "$work/err"
  # Some results (mem get) end without a line feed.
  if [ -s "$work/err" ]; then last=$work/err; else last=$work/out; fi
  if [ -s "$last" ] && [ -n "$(tail -c1 "$last")" ]; then echo; fi
}
# field NAME: the value of "NAME":"value" in the last step's output (its first line that has one).
field() {
  local value
  value=$(sed -n "s/.*\"$1\": *\"\([^\"]*\)\".*/\1/p" "$work/out" | head -n1)
  if [ -z "$value" ]; then
    echo "demo failed: the last step's result has no \"$1\"" >&2
    exit 1
  fi
  printf '%s' "$value"
}
note() {
  printf '\n# %s\n' "$1"
}

note "users: both publish a profile, Scout's carrying Ada's attestation"
step ada users set-profile --name Ada --about "Runs the demo"
step scout users set-profile --name Scout --about "Reviews changes"
step ada users get --name Scout

note "channels and canvas"
step ada channels create --name demo-general --type stream --visibility open --description "Demo channel"
channel=$(field channel_id)
step ada canvas set --channel "$channel" --content "# Demo
Made by scripts/demo.sh."
step ada canvas get --channel "$channel"
step ada channels list
step ada --format compact channels list
step ada channels search --query DEMO
step ada channels add-member --channel "$channel" --pubkey "$scout" --role bot
step ada channels members --channel "$channel"
step ada channels get --channel "$channel"

note "messages, reactions, feed: the @Scout mention resolves through the member list and Scout's profile"
step ada messages send --channel "$channel" --content "@Scout can you review the canvas?"
question=$(field event_id)
if ! grep -q "\"mention_pubkeys\":\[\"$scout\"\]" "$work/out"; then
  echo "demo failed: @Scout did not resolve to Scout's key" >&2
  exit 1
fi
step scout messages send --channel "$channel" --reply-to "$question" --content "On it, @Ada: one typo, see the issue."
step ada messages get --channel "$channel" --limit 10
step ada messages thread --channel "$channel" --event "$question"
step scout reactions add --event "$question" --emoji "👍"
step ada reactions get --event "$question"
step scout feed get --types mentions

note "repos, issues, patches, pr, projects"
step ada repos create --id demo-repo --name "Demo repo" --clone https://git.example.com/ada/demo-repo.git --channel "$channel"
step ada issues create --repo-owner "$ada" --repo-id demo-repo --title "Canvas typo" --content "The canvas says Demo twice." --label bug
issue=$(field event_id)
step ada issues assign --issue "$issue" --repo-owner "$ada" --repo-id demo-repo --assignee "$scout" --label Scout
step ada issues list --repo-owner "$ada" --repo-id demo-repo
cat >"$work/0001-fix-canvas-typo.patch" <<'EOF'
From 0123456789abcdef0123456789abcdef01234567 Mon Sep 17 00:00:00 2001
From: Scout <scout@example.com>
Date: Mon, 14 Dec 2026 10:00:00 +0000
Subject: [PATCH] Fix the canvas typo

---
 canvas.md | 2 +-
 1 file changed, 1 insertion(+), 1 deletion(-)

diff --git a/canvas.md b/canvas.md
--- a/canvas.md
+++ b/canvas.md
@@ -1 +1 @@
-# Demo Demo
+# Demo
EOF
step scout patches send --repo-owner "$ada" --repo-id demo-repo --patch-file "$work/0001-fix-canvas-typo.patch" --root
step scout pr open --repo-owner "$ada" --repo-id demo-repo --subject "Fix the canvas typo" --body "Fixes the typo." \
  --commit 0123456789abcdef0123456789abcdef01234567 --clone https://git.example.com/scout/demo-repo.git --branch-name fix-typo
step ada projects create demo --repo demo-repo --name "Demo project" --channel "$channel"

note "mem: Scout keeps an encrypted memory for Ada, patches it, and Ada reads it back"
step scout mem set mem/standup "Ship the demo
Review the canvas"
step scout mem hash mem/standup
base=$(tr -d '\n' <"$work/out")
printf 'Ship the demo\nReview the canvas' >"$work/standup.old"
printf 'Ship the demo\nReview the canvas with Ada' >"$work/standup.new"
diff -u --label a/mem/standup --label b/mem/standup "$work/standup.old" "$work/standup.new" >"$work/standup.diff" || [ $? -eq 1 ]
step scout mem patch mem/standup --base-hash "$base" --patch-file "$work/standup.diff"
step ada mem get mem/standup --agent "$scout"

note "notes, social, dms, emoji, upload, media, workflows"
step ada notes set --name onboarding --title Onboarding --tag team --content "# Welcome
Start in #demo-general."
step ada notes get --name onboarding --content-only
step ada social publish --content "Demo day: sorn across every family"
step ada dms open --pubkey "$scout"
step ada emoji set --shortcode shipit --url https://example.com/shipit.png
step ada emoji list
printf 'hello from the demo\n' >"$work/hello.txt"
step ada upload file --file "$work/hello.txt"
blob=$(field sha256)
step ada media get --input "$blob"
step ada workflows create --channel "$channel" --yaml "name: greet
steps:
  - run: echo hello"
step ada workflows list --channel "$channel"

note "huddle, agents, moderation"
step ada huddle status --channel "$channel"
step scout agents draft-create --channel "$channel" --display-name Reviewer --system-prompt "Review patches before merge"
step ada moderation timeout --pubkey "$scout" --expires-in 600 --reason "demo"
step ada moderation restricted
step ada moderation untimeout --pubkey "$scout"

note "pack: a persona pack, checked locally without a relay"
mkdir -p "$work/demo-pack/.plugin"
printf '{"id":"demo-pack","name":"Demo Pack","version":"0.1.0","personas":["reviewer.md"]}\n' >"$work/demo-pack/.plugin/plugin.json"
printf -- '---\nname: reviewer\ndisplay_name: Reviewer\ndescription: Reviews patches before merge\n---\nYou review patches.\n' \
  >"$work/demo-pack/reviewer.md"
step local pack validate "$work/demo-pack"
step local pack inspect "$work/demo-pack"
echo
echo "demo finished"
