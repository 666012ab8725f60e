// Checks of the stand-in relay itself, driven with nostr-tools events and a
// plain HTTP/WebSocket client, so the harness is trusted before sorn uses it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import https from 'node:https';
import { once } from 'node:events';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { finalizeEvent, generateSecretKey, getPublicKey, verifyEvent } from 'nostr-tools/pure';
import { startRelay, sha256Hex } from './server.js';
import { makeTestCa } from './tls.js';

const now = () => Math.floor(Date.now() / 1000);
const byId = (...events) => events.sort((x, y) => (x.id < y.id ? -1 : 1));

function nip98(sk, method, url, body, edit = (t) => t) {
  const tags = [['u', url], ['method', method], ['nonce', crypto.randomUUID()]];
  if (body !== undefined) tags.push(['payload', sha256Hex(body)]);
  const ev = finalizeEvent(edit({ kind: 27235, created_at: now(), tags, content: '' }), sk);
  return `Nostr ${Buffer.from(JSON.stringify(ev)).toString('base64')}`;
}

function blossom(sk, action, { hash, server, expiration = now() + 600, edit = (t) => t } = {}) {
  const tags = [['t', action]];
  if (hash !== undefined) tags.push(['x', hash]);
  tags.push(['expiration', String(expiration)]);
  if (server !== undefined) tags.push(['server', server]);
  const ev = finalizeEvent(edit({ kind: 24242, created_at: now(), tags, content: action === 'get' ? 'Get media' : 'Upload file' }), sk);
  return `Nostr ${Buffer.from(JSON.stringify(ev)).toString('base64url')}`;
}

// One raw HTTP exchange (no redirects followed, no retries).
function request(url, { method = 'GET', headers = {}, body, ca, timeoutMs = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const lib = url.startsWith('https:') ? https : http;
    const req = lib.request(url, { method, headers, ca, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buf = Buffer.concat(chunks);
        const text = buf.toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch { json = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, buf, text, json });
      });
      res.on('error', reject);
      res.on('aborted', () => reject(new Error('aborted')));
    });
    req.setTimeout(timeoutMs, () => req.destroy(new Error('timeout')));
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

async function authed(relay, sk, method, path, body) {
  const url = relay.url + path;
  const headers = { authorization: nip98(sk, method, url, body), 'content-type': 'application/json' };
  return request(url, { method, headers, body });
}

const postQuery = (relay, sk, filters) => authed(relay, sk, 'POST', '/query', JSON.stringify(filters));
const postEvent = (relay, sk, ev) => authed(relay, sk, 'POST', '/events', JSON.stringify(ev));

async function newRelay(t, options) {
  const relay = await startRelay(options);
  t.after(() => relay.stop());
  return relay;
}

test('information document names the relay key', async (t) => {
  const relay = await newRelay(t);
  const r = await request(`${relay.url}/`, { headers: { accept: 'application/nostr+json' } });
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'application/nostr+json');
  assert.equal(r.json.self, relay.pubkey);
  assert.equal(relay.pubkey, getPublicKey(relay.secretKey));
  relay.setInfo('{"self":5}');
  assert.equal((await request(`${relay.url}/`, { headers: { accept: 'application/nostr+json' } })).text, '{"self":5}');
  relay.script('/', 404);
  assert.equal((await request(`${relay.url}/`, { headers: { accept: 'application/nostr+json' } })).status, 404);
});

test('queries: filters, several filters, limit, until and before_id paging, newest first', async (t) => {
  const relay = await newRelay(t);
  const a = generateSecretKey();
  const b = generateSecretKey();
  const base = now() - 1000;
  const mk = (sk, kind, dt, tags = []) => finalizeEvent({ kind, created_at: base + dt, tags, content: `${kind}/${dt}` }, sk);
  const evs = [
    mk(a, 1, 1), mk(a, 1, 2, [['t', 'x']]), mk(b, 1, 3, [['t', 'y']]), mk(b, 7, 4),
    mk(a, 9, 5, [['h', 'room']]), mk(b, 9, 5, [['h', 'room']]), mk(a, 9, 5, [['h', 'room'], ['x', '1']]),
  ];
  relay.seed(evs);
  const ids = (arr) => arr.map((e) => e.id);
  const byTime = [...evs].sort((x, y) => y.created_at - x.created_at || (x.id < y.id ? 1 : -1));
  const cases = [
    { filters: [{}], want: byTime },
    { filters: [{ kinds: [1] }], want: byTime.filter((e) => e.kind === 1) },
    { filters: [{ authors: [getPublicKey(b)] }], want: byTime.filter((e) => e.pubkey === getPublicKey(b)) },
    { filters: [{ '#t': ['x', 'y'] }], want: [evs[2], evs[1]] },
    { filters: [{ kinds: [7] }, { '#t': ['x'] }], want: [evs[3], evs[1]] },
    { filters: [{ kinds: [1], limit: 2 }], want: [evs[2], evs[1]] },
    { filters: [{ until: base + 2 }], want: [evs[1], evs[0]] },
    { filters: [{ ids: [evs[0].id] }], want: [evs[0]] },
    { filters: [{ kinds: [9], limit: 0 }], want: [] },
  ];
  const sk = generateSecretKey();
  for (const c of cases) {
    const r = await postQuery(relay, sk, c.filters);
    assert.equal(r.status, 200, JSON.stringify(c.filters));
    assert.deepEqual(ids(r.json), ids(c.want), JSON.stringify(c.filters));
  }
  // Paging with the cursor of the last event walks every event once, also
  // across the three events that share one creation time.
  const seen = [];
  const filter = { limit: 2 };
  for (let page = 0; page < 10; page++) {
    const r = await postQuery(relay, sk, [filter]);
    seen.push(...r.json);
    if (r.json.length < 2) break;
    const last = r.json.at(-1);
    filter.until = last.created_at;
    filter.before_id = last.id;
  }
  assert.deepEqual(ids(seen), ids(byTime));
  for (const bad of ['{}', 'nope', '[{"kinds":"1"}]', '[5]']) {
    const r = await authed(relay, sk, 'POST', '/query', bad);
    assert.equal(r.status, 400, bad);
    assert.match(r.json.error, /^invalid: /);
  }
});

test('event submission follows the storage rules of each kind', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const other = generateSecretKey();
  const t0 = now() - 100;
  const ev = (kind, dt, tags = [], key = sk) => finalizeEvent({ kind, created_at: t0 + dt, tags, content: '' }, key);
  const has = (e) => relay.events().some((x) => x.id === e.id);

  const note = ev(1, 0);
  assert.deepEqual((await postEvent(relay, sk, note)).json, { event_id: note.id, accepted: true, message: '' });
  assert.deepEqual((await postEvent(relay, sk, note)).json,
    { event_id: note.id, accepted: true, message: 'duplicate: already have this event' });

  const eph = ev(20001, 0);
  assert.equal((await postEvent(relay, sk, eph)).json.accepted, true);
  assert.equal(has(eph), false);

  // Deletions: by id and by address, only for the author's own events.
  const mine = ev(1, 3);
  const theirs = ev(1, 3, [], other);
  const article = ev(30023, 5, [['d', 'gone']]);
  for (const e of [mine, theirs, article]) await postEvent(relay, sk, e);
  const del = ev(5, 10, [['e', mine.id], ['e', theirs.id], ['a', `30023:${getPublicKey(sk)}:gone`]]);
  assert.equal((await postEvent(relay, sk, del)).json.accepted, true);
  assert.equal(has(mine), false);
  assert.equal(has(article), false);
  assert.equal(has(theirs), true);
  assert.equal(has(del), true);
  assert.equal((await postEvent(relay, sk, mine)).json.accepted, false);

  // Bad events are refused with accepted false; a body that is no event is a 400.
  const forged = { ...ev(1, 7), content: 'changed' };
  const r = await postEvent(relay, sk, forged);
  assert.deepEqual(r.json, { event_id: forged.id, accepted: false, message: 'invalid: bad event id or signature' });
  assert.equal((await authed(relay, sk, 'POST', '/events', '[1]')).status, 400);

  // A protected event is taken only from its author.
  const prot = ev(1, 8, [['-']], other);
  assert.equal((await postEvent(relay, sk, prot)).json.accepted, false);
  assert.equal((await postEvent(relay, other, prot)).json.accepted, true);
});

test('replacement: one version per address is kept, the newest, at equal times the lowest id', async (t) => {
  const t0 = now() - 100;
  // Each case has its own keys; a and b are two authors. kept: indices of the versions left; lost:
  // indices answered as duplicates and never stored.
  const cases = [
    { name: 'replaceable: newer wins', events: (ev) => [ev(0, 1), ev(0, 2)], kept: [1] },
    { name: 'replaceable: older loses', events: (ev) => [ev(10002, 5), ev(10002, 4)], kept: [0], lost: [1] },
    { name: 'replaceable: a third version replaces the winner', events: (ev) => [ev(3, 1), ev(3, 3), ev(3, 2), ev(3, 4)], kept: [3], lost: [2] },
    { name: 'replaceable: the range edges 10000 and 19999', events: (ev) => [ev(10000, 1), ev(10000, 2), ev(19999, 2), ev(19999, 1)], kept: [1, 2], lost: [3] },
    { name: 'equal time: the lower id wins when it comes second', events: (ev) => byId(ev(0, 0, [], 'a', 'x'), ev(0, 0, [], 'a', 'y')).reverse(), kept: [1] },
    { name: 'equal time: the higher id loses when it comes second', events: (ev) => byId(ev(0, 0, [], 'a', 'x'), ev(0, 0, [], 'a', 'y')), kept: [0], lost: [1] },
    { name: 'addressable: same d, newer wins', events: (ev) => [ev(30023, 1, [['d', 'x']]), ev(30023, 2, [['d', 'x']])], kept: [1] },
    { name: 'addressable: same d, older loses (edge 39999)', events: (ev) => [ev(39999, 2, [['d', 'x']]), ev(39999, 1, [['d', 'x']])], kept: [0], lost: [1] },
    { name: 'addressable: equal time, the lower id wins', events: (ev) => byId(ev(30000, 0, [['d', 'x']], 'a', 'x'), ev(30000, 0, [['d', 'x']], 'a', 'y')).reverse(), kept: [1] },
    { name: 'addressable: other d values kept apart', events: (ev) => [ev(30000, 2, [['d', 'x']]), ev(30000, 1, [['d', 'y']])], kept: [0, 1] },
    { name: 'addressable: the first d value is the address', events: (ev) => [ev(30001, 1, [['d', 'x'], ['d', 'y']]), ev(30001, 2, [['d', 'x']]), ev(30001, 3, [['d', 'y'], ['d', 'x']])], kept: [1, 2] },
    { name: 'addressable: no d tag is the empty d', events: (ev) => [ev(30002, 1), ev(30002, 2, [['d', '']])], kept: [1] },
    { name: 'replaceable: other authors kept apart', events: (ev) => [ev(3, 2, [], 'a'), ev(3, 1, [], 'b')], kept: [0, 1] },
    { name: 'addressable: other authors kept apart', events: (ev) => [ev(30003, 2, [['d', 'x']], 'a'), ev(30003, 1, [['d', 'x']], 'b')], kept: [0, 1] },
    { name: 'other kinds kept apart', events: (ev) => [ev(10003, 2), ev(10004, 1), ev(30004, 0, [['d', 'x']]), ev(30005, 0, [['d', 'x']])], kept: [0, 1, 2, 3] },
    { name: 'regular kinds keep every version', events: (ev) => [ev(1, 2), ev(1, 1), ev(9999, 1), ev(9999, 0), ev(40000, 1, [['d', 'x']]), ev(40000, 0, [['d', 'x']])], kept: [0, 1, 2, 3, 4, 5] },
  ];
  for (const c of cases) {
    const relay = await newRelay(t);
    const keys = { a: generateSecretKey(), b: generateSecretKey() };
    const ev = (kind, dt, tags = [], who = 'a', content = '') => finalizeEvent({ kind, created_at: t0 + dt, tags, content }, keys[who]);
    const events = c.events(ev);
    for (const [i, e] of events.entries()) {
      const message = (c.lost ?? []).includes(i) ? 'duplicate: have newer event' : '';
      assert.deepEqual((await postEvent(relay, keys.a, e)).json, { event_id: e.id, accepted: true, message }, `${c.name}: event ${i}`);
    }
    const want = c.kept.map((i) => events[i].id).sort();
    const ids = (list) => list.map((e) => e.id).sort();
    assert.deepEqual(ids(relay.events()), want, `${c.name}: the store`);
    // Every query path reads the same store: by ids, by authors (its own index), by kinds, over the socket.
    const authors = Object.values(keys).map((k) => getPublicKey(k));
    const kinds = [...new Set(events.map((e) => e.kind))];
    for (const filter of [{ ids: events.map((e) => e.id) }, { authors }, { kinds }, { authors, kinds, ids: events.map((e) => e.id) }]) {
      assert.deepEqual(ids((await postQuery(relay, keys.b, [filter])).json), want, `${c.name}: ${Object.keys(filter)}`);
    }
    const ws = await wsClient(relay.wsUrl);
    ws.send(['REQ', 'r', { authors }]);
    await ws.next(isType('EOSE'));
    ws.ws.terminate();
    assert.deepEqual(ids(ws.frames.filter(isType('EVENT')).map((f) => f.msg[2])), want, `${c.name}: REQ`);
  }
});

test('replacement: seeding follows it, planting keeps versions beside, a winner removes them all', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const t0 = now() - 100;
  const v = (dt, content = '') => finalizeEvent({ kind: 30023, created_at: t0 + dt, tags: [['d', 'n']], content }, sk);
  const stored = () => relay.events().map((e) => e.id);
  const [v1, v2, v3, v5] = [v(1), v(2), v(3), v(5)];
  relay.seed([v2, v1]);
  assert.deepEqual(stored(), [v2.id], 'an older seed is not kept');
  relay.plant(v1);
  relay.plant(v3);
  assert.deepEqual(stored(), [v3.id, v2.id, v1.id]);
  // A submission must beat every planted version; one that does replaces them all.
  const r = await postEvent(relay, sk, v(2, 'late'));
  assert.equal(r.json.message, 'duplicate: have newer event');
  assert.equal((await postEvent(relay, sk, v5)).json.message, '');
  assert.deepEqual(stored(), [v5.id]);
  assert.deepEqual((await postQuery(relay, sk, [{ ids: [v1.id, v2.id, v3.id] }])).json, []);
  // A version it replaced comes back as a duplicate, not stored again.
  assert.equal((await postEvent(relay, sk, v3)).json.message, 'duplicate: have newer event');
  assert.deepEqual(stored(), [v5.id]);
});

test('NIP-98 authorisation is checked on every authenticated request', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const body = '[{"kinds":[1]}]';
  const url = `${relay.url}/query`;
  const cases = [
    { name: 'valid', auth: nip98(sk, 'POST', url, body), status: 200 },
    { name: 'missing', auth: undefined, status: 401 },
    { name: 'not Nostr scheme', auth: 'Bearer x', status: 401 },
    { name: 'wrong kind', auth: nip98(sk, 'POST', url, body, (e) => ({ ...e, kind: 27236 })), status: 401 },
    { name: 'old', auth: nip98(sk, 'POST', url, body, (e) => ({ ...e, created_at: now() - 120 })), status: 401 },
    { name: 'future', auth: nip98(sk, 'POST', url, body, (e) => ({ ...e, created_at: now() + 120 })), status: 401 },
    { name: 'u without base', auth: nip98(sk, 'POST', '/query', body), status: 401 },
    { name: 'u trailing slash', auth: nip98(sk, 'POST', `${url}/`, body), status: 401 },
    { name: 'method', auth: nip98(sk, 'GET', url, body), status: 401 },
    { name: 'payload of other body', auth: nip98(sk, 'POST', url, '[]'), status: 401 },
    { name: 'payload missing', auth: nip98(sk, 'POST', url, undefined), status: 401 },
    {
      name: 'bad signature',
      auth: (() => {
        const ev = JSON.parse(Buffer.from(nip98(sk, 'POST', url, body).slice(6), 'base64').toString());
        ev.sig = ev.sig.replace(/^./, (c) => (c === '0' ? '1' : '0'));
        return `Nostr ${Buffer.from(JSON.stringify(ev)).toString('base64')}`;
      })(),
      status: 401,
    },
  ];
  for (const c of cases) {
    const headers = { 'content-type': 'application/json', 'x-auth-tag': '["auth","a","","b"]' };
    if (c.auth) headers.authorization = c.auth;
    const r = await request(url, { method: 'POST', headers, body });
    assert.equal(r.status, c.status, c.name);
    if (c.status === 401) assert.match(r.json.error, /^unauthorized: /, c.name);
    const entry = relay.log.at(-1);
    assert.equal(entry.authTag, '["auth","a","","b"]');
    assert.equal(entry.auth.ok, c.status === 200, c.name);
  }
  // The u tag carries the query string of a GET.
  const path = '/moderation/reports?limit=5&status=open';
  assert.equal((await authed(relay, sk, 'GET', path)).status, 200);
  const wrongU = nip98(sk, 'GET', `${relay.url}/moderation/reports`);
  assert.equal((await request(relay.url + path, { headers: { authorization: wrongU } })).status, 401);
  const entry = relay.log.at(-2);
  assert.deepEqual(entry.query, { limit: '5', status: 'open' });
  assert.equal(entry.auth.event.kind, 27235);
});

test('Blossom uploads, media download and their authorisation', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const server = relay.url.replace('http://', '');
  const data = Buffer.from('\x89PNG\r\n\x1a\n fake image');
  const hash = sha256Hex(data);
  const put = (path, headers, body = data) => request(relay.url + path, { method: 'PUT', headers, body });
  const good = () => ({
    authorization: blossom(sk, 'upload', { hash, server }),
    'content-type': 'image/png',
    'x-sha-256': hash,
    'x-sorn-upload-intent': 'media',
  });

  for (const path of ['/upload', '/media/upload']) {
    const r = await put(path, good());
    assert.equal(r.status, 200, path);
    assert.deepEqual(Object.keys(r.json), ['url', 'sha256', 'size', 'type', 'uploaded']);
    assert.equal(r.json.url, `${relay.url}/media/${hash}.png`);
    assert.equal(r.json.sha256, hash);
    assert.equal(r.json.size, data.length);
    assert.equal(r.json.type, 'image/png');
  }
  assert.equal(relay.log.at(-1).headers['x-sorn-upload-intent'], 'media');

  const refusals = [
    { name: 'x of other bytes', headers: { authorization: blossom(sk, 'upload', { hash: sha256Hex('x'), server }) } },
    { name: 'X-SHA-256 differs', headers: { 'x-sha-256': sha256Hex('x') } },
    { name: 'expired', headers: { authorization: blossom(sk, 'upload', { hash, server, expiration: now() - 1 }) } },
    { name: 't get', headers: { authorization: blossom(sk, 'get', { hash, server }) } },
    { name: 'other server', headers: { authorization: blossom(sk, 'upload', { hash, server: 'example.com' }) } },
    { name: 'no server tag', headers: { authorization: blossom(sk, 'upload', { hash }) } },
    { name: 'NIP-98 instead', headers: { authorization: nip98(sk, 'PUT', `${relay.url}/upload`, data) } },
  ];
  for (const c of refusals) {
    const r = await put('/upload', { ...good(), ...c.headers });
    assert.equal(r.status, 401, c.name);
    assert.match(r.json.error, /^unauthorized: /, c.name);
  }

  const get = (seg, auth) => request(`${relay.url}/media/${seg}`, { headers: auth ? { authorization: auth } : {} });
  const getAuth = (srv = server, exp) => blossom(sk, 'get', { server: srv, expiration: exp });
  const ok = await get(`${hash}.png`, getAuth());
  assert.equal(ok.status, 200);
  assert.deepEqual(ok.buf, data);
  assert.equal(ok.headers['content-type'], 'image/png');
  assert.equal((await get(hash, getAuth())).status, 200);
  assert.equal((await get(hash)).status, 401);
  assert.equal((await get(hash, getAuth('127.0.0.1:1'))).status, 401);
  assert.equal((await get(hash, getAuth(server, now() - 5))).status, 401);
  assert.equal((await get(sha256Hex('missing'), getAuth())).status, 404);
  assert.equal((await get(hash.toUpperCase(), getAuth())).status, 400);
  const seeded = relay.seedBlob('seeded bytes', { type: 'application/pdf' });
  assert.equal((await get(seeded, getAuth())).text, 'seeded bytes');
});

test('moderation reads answer the seeded rows', async (t) => {
  const relay = await newRelay(t, {
    moderation: {
      reports: [{ id: 'r1', status: 'open' }, { id: 'r2', status: 'resolved' }, { id: 'r3', status: 'open' }],
      restricted: [{ pubkey: 'aa', kind: 'ban' }],
    },
  });
  const sk = generateSecretKey();
  const cases = [
    { path: '/moderation/reports?limit=50', want: relay.moderation.reports },
    { path: '/moderation/reports?limit=1&status=open', want: [{ id: 'r1', status: 'open' }] },
    { path: '/moderation/restricted', want: [{ pubkey: 'aa', kind: 'ban' }] },
    { path: '/moderation/audit?limit=0', want: [] },
  ];
  for (const c of cases) {
    const r = await authed(relay, sk, 'GET', c.path);
    assert.equal(r.status, 200, c.path);
    assert.deepEqual(r.json, c.want, c.path);
  }
  assert.equal((await authed(relay, sk, 'GET', '/moderation/audit?limit=-1')).status, 400);
  assert.equal((await request(`${relay.url}/moderation/restricted`)).status, 401);
});

test('archive snapshot is signed by the relay key and served from /query', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const filter = [{ authors: [relay.pubkey], kinds: [13535], limit: 1 }];
  assert.deepEqual((await postQuery(relay, sk, filter)).json, []);
  const archived = [getPublicKey(generateSecretKey()), getPublicKey(generateSecretKey())];
  relay.setArchived(archived);
  const later = relay.setArchived(archived.slice(1), { createdAt: now() + 1 });
  const [snap, ...rest] = (await postQuery(relay, sk, filter)).json;
  assert.equal(rest.length, 0);
  assert.equal(snap.id, later.id);
  assert.equal(snap.pubkey, relay.pubkey);
  assert.ok(verifyEvent(snap));
  assert.deepEqual(snap.tags, [['-'], ['p', archived[1]]]);

  // Rewritten twice within one second, the last snapshot is the one served, whatever the ids.
  for (let i = 0; i < 8; i += 1) {
    relay.setArchived(archived);
    const last = relay.setArchived([]);
    assert.equal((await postQuery(relay, sk, filter)).json[0].id, last.id);
  }
});

test('scripted steps per path and attempt', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const note = () => finalizeEvent({ kind: 1, created_at: now(), tags: [], content: String(Math.random()) }, sk);

  relay.script('/query', [503, 503]);
  const statuses = [];
  for (let i = 0; i < 3; i++) statuses.push((await postQuery(relay, sk, [{}])).status);
  assert.deepEqual(statuses, [503, 503, 200]);
  assert.deepEqual(relay.requests('/query').map((e) => e.attempt), [0, 1, 2]);
  assert.deepEqual(relay.requests('/query').map((e) => e.status), [503, 503, 200]);

  const replies = [
    { step: { retryIn: 5 }, status: 429, json: { error: 'rate limited: retry in 5s' } },
    { step: { retryIn: 2, field: 'message', prefix: 'rate-limited: ' }, status: 429, json: { message: 'rate-limited: retry in 2s' } },
    { step: 401, status: 401, json: { error: 'unauthorized' } },
    { step: { status: 403, error: 'restricted: not a member' }, status: 403, json: { error: 'restricted: not a member' } },
    { step: { status: 400, json: { error: 7, message: 'm' } }, status: 400, json: { error: 7, message: 'm' } },
    { step: 'non-json', status: 200, text: '<html>not json</html>' },
    { step: { status: 201, headers: { 'x-extra': '1' }, body: 'raw' }, status: 201, text: 'raw' },
  ];
  for (const c of replies) {
    relay.script('/query', c.step);
    const r = await postQuery(relay, sk, [{}]);
    assert.equal(r.status, c.status, JSON.stringify(c.step));
    if (c.json) assert.deepEqual(r.json, c.json);
    if (c.text) assert.equal(r.text, c.text);
  }

  relay.script('/moderation/restricted', { redirect: '/elsewhere' });
  const redirected = await authed(relay, sk, 'GET', '/moderation/restricted');
  assert.equal(redirected.status, 302);
  assert.equal(redirected.headers.location, '/elsewhere');

  const hash = 'a'.repeat(64);
  relay.script('/media/*', [{ status: 302, headers: { location: '/x' }, body: 'moved' }, 503]);
  assert.equal((await request(`${relay.url}/media/${hash}.png`)).status, 302);
  assert.equal((await request(`${relay.url}/media/${hash}`)).status, 503);
  assert.equal((await request(`${relay.url}/media/${hash}`)).status, 401);

  relay.script('/upload', [404, 405]);
  assert.equal((await request(`${relay.url}/upload`, { method: 'PUT', body: 'x' })).status, 404);
  assert.equal((await request(`${relay.url}/upload`, { method: 'PUT', body: 'x' })).status, 405);

  // Write replies: refused, duplicate (not stored), then normal again.
  const e1 = note();
  relay.script('/events', [{ accepted: false, message: 'blocked: no' }, { duplicate: true }]);
  assert.deepEqual((await postEvent(relay, sk, e1)).json, { event_id: e1.id, accepted: false, message: 'blocked: no' });
  assert.deepEqual((await postEvent(relay, sk, e1)).json,
    { event_id: e1.id, accepted: true, message: 'duplicate: already have this event' });
  assert.equal(relay.events().length, 0);
  assert.deepEqual((await postEvent(relay, sk, e1)).json, { event_id: e1.id, accepted: true, message: '' });

  // A connection lost after the relay stored the event: the next attempt is a duplicate.
  const e2 = note();
  relay.script('/events', { destroy: 'after-request', process: true });
  await assert.rejects(postEvent(relay, sk, e2));
  assert.equal((await postEvent(relay, sk, e2)).json.message, 'duplicate: already have this event');

  relay.script('/query', 'after-request');
  await assert.rejects(postQuery(relay, sk, [{}]));
  relay.script('/query', 'mid-body');
  await assert.rejects(postQuery(relay, sk, [{}]), /aborted|socket hang up|ECONNRESET|terminated/);

  // Byte-order marks before a reply's body: the normal reply, a scripted one, the information document.
  const mark = Buffer.from([0xef, 0xbb, 0xbf]);
  relay.script('/query', [{ marks: 1 }, { marks: 2, status: 200, json: [5] }]);
  const markedNormal = await postQuery(relay, sk, [{ ids: ['0'.repeat(64)] }]);
  assert.deepEqual(markedNormal.buf, Buffer.concat([mark, Buffer.from('[]')]));
  assert.deepEqual((await postQuery(relay, sk, [{}])).buf, Buffer.concat([mark, mark, Buffer.from('[5]')]));
  relay.script('/', { marks: 1 });
  const markedInfo = await request(`${relay.url}/`, { headers: { accept: 'application/nostr+json' } });
  assert.deepEqual(markedInfo.buf.subarray(0, 3), mark);
  assert.equal(JSON.parse(markedInfo.buf.subarray(3).toString()).self, relay.pubkey);

  // A delayed reply arrives; a stalled one never does (until stop).
  relay.script('/query', { delayMs: 150 });
  const started = Date.now();
  assert.equal((await postQuery(relay, sk, [{}])).status, 200);
  assert.ok(Date.now() - started >= 140);
  relay.script('/events', [500, 500]);
  assert.equal((await postEvent(relay, sk, note())).status, 500);
  assert.deepEqual(relay.unusedSteps(), { '/events': [500] });
  relay.script('/query', 'stall');
  const url = `${relay.url}/query`;
  const body = '[]';
  await assert.rejects(
    request(url, { method: 'POST', body, headers: { authorization: nip98(sk, 'POST', url, body) }, timeoutMs: 200 }),
    /timeout/,
  );
});

test('a stalled request does not keep stop() waiting', async () => {
  const relay = await startRelay();
  relay.script('/query', 'stall');
  const pending = request(`${relay.url}/query`, { method: 'POST', body: '[]', timeoutMs: 10_000 }).catch((e) => e);
  while (relay.log.length === 0) await new Promise((r) => setTimeout(r, 5));
  await relay.stop();
  assert.ok((await pending) instanceof Error);
});

// ---- WebSocket ----------------------------------------------------------

// A small NIP-42 client that records every frame it gets.
async function wsClient(url, options) {
  const ws = new WebSocket(url, options);
  const frames = [];
  const waiters = [];
  const push = (f) => {
    frames.push(f);
    for (const w of [...waiters]) if (w.pred(f)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(f); }
  };
  ws.on('message', (data, isBinary) => {
    const text = Buffer.from(data).toString('utf8');
    let msg;
    try { msg = JSON.parse(text); } catch { msg = undefined; }
    push({ text, msg, binary: isBinary });
  });
  ws.on('ping', (d) => push({ ping: Buffer.from(d).toString() }));
  ws.on('close', () => push({ closed: true }));
  await once(ws, 'open');
  const next = (pred, ms = 2000) => {
    const found = frames.find(pred);
    if (found) { frames.splice(frames.indexOf(found), 1); return Promise.resolve(found); }
    return new Promise((resolve, reject) => {
      const w = { pred, resolve: (f) => { clearTimeout(timer); frames.splice(frames.indexOf(f), 1); resolve(f); } };
      const timer = setTimeout(() => { waiters.splice(waiters.indexOf(w), 1); reject(new Error('no such frame')); }, ms);
      waiters.push(w);
    });
  };
  return { ws, frames, next, send: (m) => ws.send(JSON.stringify(m)) };
}

const isType = (type) => (f) => Array.isArray(f.msg) && f.msg[0] === type;
const authEvent = (sk, challenge, relayTag) =>
  finalizeEvent({ kind: 22242, created_at: now(), tags: [['challenge', challenge], ['relay', relayTag]], content: '' }, sk);

test('WebSocket: AUTH challenge, authentication and an ephemeral event', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const c = await wsClient(relay.wsUrl);
  t.after(() => c.ws.terminate());
  const [, challenge] = (await c.next(isType('AUTH'))).msg;
  assert.match(challenge, /^[0-9a-f]{32}$/);

  const early = finalizeEvent({ kind: 20001, created_at: now(), tags: [], content: 'x' }, sk);
  c.send(['EVENT', early]);
  assert.deepEqual((await c.next(isType('OK'))).msg, ['OK', early.id, false, 'auth-required: authenticate first']);

  const auth = authEvent(sk, challenge, relay.wsUrl);
  c.send(['AUTH', auth]);
  assert.deepEqual((await c.next(isType('OK'))).msg, ['OK', auth.id, true, '']);
  const ev = finalizeEvent({ kind: 20001, created_at: now(), tags: [], content: 'online' }, sk);
  c.send(['EVENT', ev]);
  assert.deepEqual((await c.next(isType('OK'))).msg, ['OK', ev.id, true, '']);
  const session = relay.wsSessions[0];
  assert.equal(session.authEvent.id, auth.id);
  assert.deepEqual(session.events.map((e) => e.id), [early.id, ev.id]);
  assert.deepEqual(relay.events().filter((e) => e.kind === 20001), []); // ephemeral: not stored

  // Only ephemeral kinds, and only from the authenticated key.
  const stored = finalizeEvent({ kind: 1, created_at: now(), tags: [], content: 'x' }, sk);
  c.send(['EVENT', stored]);
  assert.deepEqual((await c.next(isType('OK'))).msg, ['OK', stored.id, false, 'restricted: only ephemeral events are accepted over this socket']);
  const foreign = finalizeEvent({ kind: 20001, created_at: now(), tags: [], content: 'away' }, generateSecretKey());
  c.send(['EVENT', foreign]);
  assert.deepEqual((await c.next(isType('OK'))).msg, ['OK', foreign.id, false, 'restricted: event author is not the authenticated key']);
  assert.deepEqual(relay.events().filter((e) => e.kind === 1), []);
});

test('WebSocket: authentication events are checked', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const cases = [
    { name: 'relay tag with trailing slash', make: (ch) => authEvent(sk, ch, `${relay.wsUrl}/`) },
    { name: 'http relay tag', make: (ch) => authEvent(sk, ch, relay.url) },
    { name: 'other challenge', make: (ch) => authEvent(sk, `${ch}x`, relay.wsUrl) },
    { name: 'wrong kind', make: (ch) => finalizeEvent({ kind: 22243, created_at: now(), tags: [['challenge', ch], ['relay', relay.wsUrl]], content: '' }, sk) },
    { name: 'bad signature', make: (ch) => ({ ...authEvent(sk, ch, relay.wsUrl), content: 'x' }) },
  ];
  for (const c of cases) {
    const client = await wsClient(relay.wsUrl);
    const [, ch] = (await client.next(isType('AUTH'))).msg;
    const ev = c.make(ch);
    client.send(['AUTH', ev]);
    const ok = (await client.next(isType('OK'))).msg;
    assert.equal(ok[2], false, c.name);
    assert.match(ok[3], /^invalid: /, c.name);
    client.ws.terminate();
  }
  // A client that reached the relay by another name signs for that name.
  const hostName = `localhost:${relay.port}`;
  const client = await wsClient(relay.wsUrl, { headers: { host: hostName } });
  t.after(() => client.ws.terminate());
  const [, ch] = (await client.next(isType('AUTH'))).msg;
  client.send(['AUTH', authEvent(sk, ch, `ws://${hostName}`)]);
  assert.equal((await client.next(isType('OK'))).msg[2], true);
});

test('command line: serves on the given port and stops on SIGTERM', async () => {
  const child = spawn(process.execPath, [fileURLToPath(new URL('./server.js', import.meta.url)), '--port', '0']);
  let err = '';
  child.stderr.on('data', (c) => { err += c; });
  while (!/on (http:\S+)/.test(err)) {
    if (child.exitCode !== null) assert.fail(`relay exited: ${err}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  const url = /on (http:\S+)/.exec(err)[1];
  const r = await request(`${url}/`, { headers: { accept: 'application/nostr+json' } });
  assert.match(r.json.self, /^[0-9a-f]{64}$/);
  child.kill('SIGTERM');
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('WebSocket: scripted plans and faults', async (t) => {
  const relay = await newRelay(t);
  const sk = generateSecretKey();
  const connect = async () => {
    const c = await wsClient(relay.wsUrl);
    t.after(() => c.ws.terminate());
    return c;
  };
  const login = async (c) => {
    const [, ch] = (await c.next(isType('AUTH'))).msg;
    c.send(['AUTH', authEvent(sk, ch, relay.wsUrl)]);
    return (await c.next(isType('OK'))).msg;
  };
  const publish = (c) => {
    const ev = finalizeEvent({ kind: 24200, created_at: now(), tags: [], content: 'frame' }, sk);
    c.send(['EVENT', ev]);
    return ev;
  };

  // NOTICE and EOSE before the challenge, in that order.
  relay.scriptWs({ before: [['NOTICE', 'hello'], ['EOSE', 'sub']] });
  let c = await connect();
  await c.next(isType('AUTH'));
  // Frames still unclaimed are the ones that came before the challenge.
  assert.deepEqual(c.frames.map((f) => f.msg), [['NOTICE', 'hello'], ['EOSE', 'sub']]);

  // No AUTH at all.
  relay.scriptWs({ noAuth: true });
  c = await connect();
  await assert.rejects(c.next(isType('AUTH'), 200));

  // Long challenge, sent as given.
  relay.scriptWs({ challenge: 'c'.repeat(1025) });
  c = await connect();
  assert.equal((await c.next(isType('AUTH'))).msg[1].length, 1025);

  // Authentication refused with a message.
  relay.scriptWs({ authOk: false, authMessage: 'restricted: not a member' });
  c = await connect();
  assert.deepEqual((await login(c)).slice(2), [false, 'restricted: not a member']);

  // OK for another id first, then the real one; the event refused with a message.
  relay.scriptWs({ okOtherIdFirst: true, eventOk: false, eventMessage: 'denied' });
  c = await connect();
  await login(c);
  let ev = publish(c);
  const first = (await c.next(isType('OK'))).msg;
  assert.notEqual(first[1], ev.id);
  assert.deepEqual((await c.next(isType('OK'))).msg, ['OK', ev.id, false, 'denied']);

  // Ping before the challenge and before the event's OK; pongs are recorded.
  relay.scriptWs({ before: [{ ping: 'p1' }], beforeEventOk: [{ ping: 'p2' }, { delayMs: 50 }] });
  c = await connect();
  await login(c);
  ev = publish(c);
  await c.next(isType('OK'));
  assert.deepEqual(relay.wsSessions.at(-1).pongs.map(String), ['p1', 'p2']);

  // Close after the authentication event arrives.
  relay.scriptWs({ closeAfterAuth: true });
  c = await connect();
  const [, ch] = (await c.next(isType('AUTH'))).msg;
  c.send(['AUTH', authEvent(sk, ch, relay.wsUrl)]);
  await c.next((f) => f.closed);

  // Unknown message type, invalid JSON text and a binary frame before the event's OK.
  relay.scriptWs({ beforeEventOk: [['FOO', 'bar'], 'not json', { binary: [1, 2, 3] }] });
  c = await connect();
  await login(c);
  ev = publish(c);
  assert.deepEqual((await c.next(isType('FOO'))).msg, ['FOO', 'bar']);
  assert.equal((await c.next((f) => f.text === 'not json')).msg, undefined);
  assert.equal((await c.next((f) => f.binary)).binary, true);
  assert.equal((await c.next(isType('OK'))).msg[1], ev.id);

  // Unscripted connections behave normally again; malformed client frames get a NOTICE.
  c = await connect();
  assert.deepEqual((await login(c)).slice(2), [true, '']);
  c.ws.send('{{');
  assert.equal((await c.next(isType('NOTICE'))).msg[1], 'error: could not parse message');
});

test('TLS: https and wss with a test certificate authority', async (t) => {
  const ca = makeTestCa();
  t.after(() => ca.cleanup());
  const relay = await newRelay(t, { tls: { key: ca.key, cert: ca.cert } });
  assert.match(relay.url, /^https:\/\/127\.0\.0\.1:\d+$/);
  assert.match(relay.wsUrl, /^wss:\/\/127\.0\.0\.1:\d+$/);
  const sk = generateSecretKey();
  const url = `${relay.url}/query`;
  const body = '[]';
  const r = await request(url, { method: 'POST', body, ca: ca.caCert, headers: { authorization: nip98(sk, 'POST', url, body) } });
  assert.equal(r.status, 200);
  await assert.rejects(request(url, { method: 'POST', body }), /self.signed|unable to verify|certificate/i);
  const c = await wsClient(relay.wsUrl, { ca: ca.caCert });
  t.after(() => c.ws.terminate());
  const [, ch] = (await c.next(isType('AUTH'))).msg;
  c.send(['AUTH', authEvent(sk, ch, relay.wsUrl)]);
  assert.equal((await c.next(isType('OK'))).msg[2], true);
});
