// The stand-in relay for bench/mem.sh (kept under tests/ so that it finds the Node packages), seeded with memory records made by nostr-tools: agent "small" with
// 500 memories, agent "large" with 5,000, agent "patch" with one memory of 20,480 one-character lines.
// Writes the relay URL, the keys and a 16,384-hunk patch of that memory into the given folder, then
// serves until it is stopped.
import { writeFileSync } from 'node:fs';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { bytesToHex } from '@noble/hashes/utils.js';
import { startRelay } from '../relay/server.js';
import { conversationKey, makeRecord } from '../e2e/memory.js';

const work = process.argv[2];
const relay = await startRelay({ port: 0, keepLog: false });
const owner = generateSecretKey();
const ownerPk = getPublicKey(owner);
const now = Math.floor(Date.now() / 1000) - 100_000;

function agentWith(count, valueOf) {
  const sk = generateSecretKey();
  const key = conversationKey(sk, ownerPk);
  const records = [];
  for (let i = 0; i < count; i++) records.push(makeRecord(sk, ownerPk, `mem/bench/${i}`, valueOf(i), now + i, { convKey: key }));
  relay.seed(records);
  return bytesToHex(sk);
}

const note = (i) => `memory ${i}: ${'x'.repeat(80)}`;
// 20,480 lines: each line feed is two bytes in the record's JSON body, whose limit is 65,535 bytes.
const lines = 20_480;
const value = 'a\n'.repeat(lines);
const keys = {
  small: agentWith(500, note),
  large: agentWith(5000, note),
  patch: agentWith(1, () => value),
};
// One hunk on every line but each fifth: 16,384 hunks.
let patch = '--- a\n+++ b\n';
let hunks = 0;
for (let i = 1; i <= lines; i++) {
  if (i % 5 === 0) continue;
  patch += `@@ -${i} +${i} @@\n-a\n+b\n`;
  hunks++;
}
writeFileSync(`${work}/patch.diff`, patch);
writeFileSync(`${work}/env.sh`, [
  `export SORN_RELAY_URL=${relay.url}`,
  `OWNER=${ownerPk}`,
  `KEY_SMALL=${keys.small}`,
  `KEY_LARGE=${keys.large}`,
  `KEY_PATCH=${keys.patch}`,
  `HUNKS=${hunks}`,
  '',
].join('\n'));
process.stderr.write(`ready ${relay.url}\n`);
process.on('SIGTERM', () => relay.stop().then(() => process.exit(0)));
