// Checks of the end-to-end helpers: attestation tags against the shared
// vectors, and the process runner's environment and output parsing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { schnorr } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { cleanEnv, hexToBytes, makeAuthTag, newIdentity, runSorn } from './helpers.js';
import { decode } from 'nostr-tools/nip19';

const vectorsDir = process.env.SORN_VECTORS_DIR ?? fileURLToPath(new URL('../../../shared/vectors', import.meta.url));

test('makeAuthTag matches the owner attestation vectors', () => {
  const { cases } = JSON.parse(readFileSync(join(vectorsDir, 'owner-attestations.json'), 'utf8'));
  for (const c of cases.filter((x) => x.verifies_for_agent)) {
    const tag = makeAuthTag(c.owner_secret_key, c.agent_pubkey, c.conditions, new Uint8Array(32));
    assert.deepEqual(tag, c.tag, c.conditions);
  }
  // With fresh randomness the signature differs but still verifies.
  const owner = newIdentity();
  const agent = newIdentity();
  const tag = makeAuthTag(owner.sk, agent.pk, 'kind=9');
  assert.equal(tag[1], owner.pk);
  const digest = sha256(new TextEncoder().encode(`nostr:agent-auth:${agent.pk}:kind=9`));
  assert.ok(schnorr.verify(hexToBytes(tag[3]), digest, hexToBytes(owner.pk)));
  assert.deepEqual(decode(owner.nsec).data, owner.sk);
});

test('cleanEnv drops SORN_* and proxy variables unless given', () => {
  const saved = { ...process.env };
  try {
    Object.assign(process.env, { SORN_RELAY_URL: 'x', HTTPS_PROXY: 'p', no_proxy: 'q', KEEP_ME: '1' });
    const env = cleanEnv({ SORN_TIMEOUT_SECS: 2, KEEP_ME: undefined });
    assert.equal(env.SORN_RELAY_URL, undefined);
    assert.equal(env.HTTPS_PROXY, undefined);
    assert.equal(env.no_proxy, undefined);
    assert.equal(env.KEEP_ME, undefined);
    assert.equal(env.SORN_TIMEOUT_SECS, '2');
    assert.equal(env.PATH, process.env.PATH);
  } finally {
    for (const k of Object.keys(process.env)) if (!(k in saved)) delete process.env[k];
    Object.assign(process.env, saved);
  }
});

test('runSorn returns status, output lines and the error line', async () => {
  const script = `
    let input = '';
    process.stdin.on('data', (c) => input += c).on('end', () => {
      console.log(JSON.stringify({ input, relay: process.env.SORN_RELAY_URL ?? null, arg: process.argv[1] }));
      console.log('plain text');
      console.error('warning: something');
      console.error(JSON.stringify({ error: 'relay_error', message: 'x' }));
      process.exit(2);
    });`;
  const r = await runSorn(['-e', script, 'a1'], { bin: process.execPath, input: 'hi', env: { SORN_RELAY_URL: 'http://r' } });
  assert.equal(r.status, 2);
  assert.equal(r.timedOut, false);
  assert.deepEqual(r.json, [{ input: 'hi', relay: 'http://r', arg: 'a1' }, undefined]);
  assert.deepEqual(r.error, { error: 'relay_error', message: 'x' });

  const slow = await runSorn(['-e', 'setTimeout(() => {}, 10000)'], { bin: process.execPath, timeoutMs: 200 });
  assert.equal(slow.timedOut, true);
  assert.equal(slow.status, null);
});
