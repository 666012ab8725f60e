// The Nostr layer (sorn_nostr) checked against independent implementations: nostr-tools for event ids,
// signatures, NIP-44 and NIP-19, @noble/curves for BIP-340. tests/tools/nostr_check is the bridge: it
// takes a JSON array of requests and answers with a JSON array of results.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import * as nip19 from 'nostr-tools/nip19';
import * as nip44 from 'nostr-tools/nip44';
import { finalizeEvent, generateSecretKey, getEventHash, getPublicKey, verifyEvent } from 'nostr-tools/pure';
import { schnorr } from '@noble/curves/secp256k1.js';
import { bytesToHex, hexToBytes, randomBytes } from '@noble/hashes/utils.js';

const tool = process.env.SORN_NOSTR_CHECK;
const skip = !tool && 'SORN_NOSTR_CHECK not set';
const vectors = process.env.SORN_VECTORS_DIR ?? join(import.meta.dirname ?? '.', '../../../shared/vectors');

function run(requests) {
  const r = spawnSync(tool, [], { input: JSON.stringify(requests), encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.equal(r.status, 0, `nostr_check failed: ${r.stderr}`);
  const out = JSON.parse(r.stdout);
  assert.equal(out.length, requests.length);
  return out;
}

function party() {
  const sk = generateSecretKey();
  return { sk, skHex: bytesToHex(sk), pk: getPublicKey(sk) };
}

// Text that serialisation gets wrong most easily.
const awkward = [
  '',
  'plain',
  'quote " and backslash \\ and slash /',
  'line\nfeed\ttab\rreturn\bback\fform',
  '\u0000nul \u0001 start \u001f unit \u007f delete',
  'caf\u00e9 \u00fc\u00df \u4e2d\u6587 \u0420\u0443\u0441',
  'emoji \u{1f389}\u{1f984} \u{1f44d}\u{1f3fd} zwj \u{1f468}\u200d\u{1f469}\u200d\u{1f467}',
  'separators \u2028 \u2029 and bom \ufeff',
  '<script>&amp;</script> {"json": [1, 2]}',
  'x'.repeat(5000),
];

test('nostr-tools computes our ids and verifies our signatures', { skip }, () => {
  const a = party();
  const requests = [];
  awkward.forEach((content, i) => {
    const tags = [
      ['t', awkward[(i + 1) % awkward.length]],
      ['p', a.pk, 'wss://r.test', awkward[(i + 3) % awkward.length]],
      ['-'],
      [],
    ];
    requests.push({ op: 'sign', secret: a.skHex, created_at: 1700000000 + i, kind: [1, 9, 30023, 40003, 0, 65535][i % 6], tags, content });
  });
  const events = run(requests);
  events.forEach((ev, i) => {
    assert.equal(ev.error, undefined, ev.error);
    assert.deepEqual(Object.keys(ev), ['id', 'pubkey', 'created_at', 'kind', 'tags', 'content', 'sig']);
    assert.equal(ev.pubkey, a.pk);
    assert.equal(ev.content, requests[i].content);
    assert.deepEqual(ev.tags, requests[i].tags);
    assert.equal(getEventHash(ev), ev.id, `id of case ${i}`);
    assert.equal(verifyEvent({ ...ev }), true, `signature of case ${i}`);
  });
  // Fresh auxiliary randomness: the same event signed twice gets two signatures, both valid.
  const [x, y] = run([requests[2], requests[2]]);
  assert.equal(x.id, y.id);
  assert.notEqual(x.sig, y.sig);
});

test('we verify events that nostr-tools signs, and refuse altered ones', { skip }, () => {
  const a = party();
  const signed = awkward.map((content, i) =>
    finalizeEvent({ kind: 1, created_at: 1700000000 + i, tags: [['t', awkward[(i + 2) % awkward.length]]], content }, a.sk));
  const altered = signed.map((ev) => ({ ...ev, content: ev.content + '.' }));
  const plain = (ev) => ({ id: ev.id, pubkey: ev.pubkey, created_at: ev.created_at, kind: ev.kind, tags: ev.tags, content: ev.content, sig: ev.sig });
  const out = run([...signed, ...altered].map((ev) => ({ op: 'verify_event', event: plain(ev) })));
  out.forEach((r, i) => assert.deepEqual(r, { valid: i < signed.length }, `case ${i}`));
});

test('NIP-44: nostr-tools decrypts our payloads and we decrypt its', { skip }, () => {
  const a = party();
  const b = party();
  const texts = awkward.filter((t) => t.length > 0).concat(['\u{1f984}'.repeat(16383), 'z'.repeat(65535), 'a']);
  const ours = run([
    { op: 'conversation_key', secret: a.skHex, pubkey: b.pk },
    ...texts.map((plaintext) => ({ op: 'encrypt', secret: a.skHex, pubkey: b.pk, plaintext })),
  ]);
  const keyBA = nip44.v2.utils.getConversationKey(b.sk, a.pk);
  assert.equal(ours[0].key, bytesToHex(keyBA));
  ours.slice(1).forEach((r, i) => {
    assert.equal(r.error, undefined, r.error);
    assert.equal(nip44.v2.decrypt(r.payload, keyBA), texts[i], `our payload ${i}`);
  });

  const keyAB = nip44.v2.utils.getConversationKey(a.sk, b.pk);
  const theirs = texts.map((t) => nip44.v2.encrypt(t, keyAB));
  const back = run(theirs.map((payload) => ({ op: 'decrypt', secret: b.skHex, pubkey: a.pk, payload })));
  back.forEach((r, i) => assert.deepEqual(r, { plaintext: texts[i] }, `their payload ${i}`));

  // A payload for someone else does not decrypt.
  const c = party();
  const [wrong] = run([{ op: 'decrypt', secret: c.skHex, pubkey: a.pk, payload: theirs[0] }]);
  assert.deepEqual(wrong, { error: 'invalid MAC' });
});

test('NIP-19 strings agree with nostr-tools both ways', { skip }, () => {
  const hex32 = () => bytesToHex(randomBytes(32));
  const cases = [];
  for (let i = 0; i < 8; i++) {
    const relays = ['wss://r.test', 'wss://relay.example.com/path?x=1', 'wss://caf\u00e9.test'].slice(0, i % 4);
    const sk = generateSecretKey();
    cases.push(
      { type: 'npub', hex: hex32(), theirs: (d) => nip19.npubEncode(d.hex) },
      { type: 'nsec', hex: bytesToHex(sk), theirs: (d) => nip19.nsecEncode(hexToBytes(d.hex)) },
      { type: 'note', hex: hex32(), theirs: (d) => nip19.noteEncode(d.hex) },
      { type: 'nprofile', pubkey: hex32(), relays, theirs: (d) => nip19.nprofileEncode({ pubkey: d.pubkey, relays: d.relays }) },
      {
        type: 'nevent', id: hex32(), relays, ...(i % 2 ? { author: hex32(), kind: [0, 1, 30023, 4294967295][i % 4] } : {}),
        theirs: (d) => nip19.neventEncode({ id: d.id, relays: d.relays, author: d.author, kind: d.kind }),
      },
      {
        type: 'naddr', identifier: ['', 'my-note', 'caf\u00e9 "x"', 'd'.repeat(200)][i % 4], pubkey: hex32(), kind: [30023, 30617, 0, 65535][i % 4], relays,
        theirs: (d) => nip19.naddrEncode({ identifier: d.identifier, pubkey: d.pubkey, kind: d.kind, relays: d.relays }),
      },
    );
  }
  const data = (c) => Object.fromEntries(Object.entries(c).filter(([k]) => k !== 'theirs'));
  const encoded = run(cases.map((c) => ({ op: 'nip19_encode', ...data(c) })));
  const theirStrings = cases.map((c) => c.theirs(c));
  encoded.forEach((r, i) => assert.equal(r.bech32, theirStrings[i], `encode ${cases[i].type} case ${i}`));

  // nostr-tools reads ours; we read theirs.
  encoded.forEach((r, i) => {
    const d = nip19.decode(r.bech32);
    assert.equal(d.type, cases[i].type);
  });
  const decoded = run(theirStrings.map((text) => ({ op: 'nip19_decode', text })));
  decoded.forEach((r, i) => {
    const want = data(cases[i]);
    if (want.type === 'nevent' && want.author === undefined) {
      delete want.author;
      delete want.kind;
    }
    assert.deepEqual(r, want, `decode ${cases[i].type} case ${i}`);
  });
});

// BIP-340 over every row of the reference vector file (messages of any length): our signature with the
// row's auxiliary randomness equals the file's and @noble/curves', and our verification result equals the
// file's and @noble/curves'.
test('BIP-340 signing and verification agree with the vector file and @noble/curves on every row', { skip }, () => {
  const rows = readFileSync(join(vectors, 'bip340-test-vectors.csv'), 'utf8').trim().split(/\r?\n/).slice(1)
    .map((l) => l.split(','));
  assert.equal(rows.length, 19);
  const requests = [];
  for (const [, sk, pk, aux, msg, sig] of rows) {
    if (sk) requests.push({ op: 'schnorr_sign', secret: sk, msg, aux });
    requests.push({ op: 'schnorr_verify', pubkey: pk, msg, sig });
  }
  const out = run(requests);
  let k = 0;
  for (const [index, sk, pk, aux, msg, sig, result] of rows) {
    assert.ok(result === 'TRUE' || result === 'FALSE', `result of row ${index}`);
    if (sk) {
      const noble = bytesToHex(schnorr.sign(hexToBytes(msg), hexToBytes(sk), hexToBytes(aux)));
      assert.equal(noble, sig.toLowerCase(), `@noble/curves signature of row ${index}`);
      assert.equal(out[k++].sig, sig.toLowerCase(), `signature of row ${index}`);
    }
    let nobleValid;
    try {
      nobleValid = schnorr.verify(hexToBytes(sig), hexToBytes(msg), hexToBytes(pk));
    } catch {
      nobleValid = false;
    }
    assert.equal(nobleValid, result === 'TRUE', `@noble/curves verification of row ${index}`);
    assert.deepEqual(out[k++], { valid: result === 'TRUE' }, `verification of row ${index}`);
  }
});
