// Memory records, observer payloads and relay authorities made by sorn_core, checked against independent
// computations: nostr-tools (NIP-44, event signatures), @noble/hashes (HMAC-SHA256) and Node's URL.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import * as nip44 from 'nostr-tools/nip44';
import { finalizeEvent, generateSecretKey, getPublicKey, verifyEvent } from 'nostr-tools/pure';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';

const tool = process.env.SORN_CORE_CHECK;
const skip = !tool && 'SORN_CORE_CHECK not set';

function run(args, input = '') {
  const r = spawnSync(tool, args, { input, encoding: 'utf8' });
  assert.equal(r.status, 0, `core_check ${args[0]} failed: ${r.stderr}`);
  return r.stdout.replace(/\n$/, '');
}

function party() {
  const sk = generateSecretKey();
  return { sk, skHex: bytesToHex(sk), pk: getPublicKey(sk) };
}

// The address of a memory: HMAC-SHA256 under the conversation key over the versioned domain, a zero byte
// and the slug.
function dTag(conversationKey, slug) {
  const domain = utf8ToBytes('agent-memory/v1/d-tag');
  const s = utf8ToBytes(slug);
  const msg = new Uint8Array(domain.length + 1 + s.length);
  msg.set(domain, 0);
  msg.set(s, domain.length + 1);
  return bytesToHex(hmac(sha256, conversationKey, msg));
}

const slugs = ['core', 'mem/a', 'mem/notes/today', 'mem/a/b-c_d/9', `mem/${'z'.repeat(64)}`];

test('d tags match an independent HMAC from either side', { skip }, () => {
  const agent = party();
  const owner = party();
  for (const slug of slugs) {
    const expected = dTag(nip44.getConversationKey(agent.sk, owner.pk), slug);
    assert.equal(dTag(nip44.getConversationKey(owner.sk, agent.pk), slug), expected);
    assert.equal(run(['d-tag', agent.skHex, owner.pk, slug]), expected, slug);
    assert.equal(run(['d-tag', owner.skHex, agent.pk, slug]), expected, slug);
  }
});

test('d tags of the shared vectors', { skip }, () => {
  const dir = process.env.SORN_VECTORS_DIR ?? new URL('../../../shared/vectors', import.meta.url).pathname;
  const { cases } = JSON.parse(readFileSync(`${dir}/engram-d-tags.json`, 'utf8'));
  for (const c of cases) {
    assert.equal(run(['d-tag', c.agent_secret_key, c.owner_pubkey, c.slug]), c.d_tag);
  }
});

test('a memory record we build is signed, addressed and decryptable by the owner', { skip }, () => {
  const agent = party();
  const owner = party();
  const records = [
    { slug: 'core', value: 'I review pull requests.\n"Be kind."', json: (v) => ({ slug: 'core', profile: v }) },
    { slug: 'mem/notes/today', value: 'tab\there\u0001 caf\u00e9 \u007f \u{1F600} \\ /', json: (v) => ({ slug: 'mem/notes/today', value: v }) },
    { slug: 'mem/gone', tombstone: true, json: () => ({ slug: 'mem/gone', value: null }) },
  ];
  for (const r of records) {
    const args = ['engram', agent.skHex, owner.pk, r.slug, '1700000123'];
    if (r.tombstone) args.push('--tombstone');
    const ev = JSON.parse(run(args, r.value ?? ''));
    assert.ok(verifyEvent(ev), 'signature');
    assert.equal(ev.kind, 30174);
    assert.equal(ev.pubkey, agent.pk);
    assert.equal(ev.created_at, 1700000123);
    const ck = nip44.getConversationKey(owner.sk, agent.pk);
    assert.deepEqual(ev.tags, [['d', dTag(ck, r.slug)], ['p', owner.pk]]);
    // The body, byte for byte, is what JSON.stringify writes for these keys in this order.
    assert.equal(nip44.decrypt(ev.content, ck), JSON.stringify(r.json(r.value)));
  }
});

test('we read a memory record that nostr-tools built, as agent and as owner', { skip }, () => {
  const agent = party();
  const owner = party();
  const ck = nip44.getConversationKey(agent.sk, owner.pk);
  const body = JSON.stringify({ slug: 'mem/plans', value: 'ship it \u00e9' });
  const ev = finalizeEvent(
    { kind: 30174, created_at: 1700000000, tags: [['d', dTag(ck, 'mem/plans')], ['p', owner.pk]], content: nip44.encrypt(body, ck) },
    agent.sk,
  );
  const input = JSON.stringify(ev);
  assert.equal(run(['read', agent.skHex, owner.pk, agent.pk, owner.pk], input), body);
  assert.equal(run(['read', owner.skHex, agent.pk, agent.pk, owner.pk], input), body);

  // Stored under another memory's address: refused.
  const moved = finalizeEvent({ ...ev, tags: [['d', dTag(ck, 'mem/other')], ['p', owner.pk]] }, agent.sk);
  assert.equal(
    run(['read', owner.skHex, agent.pk, agent.pk, owner.pk], JSON.stringify(moved)),
    'error: invalid envelope: body slug does not re-derive to d tag',
  );
});

test('an observer payload we encrypt is decrypted by the owner with nostr-tools', { skip }, () => {
  const agent = party();
  const owner = party();
  const envelope = JSON.stringify({
    seq: 1, timestamp: '2026-01-01T00:00:00Z', kind: 'agent_create_request', agentIndex: 0,
    channelId: null, sessionId: 's', turnId: 't', payload: { name: 'Reviewer', note: 'caf\u00e9 \u{1F600}' },
  });
  const payload = run(['observer', agent.skHex, owner.pk], envelope);
  assert.equal(nip44.decrypt(payload, nip44.getConversationKey(owner.sk, agent.pk)), envelope);
});

// The host rules applied to what Node's WHATWG URL makes of the text.
function expectedAuthority(text) {
  let host;
  try {
    host = new URL(text).host;
  } catch {
    return '';
  }
  let h = host.trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
  if (h.endsWith(':443')) h = h.slice(0, -4);
  else if (h.endsWith(':80')) h = h.slice(0, -3);
  if (h.endsWith('.')) h = h.slice(0, -1);
  return h;
}

test('relay authorities agree with Node URL', { skip }, () => {
  const urls = [
    'https://relay.example.com', 'wss://Relay.Example.COM/', 'wss://relay.example.com:443', 'ws://relay.example.com:80',
    'ws://relay.example.com:443', 'https://relay.example.com:8443/path?q#f', 'http://[::1]:3000', 'http://[0:0::1]:80',
    'https://[2001:db8::1]:443/', 'https://192.0.2.7:8443', 'https://192.0.2.7:443/x', 'http://0x7f.1:8080/',
    'http://2130706433/', 'wss://relay.example.com./', 'wss://relay.example.com.:7777/', 'https://b\u00fccher.example/',
    'https://%72elay.example/', 'https://user:pw@relay.example:9000', '  https://relay.example  ', 'relay.example',
    'not a url', '', 'https://', 'https://exa mple.com', 'mailto:a@example.com', 'file:///etc/hosts',
    'foo://Host.Example:8443/x', 'https://relay.example:65536', 'https://[::1', 'https://xn--nxasmq6b.example/',
  ];
  const ours = JSON.parse(run(['authority'], JSON.stringify(urls)));
  urls.forEach((u, i) => assert.equal(ours[i], expectedAuthority(u), JSON.stringify(u)));
});
