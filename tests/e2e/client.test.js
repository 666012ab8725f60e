// The relay client against the stand-in relay, through tests/tools/client_driver (one client operation per
// run): the retry loop, submission outcomes, paging, the archive snapshot, uploads, media downloads, TLS
// and proxies. What the client sends is checked by the relay with nostr-tools and again here.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { finalizeEvent, verifyEvent } from 'nostr-tools/pure';
import { unpackEventFromToken, validateEvent as validateNip98 } from 'nostr-tools/nip98';
import {
  bytesToHex, makeAuthTag, makeTestCa, newIdentity, runSorn, sha256Hex, sornEnv, withRelay,
} from './helpers.js';

const DRIVER = process.env.SORN_CLIENT_DRIVER;
const skip = DRIVER ? false : 'SORN_CLIENT_DRIVER is not set';
const drive = (args, env, opts = {}) => runSorn(args, { env, bin: DRIVER, ...opts });

// Scheduling slack for the measured waits (sanitizer builds, a busy machine).
const SLACK_MS = 900;

function tempDir(t) {
  const dir = mkdtempSync(join(tmpdir(), 'sorn-client-e2e-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const gaps = (entries) => entries.slice(1).map((e, i) => e.time - entries[i].time);
const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from('pixels')]);
const ZIP = Buffer.from('PK\x03\x04zipped bytes', 'latin1');

function fakeEvents(n, pubkey, newest = 1_700_000_000) {
  const out = [];
  for (let i = 0; i < n; i++) {
    out.push({
      id: (i + 1).toString(16).padStart(64, '0'),
      pubkey,
      created_at: newest - Math.floor(i / 3), // three events per second: the id breaks the tie
      kind: 1,
      tags: [],
      content: `e${i}`,
      sig: '0'.repeat(128),
    });
  }
  return out;
}

describe('relay client: requests and the retry loop', { skip }, () => {
  test('a query carries NIP-98 authorisation that nostr-tools accepts, and the x-auth-tag header', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const owner = newIdentity();
    const tag = makeAuthTag(owner.sk, me.pk, 'kind=1');
    const ev = relay.sign({ kind: 1, content: 'hello' });
    relay.seed(ev);
    const r = await drive(['query', '[{"kinds":[1]}]'], sornEnv(relay, me, { authTag: tag }));
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout).map((e) => e.id), [ev.id]);

    const [req] = relay.requests('/query');
    assert.ok(req.auth.ok, req.auth.reason);
    assert.equal(req.headers['content-type'], 'application/json');
    assert.equal(req.authTag, JSON.stringify(tag));
    const token = await unpackEventFromToken(req.headers.authorization);
    assert.ok(verifyEvent(token));
    assert.equal(token.pubkey, me.pk);
    assert.ok(await validateNip98(token, req.fullUrl, 'POST', JSON.parse(req.text)));
    assert.deepEqual(token.tags.map((x) => x[0]), ['u', 'method', 'nonce', 'payload']);
    assert.equal(token.tags[3][1], sha256Hex(req.body));
    assert.ok(!token.tags.some((x) => x[0] === 'auth'), 'no attestation inside the NIP-98 event');
  });

  test('a GET with a query string signs the full URL and has three tags', async (t) => {
    const relay = await withRelay(t, { moderation: { reports: [{ id: 'r1', status: 'open' }] } });
    const me = newIdentity();
    const r = await drive(['get', '/moderation/reports?limit=5&status=open'], sornEnv(relay, me));
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), [{ id: 'r1', status: 'open' }]);
    const [req] = relay.requests('/moderation/reports');
    assert.ok(req.auth.ok, req.auth.reason);
    const token = await unpackEventFromToken(req.headers.authorization);
    assert.ok(await validateNip98(token, `${relay.url}/moderation/reports?limit=5&status=open`, 'GET'));
    assert.deepEqual(token.tags.map((x) => x[0]), ['u', 'method', 'nonce']);
    assert.equal(req.authTag, undefined);
  });

  test('503, 503, then 200: three attempts, waits within 0.5 s and 1.5 s, a fresh nonce each', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', [503, 503]);
    const r = await drive(['query', '[{"kinds":[1]}]'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    const reqs = relay.requests('/query');
    assert.equal(reqs.length, 3);
    const [g0, g1] = gaps(reqs);
    assert.ok(g0 <= 500 + SLACK_MS, `first wait ${g0} ms`);
    assert.ok(g1 <= 1500 + SLACK_MS, `second wait ${g1} ms`);
    const nonces = await Promise.all(reqs.map(async (q) => (await unpackEventFromToken(q.headers.authorization)).tags[2][1]));
    assert.equal(new Set(nonces).size, 3);
    assert.deepEqual(relay.unusedSteps(), {});
  });

  test('three 503 replies end with the relay error of the third', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', [503, 503, { status: 503, error: 'still down' }]);
    const r = await drive(['query', '[]'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 2);
    assert.deepEqual(r.error, { error: 'relay_error', message: 'relay error 503: still down', retryable: true });
    assert.equal(relay.requests('/query').length, 3);
  });

  test('429 with a "retry in 1s" hint waits about one second', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', [{ retryIn: 1, field: 'message' }]);
    const r = await drive(['query', '[]'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    const [gap] = gaps(relay.requests('/query'));
    assert.ok(gap >= 950 && gap <= 1000 + SLACK_MS, `waited ${gap} ms`);
  });

  test('500, 401 and 403 fail after one attempt; 403 names a set SORN_AUTH_TAG', async (t) => {
    const cases = [
      { status: 500, exit: 2, category: 'relay_error', env: {} },
      { status: 401, exit: 3, category: 'auth_error', env: {} },
      { status: 403, exit: 3, category: 'auth_error', env: {}, hint: false },
      { status: 403, exit: 3, category: 'auth_error', env: { SORN_AUTH_TAG: '' }, hint: true },
    ];
    for (const c of cases) {
      const relay = await withRelay(t);
      relay.script('/query', [{ status: c.status, error: 'nope' }]);
      const env = sornEnv(relay, newIdentity(), c.env);
      if (c.env.SORN_AUTH_TAG === '') env.SORN_AUTH_TAG = JSON.stringify(['auth', 'a', 'b', 'c']);
      const r = await drive(['query', '[]'], env);
      assert.equal(r.status, c.exit, `${c.status}: ${r.stderr}`);
      assert.equal(r.error.error, c.category);
      assert.equal(r.error.retryable, false);
      assert.equal(relay.requests('/query').length, 1);
      const hint = ' (SORN_AUTH_TAG is set \u2014 it may be stale or revoked; try unsetting it)';
      assert.equal(r.error.message, `relay error ${c.status}: nope${c.hint ? hint : ''}`);
    }
  });

  test('a stalled relay times out each attempt: a retryable network error after three', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', ['stall', 'stall', 'stall']);
    const r = await drive(['query', '[]'], sornEnv(relay, newIdentity(), { SORN_TIMEOUT_SECS: 1 }));
    assert.equal(r.status, 2, r.stderr);
    assert.equal(r.error.error, 'network_error');
    assert.equal(r.error.retryable, true);
    assert.match(r.error.message, /timed out/);
    assert.equal(relay.requests('/query').length, 3);
  });

  test('a password in the relay URL never shows in an error', async (t) => {
    const relay = await withRelay(t);
    await relay.stop();
    const env = { ...sornEnv(relay, newIdentity()), SORN_RELAY_URL: `http://user:s3cret@127.0.0.1:${relay.port}` };
    const r = await drive(['query', '[]'], env);
    assert.equal(r.status, 2);
    assert.equal(r.error.error, 'network_error');
    assert.ok(!r.stderr.includes('s3cret'), r.stderr);
  });

  test('the largest timeout values are accepted', async (t) => {
    const relay = await withRelay(t);
    const env = sornEnv(relay, newIdentity(), { SORN_TIMEOUT_SECS: '18446744073709551615', SORN_CONNECT_TIMEOUT_SECS: '+9999999999999' });
    const r = await drive(['query', '[]'], env);
    assert.equal(r.status, 0, r.stderr);
  });

  test('a connection closed mid-body and a non-JSON success are handled', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', ['mid-body']);
    const r = await drive(['query', '[]'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    assert.equal(relay.requests('/query').length, 2);
    relay.script('/query', ['non-json']);
    const p = await drive(['pages', '{"kinds":[1]}'], sornEnv(relay, newIdentity()));
    assert.equal(p.status, 4);
    assert.match(p.error.message, /^failed to parse query response: /);
  });

  test('the information document goes out without authorisation and is not retried', async (t) => {
    const relay = await withRelay(t);
    const r = await drive(['info'], sornEnv(relay, newIdentity(), { SORN_AUTH_TAG: '["auth","a","b","c"]' }));
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout).self, relay.pubkey);
    const [req] = relay.requests('/');
    assert.equal(req.headers.accept, 'application/nostr+json');
    assert.equal(req.headers.authorization, undefined);
    assert.equal(req.authTag, undefined);
    relay.script('/', [503]);
    const f = await drive(['info'], sornEnv(relay, newIdentity()));
    assert.equal(f.status, 2);
    assert.equal(relay.requests('/').length, 2);
  });

  test('a 302 is never followed', async (t) => {
    const relay = await withRelay(t);
    relay.script('/query', [{ redirect: `${relay.url}/elsewhere`, status: 302 }]);
    const r = await drive(['query', '[]'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 2);
    assert.equal(r.error.message, 'relay error 302: moved');
    assert.equal(relay.log.length, 1);
  });
});

describe('relay client: event submission outcomes', { skip }, () => {
  const submit = (relay, id, event, env = {}) =>
    drive(['submit', JSON.stringify(event)], sornEnv(relay, id, env));

  test('an accepted event is stored, signed with the attestation appended', async (t) => {
    const relay = await withRelay(t);
    const me = newIdentity();
    const tag = makeAuthTag(newIdentity().sk, me.pk);
    const r = await submit(relay, me, { kind: 1, tags: [['t', 'x']], content: 'hi' }, { SORN_AUTH_TAG: JSON.stringify(tag) });
    assert.equal(r.status, 0, r.stderr);
    const out = JSON.parse(r.stdout);
    assert.equal(JSON.parse(out.body).accepted, true);
    assert.equal(out.own_duplicate, false);
    const [stored] = relay.events();
    assert.ok(verifyEvent(stored));
    assert.deepEqual(stored.tags, [['t', 'x'], tag]);
    const [req] = relay.requests('/events');
    assert.ok(req.auth.ok, req.auth.reason);
  });

  test('a duplicate after a lost reply is our own event: success', async (t) => {
    const relay = await withRelay(t);
    // The first attempt is stored, then the reply never comes.
    relay.script('/events', [{ stall: true, process: true }]);
    const r = await submit(relay, newIdentity(), { kind: 1, content: 'once' }, { SORN_TIMEOUT_SECS: 1 });
    assert.equal(r.status, 0, r.stderr);
    const out = JSON.parse(r.stdout);
    assert.equal(out.earlier_attempt_ambiguous, true);
    assert.equal(out.own_duplicate, true);
    assert.match(JSON.parse(out.body).message, /^duplicate:/);
    assert.equal(relay.events().length, 1);
  });

  test('three timeouts end as delivery unknown', async (t) => {
    const relay = await withRelay(t);
    relay.script('/events', ['stall', 'stall', 'stall']);
    const r = await submit(relay, newIdentity(), { kind: 9, content: 'x' }, { SORN_TIMEOUT_SECS: 1 });
    assert.equal(r.status, 2);
    assert.equal(r.error.error, 'delivery_unknown');
    assert.equal(r.error.retryable, false);
    assert.match(r.error.message, /^delivery unknown: stored event \(kind 9\) outcome unknown after all attempts: network error: /);
  });

  test('an ambiguous attempt followed by connect failures is delivery unknown', async (t) => {
    const relay = await withRelay(t);
    relay.script('/events', [{ stall: true, process: true }]);
    const run = submit(relay, newIdentity(), { kind: 1, content: 'x' });
    // Once the first attempt has arrived, the relay goes away: later attempts cannot connect.
    while (relay.requests('/events').length === 0) await new Promise((res) => setTimeout(res, 10));
    await relay.stop();
    const r = await run;
    assert.equal(r.status, 2, r.stderr);
    assert.equal(r.error.error, 'delivery_unknown');
    assert.match(r.error.message, /^delivery unknown: stored event \(kind 1\) outcome unknown after all attempts: /);
  });

  test('three 429 replies stay a retryable relay error', async (t) => {
    const relay = await withRelay(t);
    relay.script('/events', [{ retryIn: 0 }, { retryIn: 0 }, { retryIn: 0 }]);
    const r = await submit(relay, newIdentity(), { kind: 1, content: 'x' });
    assert.equal(r.status, 2);
    assert.equal(r.error.error, 'relay_error');
    assert.equal(r.error.retryable, true);
    assert.equal(relay.requests('/events').length, 3);
    assert.equal(relay.events().length, 0);
  });

  test('a refusal comes back as the reply text', async (t) => {
    const relay = await withRelay(t);
    relay.script('/events', [{ accepted: false, message: 'blocked: not a member' }]);
    const r = await submit(relay, newIdentity(), { kind: 1, content: 'x' });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(JSON.parse(r.stdout).body).accepted, false);
  });

  test('moderation commands take the stricter path', async (t) => {
    const target = newIdentity().pk;
    const cases = [
      { name: 'timeout', steps: ['stall'], exit: 2, attempts: 1,
        message: /^delivery unknown: moderation command \(kind 9040\) outcome unknown: .*timed out/ },
      { name: '503', steps: [503], exit: 2, attempts: 1,
        message: /^delivery unknown: moderation command \(kind 9040\) outcome unknown: HTTP 503$/ },
      { name: '429 without the rate-limiter prefix', steps: [{ retryIn: 1 }], exit: 2, attempts: 1,
        message: /^delivery unknown: moderation command \(kind 9040\) outcome unknown: HTTP 429$/ },
      { name: 'rate-limited then accepted', steps: [{ status: 429, message: 'rate-limited: retry in 1s' }], exit: 0,
        attempts: 2 },
      { name: 'rate-limited three times', steps: [{ status: 429, message: 'rate-limited: slow' },
        { status: 429, message: 'rate-limited: slow' }, { status: 429, message: 'rate-limited: slow' }], exit: 2,
        attempts: 3, message: /^relay error 429: \{"message":"rate-limited: slow"\}$/ },
      { name: 'body lost', steps: ['mid-body'], exit: 2, attempts: 1,
        message: /^delivery unknown: moderation command \(kind 9040\) outcome unknown: response body lost: / },
    ];
    for (const c of cases) {
      const relay = await withRelay(t);
      relay.script('/events', c.steps);
      const r = await submit(relay, newIdentity(), { kind: 9040, tags: [['p', target]], content: '' }, { SORN_TIMEOUT_SECS: 1 });
      assert.equal(r.status, c.exit, `${c.name}: ${r.stderr}`);
      assert.equal(relay.requests('/events').length, c.attempts, c.name);
      if (c.message) assert.match(r.error.message, c.message, c.name);
      if (c.name === 'rate-limited then accepted') {
        const [g] = gaps(relay.requests('/events'));
        assert.ok(g >= 950 && g <= 1000 + SLACK_MS, `waited ${g} ms`);
      }
    }
  });
});

describe('relay client: paging', { skip }, () => {
  test('full pages then a short one, with the cursor moving back', async (t) => {
    const relay = await withRelay(t);
    const author = newIdentity().pk;
    const events = fakeEvents(1200, author);
    relay.seed(events);
    const r = await drive(['pages', JSON.stringify({ kinds: [1], authors: [author] })], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    const got = JSON.parse(r.stdout);
    assert.equal(got.length, 1200);
    assert.equal(new Set(got.map((e) => e.id)).size, 1200);
    const reqs = relay.requests('/query');
    assert.equal(reqs.length, 3);
    assert.deepEqual(reqs.map((q) => q.json[0].limit), [500, 500, 500]);
    assert.equal(reqs[0].json[0].until, undefined);
    assert.equal(reqs[1].json[0].until, got[499].created_at);
    assert.equal(reqs[1].json[0].before_id, got[499].id);
    assert.deepEqual(reqs[2].json[0].authors, [author]);
  });

  test('a maximum asks for the remainder only', async (t) => {
    const relay = await withRelay(t);
    relay.seed(fakeEvents(1200, newIdentity().pk));
    const r = await drive(['pages', '{"kinds":[1]}', '700'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout).length, 700);
    assert.deepEqual(relay.requests('/query').map((q) => q.json[0].limit), [500, 200]);
  });

  test('a relay that ignores the cursor does not make paging loop', async (t) => {
    const relay = await withRelay(t);
    const page = fakeEvents(500, newIdentity().pk);
    relay.script('/query', [{ status: 200, json: page }, { status: 200, json: page }, { status: 200, json: page }]);
    const r = await drive(['pages', '{"kinds":[1]}'], sornEnv(relay, newIdentity()), { timeoutMs: 30_000 });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(relay.requests('/query').length, 2);
  });
});

describe('relay client: archive snapshot', { skip }, () => {
  test('the snapshot signed by the relay lists the archived keys', async (t) => {
    const relay = await withRelay(t);
    const a = newIdentity().pk;
    const b = newIdentity().pk;
    relay.setArchived([a, b], { extraTags: [['p', 'short']] });
    const r = await drive(['snapshot'], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), [a, b]);
    const [q] = relay.requests('/query');
    assert.deepEqual(q.json, [{ authors: [relay.pubkey], kinds: [13535], limit: 1 }]);
  });

  test('no snapshot is an empty list; each broken snapshot is refused', async (t) => {
    const empty = await withRelay(t);
    const r = await drive(['snapshot'], sornEnv(empty, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), []);

    const cases = [
      { setup: (relay) => relay.setArchived([], { extraTags: [['-']] }), message: "archived-identities event must have exactly one NIP-70 '-' tag, found 2" },
      { setup: (relay) => relay.setArchived([], { extraTags: [['-', 'x']] }), message: "archived-identities event has a malformed NIP-70 '-' tag (expected arity 1)" },
      { setup: (relay) => { relay.setArchived([]); relay.setInfo({ self: 'nothex' }); }, message: "relay 'self' field is not a valid 64-hex pubkey: nothex" },
      { setup: (relay) => relay.setInfo({ name: 'x' }), message: "relay info document missing 'self' field" },
      { setup: (relay) => relay.setInfo('<html>'), message: /^relay info document is not valid JSON: / },
      {
        setup: (relay) => {
          const ev = relay.setArchived([newIdentity().pk]);
          relay.seed({ ...ev, content: 'tampered' });
        },
        message: 'archived-identities event failed cryptographic verification: Invalid event ID',
      },
      {
        setup: (relay) => {
          const other = newIdentity();
          relay.seed(finalizeEvent({ kind: 13535, created_at: Math.floor(Date.now() / 1000), tags: [['-']], content: '' }, other.sk));
          relay.setInfo({ self: other.pk });
        },
        message: null,
      },
      {
        // The document is read as JSON.parse reads it: an unpaired surrogate, a number beyond a double and a
        // repeated key (the last counts) spoil nothing.
        setup: (relay) => {
          const other = newIdentity();
          relay.seed(finalizeEvent({ kind: 13535, created_at: Math.floor(Date.now() / 1000), tags: [['-']], content: '' }, other.sk));
          relay.setInfo(`{"name":"relay \\ud83d","self":"nothex","limits":1e400,"self":"${other.pk}"}`);
        },
        message: null,
      },
    ];
    for (const c of cases) {
      const relay = await withRelay(t);
      c.setup(relay);
      const res = await drive(['snapshot'], sornEnv(relay, newIdentity()));
      if (c.message === null) {
        // Signed by the key the document names: trusted.
        assert.equal(res.status, 0, res.stderr);
        continue;
      }
      assert.equal(res.status, 4, res.stderr);
      assert.equal(res.error.error, 'error');
      if (typeof c.message === 'string') assert.equal(res.error.message, c.message);
      else assert.match(res.error.message, c.message);
    }
  });

  test('a snapshot from another key than the relay names is an error, never an empty list', async (t) => {
    // The query asks for the relay's own key; a relay that answers with another author's event has no
    // proven snapshot, and only the first element is examined.
    const relay = await withRelay(t);
    const other = newIdentity();
    const forged = finalizeEvent({ kind: 13535, created_at: Math.floor(Date.now() / 1000), tags: [['-'], ['p', other.pk]], content: '' }, other.sk);
    const author = `archived-identities event author ${other.pk} does not match relay self ${relay.pubkey}`;
    const real = relay.setArchived([newIdentity().pk]);
    relay.script('/query', [{status: 200, json: [forged]}, {status: 200, json: [forged, real]}]);
    for (let i = 0; i < 2; i++) {
      const r = await drive(['snapshot'], sornEnv(relay, newIdentity()));
      assert.equal(r.status, 4, r.stderr);
      assert.equal(r.stdout, '');
      assert.equal(r.error.message, author);
    }
    const r3 = await drive(['snapshot'], sornEnv(relay, newIdentity()));
    assert.equal(r3.status, 0, r3.stderr);
    assert.deepEqual(JSON.parse(r3.stdout), [real.tags.find((t) => t[0] === 'p')[1]]);
  });

});

describe('relay client: uploads', { skip }, () => {
  function decodeBlossom(header) {
    assert.match(header, /^Nostr [A-Za-z0-9_-]+$/, 'URL-safe base64 without padding');
    return JSON.parse(Buffer.from(header.slice(6), 'base64url').toString('utf8'));
  }

  test('an image goes to /upload as media with a Blossom authorisation', async (t) => {
    const relay = await withRelay(t);
    const dir = tempDir(t);
    const file = join(dir, 'pic.png');
    writeFileSync(file, PNG);
    const r = await drive(['upload', file], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    const d = JSON.parse(r.stdout);
    assert.deepEqual(Object.keys(d), ['url', 'sha256', 'size', 'type', 'uploaded']);
    assert.equal(d.sha256, sha256Hex(PNG));
    assert.equal(d.type, 'image/png');
    const [req] = relay.requests('/upload');
    assert.ok(req.auth.ok, req.auth.reason);
    assert.equal(req.headers['x-sorn-upload-intent'], 'media');
    assert.equal(req.headers['x-sha-256'], sha256Hex(PNG));
    const ev = decodeBlossom(req.headers.authorization);
    assert.ok(verifyEvent(ev));
    assert.equal(ev.kind, 24242);
    assert.equal(ev.content, 'Upload file');
    assert.deepEqual(ev.tags.map((x) => x[0]), ['t', 'x', 'expiration', 'server']);
    assert.equal(Number(ev.tags[2][1]) - ev.created_at, 600);
    assert.equal(ev.tags[3][1], `127.0.0.1:${relay.port}`);
  });

  test('an attachment names its file; 404 and 405 fall back to /media/upload; 403 does not', async (t) => {
    for (const first of [404, 405, 403]) {
      const relay = await withRelay(t);
      relay.script('/upload', [first]);
      const dir = tempDir(t);
      const file = join(dir, 'notes.zip');
      writeFileSync(file, ZIP);
      const r = await drive(['upload', file], sornEnv(relay, newIdentity()));
      if (first === 403) {
        assert.equal(r.status, 3);
        assert.equal(relay.requests('/media/upload').length, 0);
        continue;
      }
      assert.equal(r.status, 0, r.stderr);
      const d = JSON.parse(r.stdout);
      assert.equal(d.disposition, 'attachment');
      assert.equal(d.filename, 'notes.zip');
      const [req] = relay.requests('/media/upload');
      assert.ok(req.auth.ok, req.auth.reason);
      assert.equal(req.headers['content-type'], 'application/octet-stream');
      assert.equal(req.headers['x-sorn-upload-intent'], 'attachment');
      const ev = decodeBlossom(req.headers.authorization);
      assert.equal(Number(ev.tags[2][1]) - ev.created_at, 3600);
    }
  });

  test('a file over its class limit is refused before any request', async (t) => {
    const relay = await withRelay(t);
    const dir = tempDir(t);
    const file = join(dir, 'big.png');
    writeFileSync(file, Buffer.concat([PNG, Buffer.alloc(52428801 - PNG.length)]));
    const r = await drive(['upload', file], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 1);
    assert.equal(r.error.message, 'file too large: 52428801 bytes (max 52428800)');
    assert.equal(relay.log.length, 0);
    const missing = await drive(['upload', join(dir, 'nope')], sornEnv(relay, newIdentity()));
    assert.equal(missing.status, 4);
    assert.match(missing.error.message, /^cannot access .*nope: /);
    const folder = await drive(['upload', dir], sornEnv(relay, newIdentity()));
    assert.equal(folder.status, 1);
    assert.equal(folder.error.message, `${dir} is not a file`);
  });
});

describe('relay client: media downloads', { skip }, () => {
  test('a hash on the relay is fetched with a Blossom get and written to stdout or a file', async (t) => {
    const relay = await withRelay(t);
    const data = Buffer.from([0, 1, 2, 255, 10, 13]);
    const hash = relay.seedBlob(data);
    const r = await drive(['media', hash], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(r.stdoutBuf, data);
    const [req] = relay.requests(`/media/${hash}`);
    assert.ok(req.auth.ok, req.auth.reason);
    const ev = JSON.parse(Buffer.from(req.headers.authorization.slice(6), 'base64url').toString('utf8'));
    assert.ok(verifyEvent(ev));
    assert.equal(ev.content, 'Get media');
    assert.deepEqual(ev.tags.map((x) => x[0]), ['t', 'expiration', 'server']);

    const dir = tempDir(t);
    const out = join(dir, 'out.bin');
    const f = await drive(['media', `${relay.url}/media/${hash}?x=1`, out], sornEnv(relay, newIdentity()));
    assert.equal(f.status, 0, f.stderr);
    assert.equal(f.stdout, '');
    assert.deepEqual(readFileSync(out), data);
    const dash = await drive(['media', `/media/${hash}`, '-'], sornEnv(relay, newIdentity()));
    assert.deepEqual(dash.stdoutBuf, data);
  });

  test('404 and 302 end after one attempt; other origins are refused unsigned', async (t) => {
    const relay = await withRelay(t);
    const hash = 'a'.repeat(64);
    const r = await drive(['media', hash], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 2);
    assert.equal(r.error.message, 'relay error 404: {"error":"blob not found"}');
    relay.script('/media/*', [{ redirect: 'http://elsewhere.example/x', status: 302 }]);
    const m = await drive(['media', hash], sornEnv(relay, newIdentity()));
    assert.equal(m.status, 2);
    assert.equal(m.error.message, 'relay error 302: moved');
    assert.equal(relay.log.length, 2);
    const other = await drive(['media', `http://127.0.0.1:${relay.port + 1}/media/${hash}`], sornEnv(relay, newIdentity()));
    assert.equal(other.status, 1);
    assert.equal(other.error.message, 'refusing to sign media GET for a non-relay origin');
    assert.equal(relay.log.length, 2);
  });

  test('a failed download never leaves a partial or truncated file', async (t) => {
    const relay = await withRelay(t);
    const hash = relay.seedBlob(Buffer.alloc(4096, 7));
    relay.script('/media/*', ['mid-body', 'mid-body', 'mid-body']);
    const dir = tempDir(t);
    const out = join(dir, 'keep.bin');
    writeFileSync(out, 'original');
    const r = await drive(['media', hash, out], sornEnv(relay, newIdentity()));
    assert.equal(r.status, 2);
    assert.equal(relay.requests(`/media/${hash}`).length, 3);
    assert.equal(readFileSync(out, 'utf8'), 'original');
    assert.deepEqual(readdirSync(dir), ['keep.bin']);
  });
});

describe('relay client: TLS and proxies', { skip }, () => {
  test('TLS is verified against the trust store and the host name', async (t) => {
    const ca = makeTestCa({ names: ['localhost'], ips: ['127.0.0.1'] });
    t.after(() => ca.cleanup());
    const relay = await withRelay(t, { tls: { key: ca.key, cert: ca.cert } });
    const me = newIdentity();
    const trusted = await drive(['query', '[]'], sornEnv(relay, me, { SSL_CERT_FILE: ca.caCertPath }));
    assert.equal(trusted.status, 0, trusted.stderr);
    const byName = await drive(['query', '[]'], { ...sornEnv(relay, me), SORN_RELAY_URL: `https://localhost:${relay.port}`, SSL_CERT_FILE: ca.caCertPath });
    assert.equal(byName.status, 0, byName.stderr);
    const untrusted = await drive(['query', '[]'], sornEnv(relay, me, { SSL_CERT_FILE: '/dev/null', SSL_CERT_DIR: '/nonexistent' }));
    assert.equal(untrusted.status, 2);
    assert.equal(untrusted.error.error, 'network_error');
    assert.match(untrusted.error.message, /certificate verify failed/);
    assert.equal(relay.log.length, 2);
  });

  test('a certificate for another name is refused', async (t) => {
    const ca = makeTestCa({ names: ['other.example'], ips: [] });
    t.after(() => ca.cleanup());
    const relay = await withRelay(t, { tls: { key: ca.key, cert: ca.cert } });
    const r = await drive(['query', '[]'], sornEnv(relay, newIdentity(), { SSL_CERT_FILE: ca.caCertPath }));
    assert.equal(r.status, 2);
    assert.match(r.error.message, /certificate verify failed/);
    assert.equal(relay.log.length, 0);
  });

  // A forward proxy: absolute-form requests for http, CONNECT tunnels for https.
  async function startProxy(t) {
    const seen = { requests: [], connects: [], connections: 0 };
    const server = http.createServer((req, res) => {
      seen.requests.push({ method: req.method, url: req.url, headers: req.headers });
      const target = new URL(req.url);
      const up = http.request({ host: target.hostname, port: target.port, method: req.method, path: target.pathname + target.search, headers: req.headers }, (ur) => {
        res.writeHead(ur.statusCode, ur.headers);
        ur.pipe(res);
      });
      up.on('error', () => res.destroy());
      req.pipe(up);
    });
    server.on('connection', () => { seen.connections++; });
    server.on('connect', (req, socket, head) => {
      seen.connects.push({ url: req.url, headers: req.headers });
      const [host, port] = req.url.split(':');
      const up = net.connect(Number(port), host, () => {
        socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
        up.write(head);
        up.pipe(socket);
        socket.pipe(up);
      });
      up.on('error', () => socket.destroy());
      socket.on('error', () => up.destroy());
    });
    await new Promise((res) => server.listen(0, '127.0.0.1', res));
    t.after(() => new Promise((res) => { server.closeAllConnections?.(); server.close(res); }));
    return { url: `http://127.0.0.1:${server.address().port}`, seen };
  }

  test('an http relay through HTTP_PROXY: absolute-form requests over one kept-alive connection', async (t) => {
    const relay = await withRelay(t);
    relay.seed(fakeEvents(1100, newIdentity().pk));
    const proxy = await startProxy(t);
    const r = await drive(['pages', '{"kinds":[1]}'], sornEnv(relay, newIdentity(), { HTTP_PROXY: proxy.url }));
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout).length, 1100);
    assert.equal(proxy.seen.requests.length, 3);
    assert.ok(proxy.seen.requests.every((q) => q.url === `${relay.url}/query`));
    assert.equal(proxy.seen.connections, 1);
    for (const q of relay.requests('/query')) assert.ok(q.auth.ok, q.auth.reason);
  });

  test('a kept-alive connection the server closed is replaced by a fresh one', async (t) => {
    // Full pages with keep-alive, then the server hangs up after each reply.
    const page = fakeEvents(500, newIdentity().pk);
    const seen = { requests: 0, connections: 0 };
    const server = http.createServer((req, res) => {
      req.resume();
      req.on('end', () => {
        seen.requests++;
        const body = JSON.stringify(seen.requests === 1 ? page : []);
        res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
        res.end(body, () => req.socket.destroy());
      });
    });
    server.on('connection', () => { seen.connections++; });
    await new Promise((res) => server.listen(0, '127.0.0.1', res));
    t.after(() => new Promise((res) => { server.closeAllConnections?.(); server.close(res); }));
    const me = newIdentity();
    const r = await drive(['pages', '{"kinds":[1]}'], { SORN_RELAY_URL: `http://127.0.0.1:${server.address().port}`, SORN_PRIVATE_KEY: me.skHex });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(JSON.parse(r.stdout).length, 500);
    assert.equal(seen.requests, 2);
    assert.equal(seen.connections, 2);
  });

  test('an https relay through HTTPS_PROXY uses a CONNECT tunnel; NO_PROXY bypasses it', async (t) => {
    const ca = makeTestCa();
    t.after(() => ca.cleanup());
    const relay = await withRelay(t, { tls: { key: ca.key, cert: ca.cert } });
    const proxy = await startProxy(t);
    const env = sornEnv(relay, newIdentity(), { SSL_CERT_FILE: ca.caCertPath, https_proxy: proxy.url });
    const r = await drive(['query', '[]'], env);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(proxy.seen.connects.map((c) => c.url), [`127.0.0.1:${relay.port}`]);
    const bypass = await drive(['query', '[]'], { ...env, NO_PROXY: '127.0.0.1' });
    assert.equal(bypass.status, 0, bypass.stderr);
    assert.equal(proxy.seen.connects.length, 1);
    assert.equal(relay.requests('/query').length, 2);
  });
});
