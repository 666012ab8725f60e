// Stand-in relay for end-to-end tests: the relay's HTTP API (queries, event
// submission, Blossom uploads and media, moderation reads, NIP-11 document)
// and its NIP-42 WebSocket endpoint, all on one origin, with every request
// logged and per-path fault scripts. Signatures are checked with nostr-tools,
// an implementation independent of the client under test.
//
// startRelay(options) -> relay
//   options: port (0 = any), host (name used in url/wsUrl, default 127.0.0.1),
//     listenHost, tls {key, cert}, secretKey (relay key bytes), info (fields
//     merged into the NIP-11 document), moderation {reports, restricted, audit},
//     checkAuth (default true), requireServerTag (default true),
//     expectedRelayTag (exact NIP-42 relay tag to demand), keepLog,
//     channelState (channel requests 9000-9022 kept as relay-signed 39000/39002),
//     queryCache (identical queries answered from a cache, modules/query_cache.js).
//   relay: url, wsUrl, port, secretKey, pubkey, log, wsSessions, moderation,
//     script(path, steps) (path "/media/*" covers a prefix), scriptWs(plans),
//     unusedSteps(), seed(events), plant(events), events(), sign(t),
//     setArchived(pubkeys, {extraTags, createdAt}), setInfo(objectOrText),
//     seedBlob(data, {type, thumb}), blobs, requests(path), stop().
//
// HTTP steps (script): a number (that status, JSON {"error": ...}); 'pass';
//   'stall'; 'after-request' / 'mid-body' (connection destroyed); 'non-json';
//   {status, headers, body | json | error | message, chunked}; {retryIn, field, prefix};
//   {redirect, status}; {accepted, message, eventId | upperId, extra} (extra: more
//   members of the reply); {duplicate: true};
//   {destroy: 'after-request' | 'mid-body'}; {stall: true}; {stall: 'mid-body'}
//   (half the body sent, the connection then held open); {delayMs} on any
//   step; {marks: n} on any step: the reply's body begins with n UTF-8
//   byte-order marks (alone, or with delayMs: the normal reply so marked);
//   {process: true} also runs the normal handling (stores the event)
//   before the scripted reply or fault.
// WebSocket plans (scriptWs), one per connection: before, afterChallenge,
//   beforeAuthOk, afterAuthOk, beforeEventOk, afterEventOk (lists of frames:
//   a JSON array, a raw text, {binary}, {ping}, {close}, {terminate},
//   {delayMs}); noAuth; challenge; authOk; authMessage; eventOk; eventMessage;
//   okOtherIdFirst; closeAfterAuth.
//
// Family modules: every tests/relay/modules/*.js is loaded and registered at
// start (options.modules, a list of names, limits the set). A module exports
// `register(api)` and returns hooks, all optional:
//   route(ctx) -> reply | undefined     before the core's own routes
//   onEvent(ev, ctx) -> {accepted, message} | undefined
//                                       a verified /events submission, before
//                                       the core stores it; a result answers it
//   afterStore(ev, result, ctx)         after the core stored a submission
//   matches(filter, ev) -> false        drops an event from a query's matches
//   afterQuery(filters, events, ctx) -> events | undefined
//   methods: { name: fn }               added to the relay object
// `api` offers sign, seed, storeEvent, query, events, store, deleted, blobs,
// url, pubkey, secretKey, options, jsonReply, now, tagValue, log, relay().
//
// Storage keeps what a relay keeps (NIP-01): of a replaceable event (kinds 0, 3,
// 10000-19999; per author and kind) or an addressable one (30000-39999; per
// author, kind and first "d" value) only the newest version, at equal
// created_at the lowest id. A submission that loses is not stored and is
// answered as an accepted "duplicate: have newer event"; one that wins removes
// what it replaces. seed() and store.set() follow the same rules; only
// plant() (store.plant() for modules) keeps a version beside others, for tests
// of a misbehaving relay that serves superseded versions.
import http from 'node:http';
import https from 'node:https';
import { randomBytes } from 'node:crypto';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { WebSocketServer } from 'ws';
import {
  finalizeEvent,
  generateSecretKey,
  getPublicKey,
  validateEvent,
  verifyEvent,
} from 'nostr-tools/pure';
import { matchFilter } from 'nostr-tools/filter';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';

const NIP98_KIND = 27235;
const BLOSSOM_KIND = 24242;
const AUTH_KIND = 22242;
const SNAPSHOT_KIND = 13535;
const NIP98_WINDOW_SECS = 60;
const AUTH_EVENT_WINDOW_SECS = 600;

export const sha256Hex = (bytes) => bytesToHex(sha256(typeof bytes === 'string' ? Buffer.from(bytes) : bytes));
const now = () => Math.floor(Date.now() / 1000);
const tagValue = (ev, name) => ev.tags.find((t) => t[0] === name)?.[1];
const isHex64 = (s) => typeof s === 'string' && /^[0-9a-f]{64}$/.test(s);

const isReplaceable = (k) => k === 0 || k === 3 || (k >= 10000 && k < 20000);
const isEphemeral = (k) => k >= 20000 && k < 30000;
const isAddressable = (k) => k >= 30000 && k < 40000;

// Newest first; among equal times the higher id first, so that the paging
// cursor (until, before_id) means "older, or as old with a smaller id".
function newestFirst(a, b) {
  if (a.created_at !== b.created_at) return b.created_at - a.created_at;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

const STATUS_TEXT = {
  400: 'bad request', 401: 'unauthorized', 403: 'forbidden', 404: 'not found',
  405: 'method not allowed', 429: 'rate limited', 500: 'internal error',
  502: 'bad gateway', 503: 'service unavailable', 504: 'gateway timeout',
};

function jsonReply(status, value, headers = {}) {
  return { status, headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(value) };
}

function parseEventJson(text) {
  try {
    const ev = JSON.parse(text);
    return ev && typeof ev === 'object' && !Array.isArray(ev) ? ev : null;
  } catch {
    return null;
  }
}

// Returns a reason text when the event is not a valid signed NIP-01 event.
function eventProblem(ev) {
  if (!validateEvent(ev) || !isHex64(ev.id) || typeof ev.sig !== 'string') return 'invalid: malformed event';
  // verifyEvent caches its verdict on the object; check a copy so a mutated
  // event is never trusted from an earlier answer.
  if (!verifyEvent({ ...ev })) return 'invalid: bad event id or signature';
  return null;
}

function decodeAuthEvent(header) {
  if (typeof header !== 'string' || !header.startsWith('Nostr ')) return { error: 'missing Nostr authorization' };
  const b64 = header.slice(6).trim();
  if (!/^[A-Za-z0-9+/_-]+={0,2}$/.test(b64)) return { error: 'authorization is not base64' };
  const ev = parseEventJson(Buffer.from(b64, 'base64').toString('utf8'));
  if (!ev) return { error: 'authorization is not a JSON event' };
  const problem = eventProblem(ev);
  if (problem) return { error: problem, event: ev };
  return { event: ev };
}

// Authority as the client writes it in a Blossom `server` tag: host, and the
// port unless it is the scheme's default.
function authorityOf(base) {
  try {
    return new URL(base).host.toLowerCase();
  } catch {
    return '';
  }
}

// The address a replaceable event (per author and kind) or an addressable one (per author, kind and
// first "d" value) replaces within; null for every other kind.
function addressOf(ev) {
  if (isReplaceable(ev.kind)) return `${ev.kind}:${ev.pubkey}`;
  if (isAddressable(ev.kind)) return `${ev.kind}:${ev.pubkey}:${tagValue(ev, 'd') ?? ''}`;
  return null;
}

// NIP-01 replacement: the later created_at wins; at equal times the lower id.
const replaces = (ev, old) => ev.created_at > old.created_at || (ev.created_at === old.created_at && ev.id < old.id);

// The event store, the one every query path reads: a Map from id to event that keeps what a relay keeps.
// `set` applies replacement (an event that loses to the stored version of its address is not stored;
// one that wins removes it), so no writer, core or module, can leave superseded versions behind.
// `plant` stores an event beside its address's versions, for tests whose point is a relay that serves
// superseded versions. Each author's events, each address's versions and the events of each
// single-letter tag value are indexed, as a relay indexes them: a query naming thousands of authors, or
// the notes that reference one event, costs what it returns, and replacement never scans the store.
const tagKeys = (ev) => (Array.isArray(ev?.tags) ? ev.tags : [])
  .filter((t) => Array.isArray(t) && typeof t[0] === 'string' && t[0].length === 1 && typeof t[1] === 'string')
  .map((t) => `${t[0]}\u0000${t[1]}`);
class EventStore extends Map {
  #byAuthor = new Map();
  #byAddress = new Map();
  #byTag = new Map();
  set(id, ev) {
    const addr = addressOf(ev);
    const versions = addr === null ? undefined : this.#byAddress.get(addr);
    if (versions) {
      for (const old of versions.values()) if (old.id !== id && !replaces(ev, old)) return this;
      for (const old of [...versions.values()]) if (old.id !== id) this.delete(old.id);
    }
    return this.plant(ev);
  }
  // True when ev is stored (or already was): false when a stored version of its address wins.
  put(ev) {
    this.set(ev.id, ev);
    return this.get(ev.id) === ev;
  }
  plant(ev) {
    this.delete(ev.id);
    super.set(ev.id, ev);
    const key = ev?.pubkey;
    if (!this.#byAuthor.has(key)) this.#byAuthor.set(key, new Map());
    this.#byAuthor.get(key).set(ev.id, ev);
    const addr = addressOf(ev);
    if (addr !== null) {
      if (!this.#byAddress.has(addr)) this.#byAddress.set(addr, new Map());
      this.#byAddress.get(addr).set(ev.id, ev);
    }
    for (const k of tagKeys(ev)) {
      if (!this.#byTag.has(k)) this.#byTag.set(k, new Map());
      this.#byTag.get(k).set(ev.id, ev);
    }
    return this;
  }
  delete(id) {
    const ev = this.get(id);
    if (ev === undefined) return false;
    this.#byAuthor.get(ev?.pubkey)?.delete(id);
    const addr = addressOf(ev);
    const versions = addr === null ? undefined : this.#byAddress.get(addr);
    versions?.delete(id);
    if (versions?.size === 0) this.#byAddress.delete(addr);
    for (const k of tagKeys(ev)) {
      const m = this.#byTag.get(k);
      m?.delete(id);
      if (m?.size === 0) this.#byTag.delete(k);
    }
    return super.delete(id);
  }
  clear() {
    this.#byAuthor.clear();
    this.#byAddress.clear();
    this.#byTag.clear();
    super.clear();
  }
  // The events with a tag of that single-letter name and first value, and how many there are.
  byTag(name, value) {
    const m = this.#byTag.get(`${name}\u0000${value}`);
    return m ? m.values() : [];
  }
  tagCount(name, value) {
    return this.#byTag.get(`${name}\u0000${value}`)?.size ?? 0;
  }
  byAuthor(pubkey) {
    const m = this.#byAuthor.get(pubkey);
    return m ? [...m.values()] : [];
  }
  // The stored versions of an address ("kind:pubkey" or "kind:pubkey:d"), newest first.
  atAddress(addr) {
    const m = this.#byAddress.get(addr);
    return m ? [...m.values()].sort(newestFirst) : [];
  }
}

export async function startRelay(options = {}) {
  const host = options.host ?? '127.0.0.1';
  const listenHost = options.listenHost ?? '127.0.0.1';
  const secretKey = options.secretKey ?? generateSecretKey();
  const pubkey = getPublicKey(secretKey);
  const tls = options.tls ?? null;
  const keepLog = options.keepLog ?? true;
  const checkAuth = options.checkAuth ?? true;
  const requireServerTag = options.requireServerTag ?? true;
  const channelState = options.channelState ?? false;

  const log = [];
  const wsSessions = [];
  const scripts = new Map();
  const attempts = new Map();
  const wsPlans = [];
  const store = new EventStore(); // id -> event
  const deleted = new Set();
  const blobs = new Map(); // sha256 hex -> { data, type, uploaded }
  const moderation = {
    reports: options.moderation?.reports ?? [],
    restricted: options.moderation?.restricted ?? [],
    audit: options.moderation?.audit ?? [],
  };
  let info = {
    name: 'sorn stand-in relay',
    description: 'in-memory relay for end-to-end tests',
    pubkey,
    self: pubkey,
    supported_nips: [1, 9, 11, 42, 70, 98],
    software: 'sorn-tests',
    version: '0',
    ...(options.info ?? {}),
  };
  const hooks = [];
  const openSockets = new Set();
  const stalled = new Set();
  let stopped = false;

  const server = tls ? https.createServer({ key: tls.key, cert: tls.cert }) : http.createServer();
  server.keepAliveTimeout = 30_000;
  server.on('connection', (s) => {
    openSockets.add(s);
    s.on('close', () => openSockets.delete(s));
  });
  server.on('secureConnection', (s) => {
    openSockets.add(s);
    s.on('close', () => openSockets.delete(s));
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, listenHost, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const port = server.address().port;
  const url = `${tls ? 'https' : 'http'}://${host}:${port}`;
  const wsUrl = `${tls ? 'wss' : 'ws'}://${host}:${port}`;
  // The relay tag of an authentication event must name this relay: its own
  // URL, or the origin the client reached it by (say localhost).
  const relayTagOk = (tag, req) => {
    if (options.expectedRelayTag !== undefined) return tag === options.expectedRelayTag;
    if (tag === wsUrl) return true;
    try {
      const viaHost = new URL(`${tls ? 'wss' : 'ws'}://${req.headers.host}`).href.replace(/\/$/, '');
      return tag === viaHost;
    } catch {
      return false;
    }
  };

  // ---- storage -----------------------------------------------------------

  // Stores a submitted event by its kind's rules; returns { accepted, message }.
  function storeEvent(ev) {
    if (store.has(ev.id)) return { accepted: true, message: 'duplicate: already have this event' };
    if (deleted.has(ev.id)) return { accepted: false, message: 'blocked: this event has been deleted' };
    if (isEphemeral(ev.kind)) return { accepted: true, message: '' };
    if (!store.put(ev)) return { accepted: true, message: 'duplicate: have newer event' };
    if (ev.kind === 5) applyDeletion(ev);
    return { accepted: true, message: '' };
  }

  function applyDeletion(del) {
    for (const t of del.tags) {
      if (t[0] === 'e' && typeof t[1] === 'string') {
        const target = store.get(t[1]);
        if (target && target.pubkey === del.pubkey && target.kind !== 5) {
          store.delete(target.id);
          deleted.add(target.id);
        } else if (!target) {
          deleted.add(t[1]);
        }
      } else if (t[0] === 'a' && typeof t[1] === 'string') {
        const [kind, author, ...rest] = t[1].split(':');
        if (author !== del.pubkey) continue;
        const d = rest.join(':');
        for (const old of [...store.values()]) {
          if (String(old.kind) === kind && old.pubkey === author && (tagValue(old, 'd') ?? '') === d &&
              old.created_at <= del.created_at) {
            store.delete(old.id);
            deleted.add(old.id);
          }
        }
      }
    }
  }

  function query(filters) {
    const found = new Map();
    for (const f of filters) {
      // Ids and authors narrow the candidates through hash lookups first: a filter may name thousands.
      let pool = store.values();
      const rest = { ...f };
      if (Array.isArray(f.ids)) {
        pool = f.ids.map((id) => store.get(id)).filter(Boolean);
        delete rest.ids;
      }
      if (Array.isArray(f.authors)) {
        if (Array.isArray(f.ids)) {
          const authors = new Set(f.authors);
          pool = pool.filter((ev) => authors.has(ev.pubkey));
        } else {
          pool = [...new Set(f.authors)].flatMap((a) => store.byAuthor(a));
        }
        delete rest.authors;
      } else if (!Array.isArray(f.ids)) {
        // The narrowest tag condition narrows the candidates to the events holding one of its values
        // (matchFilter still checks every condition).
        const sizes = Object.keys(f).filter((k) => /^#[A-Za-z]$/.test(k) && Array.isArray(f[k]))
          .map((k) => [k, [...new Set(f[k])].reduce((n, v) => n + store.tagCount(k[1], v), 0)]);
        if (sizes.length > 0) {
          const [tag] = sizes.reduce((a, b) => (b[1] < a[1] ? b : a));
          const candidates = new Map();
          for (const v of new Set(f[tag])) for (const ev of store.byTag(tag[1], v)) candidates.set(ev.id, ev);
          pool = candidates.values();
        }
      }
      let matches = [...pool].filter((ev) => matchFilter(rest, ev) && hooks.every((h) => !h.matches || h.matches(f, ev) !== false));
      if (typeof f.before_id === 'string' && typeof f.until === 'number') {
        const cursor = f.before_id.toLowerCase();
        matches = matches.filter((ev) => ev.created_at < f.until || ev.id < cursor);
      }
      matches.sort(newestFirst);
      if (typeof f.limit === 'number' && f.limit >= 0) matches = matches.slice(0, f.limit);
      for (const ev of matches) found.set(ev.id, ev);
    }
    return [...found.values()].sort(newestFirst);
  }

  function filterProblem(f) {
    if (!f || typeof f !== 'object' || Array.isArray(f)) return 'filter is not an object';
    for (const [k, v] of Object.entries(f)) {
      if (k === 'ids' || k === 'authors' || k[0] === '#') {
        if (!Array.isArray(v) || v.some((x) => typeof x !== 'string')) return `${k} must be an array of strings`;
      } else if (k === 'kinds') {
        if (!Array.isArray(v) || v.some((x) => !Number.isInteger(x))) return 'kinds must be an array of integers';
      } else if (k === 'since' || k === 'until' || k === 'limit') {
        if (!Number.isInteger(v)) return `${k} must be an integer`;
      } else if (k === 'before_id') {
        if (typeof v !== 'string') return 'before_id must be a string';
      }
    }
    return null;
  }

  // ---- authentication ----------------------------------------------------

  function checkNip98(req, fullUrl, body) {
    const { event, error } = decodeAuthEvent(req.headers.authorization);
    if (error) return { ok: false, reason: error, event };
    if (event.kind !== NIP98_KIND) return { ok: false, reason: `wrong kind ${event.kind}`, event };
    if (Math.abs(now() - event.created_at) > NIP98_WINDOW_SECS) return { ok: false, reason: 'created_at out of range', event };
    if (tagValue(event, 'u') !== fullUrl) return { ok: false, reason: 'u tag does not match the request URL', event };
    if (tagValue(event, 'method') !== req.method) return { ok: false, reason: 'method tag does not match', event };
    const payload = tagValue(event, 'payload');
    if (body.length > 0 && payload === undefined) return { ok: false, reason: 'payload tag missing', event };
    if (payload !== undefined && payload !== sha256Hex(body)) return { ok: false, reason: 'payload tag does not match the body', event };
    return { ok: true, event, pubkey: event.pubkey };
  }

  function checkBlossom(req, action, body) {
    const { event, error } = decodeAuthEvent(req.headers.authorization);
    if (error) return { ok: false, reason: error, event };
    if (event.kind !== BLOSSOM_KIND) return { ok: false, reason: `wrong kind ${event.kind}`, event };
    if (event.created_at > now() + NIP98_WINDOW_SECS) return { ok: false, reason: 'created_at in the future', event };
    if (tagValue(event, 't') !== action) return { ok: false, reason: `t tag is not ${action}`, event };
    const exp = Number(tagValue(event, 'expiration'));
    if (!Number.isInteger(exp) || exp <= now()) return { ok: false, reason: 'authorization expired', event };
    const server = tagValue(event, 'server');
    const names = [authorityOf(url), authorityOf(`${url.split(':')[0]}://${req.headers.host}`)];
    if (server === undefined ? requireServerTag : !names.includes(server)) {
      return { ok: false, reason: 'server tag does not name this server', event };
    }
    if (action === 'upload') {
      const hash = sha256Hex(body);
      if (tagValue(event, 'x') !== hash) return { ok: false, reason: 'x tag does not match the body', event };
      if (req.headers['x-sha-256'] !== hash) return { ok: false, reason: 'X-SHA-256 does not match the body', event };
    }
    return { ok: true, event, pubkey: event.pubkey };
  }

  const unauthorized = (auth) => jsonReply(401, { error: `unauthorized: ${auth.reason}` });

  // ---- routes ------------------------------------------------------------

  function handleInfo(ctx) {
    const accept = ctx.req.headers.accept ?? '';
    if (!accept.includes('application/nostr+json')) {
      return { status: 200, headers: { 'content-type': 'text/plain' }, body: 'sorn stand-in relay\n' };
    }
    const body = typeof info === 'string' ? info : JSON.stringify(info);
    return { status: 200, headers: { 'content-type': 'application/nostr+json', 'access-control-allow-origin': '*' }, body };
  }

  function handleQuery(ctx) {
    if (checkAuth && !ctx.auth.ok) return unauthorized(ctx.auth);
    let filters;
    try {
      filters = JSON.parse(ctx.text);
    } catch {
      return jsonReply(400, { error: 'invalid: body is not JSON' });
    }
    if (!Array.isArray(filters)) return jsonReply(400, { error: 'invalid: body must be an array of filters' });
    for (const f of filters) {
      const p = filterProblem(f);
      if (p) return jsonReply(400, { error: `invalid: ${p}` });
    }
    let events = query(filters);
    for (const h of hooks) {
      if (h.afterQuery) events = h.afterQuery(filters, events, ctx) ?? events;
    }
    return jsonReply(200, events);
  }

  function handleEvents(ctx) {
    if (checkAuth && !ctx.auth.ok) return unauthorized(ctx.auth);
    const ev = parseEventJson(ctx.text);
    if (!ev) return jsonReply(400, { error: 'invalid: body is not a JSON event' });
    const eventId = typeof ev.id === 'string' ? ev.id : '';
    const problem = eventProblem(ev);
    if (problem) return jsonReply(200, { event_id: eventId, accepted: false, message: problem });
    if (ev.tags.some((t) => t.length === 1 && t[0] === '-') && ctx.auth.pubkey !== ev.pubkey) {
      return jsonReply(200, { event_id: eventId, accepted: false, message: 'auth-required: this event may only be published by its author' });
    }
    for (const h of hooks) {
      const answer = h.onEvent?.(ev, ctx);
      if (answer) return jsonReply(200, { event_id: ev.id, ...answer });
    }
    const result = storeEvent(ev);
    const { accepted, message } = result;
    if (channelState && accepted && message === '') applyChannelRequest(ev);
    for (const h of hooks) h.afterStore?.(ev, result, ctx);
    return jsonReply(200, { event_id: ev.id, accepted, message });
  }

  // With channelState, channel requests (9000-9022) update relay-signed channel
  // metadata (39000) and member lists (39002), as a real relay keeps them; only
  // the demo asks for it (the tests seed these events themselves).
  const channelMeta = new Map(); // channel id -> { tags, members: Map(pubkey -> role) }
  function applyChannelRequest(ev) {
    const id = tagValue(ev, 'h');
    if (typeof id !== 'string' || ![9000, 9001, 9002, 9007, 9008, 9021, 9022].includes(ev.kind)) return;
    if (ev.kind === 9007) channelMeta.set(id, { tags: new Map(), members: new Map([[ev.pubkey, 'owner']]) });
    const ch = channelMeta.get(id);
    if (!ch) return;
    for (const [name, value, ...rest] of ev.tags) {
      if (ev.kind === 9000 && name === 'p') ch.members.set(value, tagValue(ev, 'role') ?? 'member');
      if (ev.kind === 9001 && name === 'p') ch.members.delete(value);
      if (ev.kind !== 9007 && ev.kind !== 9002) continue;
      if (name === 'visibility') ch.tags.set('visibility', [value === 'private' ? 'private' : 'public']);
      else if (name === 'channel_type') ch.tags.set('t', ['t', value]);
      else if (['name', 'about', 'topic', 'purpose', 'archived', 'ttl'].includes(name)) ch.tags.set(name, [name, value, ...rest]);
    }
    if (ev.kind === 9021) ch.members.set(ev.pubkey, 'member');
    if (ev.kind === 9022) ch.members.delete(ev.pubkey);
    if (ev.kind === 9008) ch.tags.set('archived', ['archived', 'true']);
    relay.seed(sign({ kind: 39000, tags: [['d', id], ...ch.tags.values()] }));
    relay.seed(sign({ kind: 39002, tags: [['d', id], ...[...ch.members].map(([p, role]) => ['p', p, '', role])] }));
  }

  const EXT = { 'image/png': 'png', 'image/gif': 'gif', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'video/mp4': 'mp4' };

  function handleUpload(ctx) {
    const auth = ctx.blossom;
    if (checkAuth && !auth.ok) return unauthorized(auth);
    const hash = sha256Hex(ctx.body);
    const type = ctx.req.headers['content-type'] || 'application/octet-stream';
    const uploaded = now();
    blobs.set(hash, { data: ctx.body, type, uploaded, intent: ctx.req.headers['x-sorn-upload-intent'] });
    const ext = EXT[type];
    return jsonReply(200, {
      url: `${url}/media/${hash}${ext ? `.${ext}` : ''}`,
      sha256: hash,
      size: ctx.body.length,
      type,
      uploaded,
    });
  }

  function handleMedia(ctx) {
    const seg = ctx.path.slice('/media/'.length);
    const m = /^([0-9a-f]{64})(\.[a-z0-9]{1,8}|\.thumb\.jpg)?$/.exec(seg);
    if (!m) return jsonReply(400, { error: 'invalid: bad media path' });
    const auth = ctx.blossom;
    if (checkAuth && !auth.ok) return unauthorized(auth);
    const blob = blobs.get(m[2] === '.thumb.jpg' ? `${m[1]}.thumb.jpg` : m[1]);
    if (!blob) return jsonReply(404, { error: 'blob not found' });
    return { status: 200, headers: { 'content-type': blob.type }, body: blob.data };
  }

  function handleModeration(ctx, which) {
    if (checkAuth && !ctx.auth.ok) return unauthorized(ctx.auth);
    let rows = moderation[which];
    if (which !== 'restricted') {
      const limitText = ctx.query.get('limit');
      if (limitText !== null) {
        const limit = Number(limitText);
        if (!Number.isInteger(limit) || limit < 0) return jsonReply(400, { error: 'invalid limit' });
        const status = ctx.query.get('status');
        if (status !== null) rows = rows.filter((r) => r.status === status);
        rows = rows.slice(0, limit);
      }
    }
    return jsonReply(200, rows);
  }

  function route(ctx) {
    for (const h of hooks) {
      const reply = h.route?.(ctx);
      if (reply) return reply;
    }
    const { method, path } = ctx;
    if (path === '/' && method === 'GET') return handleInfo(ctx);
    if (path === '/query') return method === 'POST' ? handleQuery(ctx) : jsonReply(405, { error: 'method not allowed' });
    if (path === '/events') return method === 'POST' ? handleEvents(ctx) : jsonReply(405, { error: 'method not allowed' });
    if (path === '/upload' || path === '/media/upload') {
      return method === 'PUT' ? handleUpload(ctx) : jsonReply(405, { error: 'method not allowed' });
    }
    if (path.startsWith('/media/') && method === 'GET') return handleMedia(ctx);
    const mod = /^\/moderation\/(reports|restricted|audit)$/.exec(path);
    if (mod && method === 'GET') return handleModeration(ctx, mod[1]);
    return jsonReply(404, { error: 'not found' });
  }

  // ---- scripted steps ----------------------------------------------------

  function normaliseStep(step) {
    if (typeof step === 'number') return { status: step };
    if (step === 'pass' || step === null || step === undefined) return { pass: true };
    if (step === 'stall') return { stall: true };
    if (step === 'non-json') return { nonJson: true };
    if (typeof step === 'string') return { destroy: step };
    return step;
  }

  // Turns a step into the reply to send, or a fault action.
  function stepReply(step, ctx, normal) {
    if (step.stall === 'mid-body') return { ...customReply(step), midBody: true, hold: true };
    if (step.stall) return { stall: true };
    if (step.destroy === 'after-request') return { destroy: true };
    if (step.destroy === 'mid-body') {
      const base = step.status !== undefined ? customReply(step) : normal ?? jsonReply(200, []);
      return { ...base, midBody: true };
    }
    if (step.redirect !== undefined) {
      return { status: step.status ?? 302, headers: { location: step.redirect, 'content-type': 'text/plain' }, body: step.body ?? 'moved' };
    }
    if (step.nonJson) return { status: step.status ?? 200, headers: { 'content-type': 'text/html' }, body: step.body ?? '<html>not json</html>' };
    if (step.retryIn !== undefined) {
      const field = step.field ?? 'error';
      return jsonReply(step.status ?? 429, { [field]: `${step.prefix ?? 'rate limited: '}retry in ${step.retryIn}s` });
    }
    if (step.accepted !== undefined || step.duplicate) {
      const ev = parseEventJson(ctx.text);
      const ownId = ev && typeof ev.id === 'string' ? ev.id : '';
      const eventId = step.eventId ?? (step.upperId ? ownId.toUpperCase() : ownId);
      const accepted = step.duplicate ? step.accepted ?? true : step.accepted;
      const message = step.message ?? (step.duplicate ? 'duplicate: already have this event' : '');
      return jsonReply(step.status ?? 200, { event_id: eventId, accepted, message, ...(step.extra ?? {}) });
    }
    if (step.status !== undefined) return customReply(step);
    return normal;
  }

  function customReply(step) {
    const headers = { ...(step.headers ?? {}) };
    let body;
    if (step.body !== undefined) body = step.body;
    else if (step.json !== undefined) body = JSON.stringify(step.json);
    else if (step.error !== undefined || step.message !== undefined) {
      const obj = {};
      if (step.error !== undefined) obj.error = step.error;
      if (step.message !== undefined) obj.message = step.message;
      body = JSON.stringify(obj);
    } else if (step.status >= 400) body = JSON.stringify({ error: STATUS_TEXT[step.status] ?? `status ${step.status}` });
    else body = '';
    if (!Object.keys(headers).some((h) => h.toLowerCase() === 'content-type')) {
      headers['content-type'] = step.body !== undefined ? 'text/plain' : 'application/json';
    }
    return { status: step.status, headers, body, chunked: step.chunked === true };
  }

  // A step runs the relay's own handling (storing the event, the upload...)
  // when it passes, or when it asks to with `process: true` (a reply lost
  // after the relay acted on the request).
  function stepRunsHandler(step) {
    if (step.pass || step.process) return true;
    if (step.destroy === 'mid-body' && step.status === undefined) return true;
    // A step that only changes how the reply goes out changes the normal reply.
    const keys = Object.keys(step);
    return keys.length > 0 && keys.every((k) => k === 'delayMs' || k === 'marks');
  }

  const BYTE_ORDER_MARK = Buffer.from([0xef, 0xbb, 0xbf]);

  // The reply with `marks` byte-order marks before its body.
  function marked(reply, marks) {
    if (!marks || reply.body === undefined) return reply;
    const body = Buffer.isBuffer(reply.body) ? reply.body : Buffer.from(reply.body);
    return { ...reply, body: Buffer.concat([...Array(marks).fill(BYTE_ORDER_MARK), body]) };
  }

  function send(res, socket, reply) {
    if (reply.stall) {
      stalled.add(socket);
      return;
    }
    if (reply.destroy) {
      socket.destroy();
      return;
    }
    const body = Buffer.isBuffer(reply.body) ? reply.body : Buffer.from(reply.body ?? '');
    if (reply.midBody) {
      const declared = Math.max(body.length, 2) * 2;
      res.writeHead(reply.status, { ...reply.headers, 'content-length': String(declared) });
      const part = body.length > 0 ? body.subarray(0, Math.ceil(body.length / 2)) : Buffer.from('[');
      if (reply.hold) {
        stalled.add(socket);
        res.write(part);
      } else {
        res.write(part, () => setTimeout(() => socket.destroy(), 20));
      }
      return;
    }
    if (reply.chunked) {
      // No Content-Length: the body goes out in chunks of 256 KiB (transfer-encoding chunked).
      res.writeHead(reply.status, reply.headers);
      for (let at = 0; at < body.length; at += 256 * 1024) res.write(body.subarray(at, at + 256 * 1024));
      res.end();
      return;
    }
    res.writeHead(reply.status, { ...reply.headers, 'content-length': String(body.length) });
    res.end(body);
  }

  server.on('request', (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      onRequest(req, res, Buffer.concat(chunks)).catch((err) => {
        if (!res.headersSent) {
          res.writeHead(500, { 'content-type': 'application/json' });
          res.end(JSON.stringify({ error: `stand-in relay failure: ${err.message}` }));
        }
      });
    });
  });

  async function onRequest(req, res, body) {
    const target = new URL(req.url, url);
    const path = target.pathname;
    const fullUrl = `${tls ? 'https' : 'http'}://${req.headers.host}${req.url}`;
    const attempt = attempts.get(path) ?? 0;
    attempts.set(path, attempt + 1);
    let queue = scripts.get(path);
    if (!queue || queue.length === 0) {
      // A key ending in "/*" scripts every path under that prefix.
      for (const [key, q] of scripts) {
        if (key.endsWith('/*') && path.startsWith(key.slice(0, -1)) && q.length > 0) {
          queue = q;
          break;
        }
      }
    }
    const step = queue && queue.length > 0 ? normaliseStep(queue.shift()) : null;

    const text = body.toString('utf8');
    const ctx = { req, method: req.method, path, query: target.searchParams, body, text, fullUrl };
    const blossomPath = path === '/upload' || path === '/media/upload' || (path.startsWith('/media/') && req.method === 'GET');
    if (blossomPath) ctx.blossom = checkBlossom(req, path.startsWith('/media/') && req.method === 'GET' && path !== '/media/upload' ? 'get' : 'upload', body);
    else if (path !== '/') ctx.auth = checkNip98(req, fullUrl, body);
    else ctx.auth = { ok: true };

    const entry = {
      method: req.method,
      path,
      url: req.url,
      fullUrl,
      query: Object.fromEntries(target.searchParams),
      headers: { ...req.headers },
      authTag: req.headers['x-auth-tag'],
      auth: ctx.blossom ?? ctx.auth,
      body,
      text,
      json: (() => { try { return JSON.parse(text); } catch { return undefined; } })(),
      time: Date.now(),
      attempt,
      step,
    };
    if (keepLog) log.push(entry);

    const normal = !step || stepRunsHandler(step) ? route(ctx) : null;
    const reply = step ? marked(stepReply(step, ctx, normal), step.marks) : normal;
    entry.status = reply.status;
    if (step?.delayMs) await new Promise((r) => setTimeout(r, step.delayMs));
    if (stopped) return;
    send(res, req.socket, reply);
  }

  // ---- WebSocket ---------------------------------------------------------

  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    if (new URL(req.url, url).pathname !== '/') {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => onWs(ws, req));
  });

  function wsSend(ws, item) {
    if (ws.readyState !== ws.OPEN) return;
    if (Array.isArray(item)) ws.send(JSON.stringify(item));
    else if (typeof item === 'string') ws.send(item);
    else if (item.binary !== undefined) ws.send(Buffer.from(item.binary), { binary: true });
    else if (item.ping !== undefined) ws.ping(Buffer.from(item.ping));
    else if (item.close) ws.close(typeof item.close === 'number' ? item.close : undefined);
    else if (item.terminate) ws.terminate();
    else if (item.text !== undefined) ws.send(item.text);
  }

  async function wsFrames(ws, items) {
    for (const item of items ?? []) {
      if (item && item.delayMs !== undefined) await new Promise((r) => setTimeout(r, item.delayMs));
      else wsSend(ws, item);
    }
  }

  function checkAuthEvent(ev, session) {
    const problem = eventProblem(ev);
    if (problem) return problem;
    if (ev.kind !== AUTH_KIND) return `invalid: wrong kind ${ev.kind}`;
    if (Math.abs(now() - ev.created_at) > AUTH_EVENT_WINDOW_SECS) return 'invalid: created_at out of range';
    if (tagValue(ev, 'challenge') !== session.challenge) return 'invalid: challenge does not match';
    if (!relayTagOk(tagValue(ev, 'relay'), session.req)) return 'invalid: relay tag does not name this relay';
    return null;
  }

  function onWs(ws, req) {
    const plan = wsPlans.length > 0 ? wsPlans.shift() : {};
    const session = {
      plan, req, url: req.url, headers: { ...req.headers }, challenge: null, authed: false, authEvent: null,
      authProblem: null, events: [], received: [], pongs: [], closed: false, time: Date.now(),
    };
    wsSessions.push(session);
    let chain = Promise.resolve();
    const queueWork = (fn) => { chain = chain.then(fn).catch(() => {}); };

    ws.on('pong', (data) => session.pongs.push(Buffer.from(data)));
    ws.on('close', () => { session.closed = true; });
    ws.on('error', () => {});
    ws.on('message', (data, isBinary) => {
      const text = Buffer.from(data).toString('utf8');
      session.received.push({ text, binary: isBinary, time: Date.now() });
      queueWork(() => onWsMessage(ws, session, text, isBinary));
    });

    queueWork(async () => {
      await wsFrames(ws, plan.before);
      if (plan.noAuth || plan.auth === false) return;
      session.challenge = plan.challenge ?? randomBytes(16).toString('hex');
      wsSend(ws, ['AUTH', session.challenge]);
      await wsFrames(ws, plan.afterChallenge);
    });
  }

  async function onWsMessage(ws, session, text, isBinary) {
    const { plan } = session;
    if (isBinary) return;
    let msg;
    try {
      msg = JSON.parse(text);
    } catch {
      wsSend(ws, ['NOTICE', 'error: could not parse message']);
      return;
    }
    if (!Array.isArray(msg) || typeof msg[0] !== 'string') {
      wsSend(ws, ['NOTICE', 'error: message is not an array']);
      return;
    }
    const [type] = msg;
    if (type === 'AUTH') {
      const ev = msg[1];
      session.authEvent = ev;
      const problem = ev && typeof ev === 'object' ? checkAuthEvent(ev, session) : 'invalid: missing event';
      session.authProblem = problem;
      if (plan.closeAfterAuth) {
        ws.close();
        return;
      }
      await wsFrames(ws, plan.beforeAuthOk);
      const ok = plan.authOk ?? !problem;
      session.authed = ok;
      wsSend(ws, ['OK', ev?.id ?? '', ok, plan.authMessage ?? (problem ?? '')]);
      await wsFrames(ws, plan.afterAuthOk);
      return;
    }
    if (type === 'EVENT') {
      const ev = msg[1];
      const id = ev && typeof ev.id === 'string' ? ev.id : '';
      session.events.push(ev);
      let ok;
      let message;
      if (!session.authed) {
        ok = false;
        message = 'auth-required: authenticate first';
      } else {
        const problem = ev && typeof ev === 'object' ? eventProblem(ev) : 'invalid: missing event';
        if (problem) {
          ok = false;
          message = problem;
        } else if (!isEphemeral(ev.kind) || ev.pubkey !== session.authEvent?.pubkey) {
          // The socket carries only ephemeral events, each from the key that authenticated it.
          ok = false;
          message = isEphemeral(ev.kind)
            ? 'restricted: event author is not the authenticated key'
            : 'restricted: only ephemeral events are accepted over this socket';
        } else if (plan.eventOk === false) {
          ok = false;
          message = plan.eventMessage ?? 'blocked: refused';
        } else {
          const ctx = { ws: true, session, auth: { ok: true, pubkey: session.authEvent?.pubkey } };
          const answer = hooks.map((h) => h.onEvent?.(ev, ctx)).find((a) => a);
          const result = answer ?? storeEvent(ev);
          ({ accepted: ok, message } = result);
          if (!answer) for (const h of hooks) h.afterStore?.(ev, result, ctx);
          if (plan.eventMessage !== undefined) message = plan.eventMessage;
        }
      }
      if (plan.okOtherIdFirst) wsSend(ws, ['OK', randomBytes(32).toString('hex'), true, '']);
      await wsFrames(ws, plan.beforeEventOk);
      wsSend(ws, ['OK', id, ok, message]);
      await wsFrames(ws, plan.afterEventOk);
      return;
    }
    if (type === 'REQ' && typeof msg[1] === 'string') {
      for (const ev of query(msg.slice(2).filter((f) => !filterProblem(f)))) wsSend(ws, ['EVENT', msg[1], ev]);
      wsSend(ws, ['EOSE', msg[1]]);
      return;
    }
    if (type === 'CLOSE') return;
    wsSend(ws, ['NOTICE', `error: unknown message type ${type}`]);
  }

  // ---- public interface --------------------------------------------------

  // Signs with the relay's key, dated now; a replaceable or addressable event without a date of its own
  // is dated after the version it replaces (the relay may rewrite its state twice in one second).
  function sign(template) {
    const ev = { created_at: now(), content: '', tags: [], ...template };
    const addr = template.created_at === undefined ? addressOf({ ...ev, pubkey }) : null;
    const stored = addr === null ? undefined : store.atAddress(addr)[0];
    if (stored && stored.created_at >= ev.created_at) ev.created_at = stored.created_at + 1;
    return finalizeEvent(ev, secretKey);
  }

  const relay = {
    url,
    wsUrl,
    port,
    secretKey,
    pubkey,
    log,
    wsSessions,
    moderation,
    // Queue steps for a path (without its query); each request to the path
    // takes the next one, and an empty queue means normal handling.
    script(path, steps) {
      const q = scripts.get(path) ?? [];
      q.push(...(Array.isArray(steps) ? steps : [steps]));
      scripts.set(path, q);
      return relay;
    },
    // Plans for the next WebSocket connections, one per connection.
    scriptWs(plans) {
      wsPlans.push(...(Array.isArray(plans) ? plans : [plans]));
      return relay;
    },
    // Stores events without any check (tests plant bad ones too), but by the relay's replacement rules:
    // a version older than the stored one of its address is not kept.
    seed(events) {
      for (const ev of Array.isArray(events) ? events : [events]) store.set(ev.id, ev);
      return relay;
    },
    // Stores events as given, beside the versions their address holds: only for tests whose point is a
    // misbehaving relay that keeps and serves superseded versions.
    plant(events) {
      for (const ev of Array.isArray(events) ? events : [events]) store.plant(ev);
      return relay;
    },
    // Scripted steps and plans not yet used, for tests that expect all consumed.
    unusedSteps() {
      const out = {};
      for (const [k, q] of scripts) if (q.length > 0) out[k] = [...q];
      if (wsPlans.length > 0) out.ws = [...wsPlans];
      return out;
    },
    events() {
      return [...store.values()].sort(newestFirst);
    },
    sign,
    // Publishes the archive snapshot (kind 13535, protected) naming these keys; without a date of its
    // own it is dated after the snapshot it replaces, as sign() dates every rewrite of the relay's state.
    setArchived(pubkeys, { extraTags = [], createdAt } = {}) {
      const dated = createdAt === undefined ? {} : { created_at: createdAt };
      const ev = sign({ kind: SNAPSHOT_KIND, ...dated, tags: [['-'], ...pubkeys.map((p) => ['p', p]), ...extraTags] });
      relay.seed(ev);
      return ev;
    },
    // The information document: an object, or a raw text to serve verbatim.
    setInfo(value) {
      info = value;
      return relay;
    },
    seedBlob(data, { type = 'application/octet-stream', thumb = false } = {}) {
      const buf = Buffer.from(data);
      const hash = sha256Hex(buf);
      blobs.set(thumb ? `${thumb}.thumb.jpg` : hash, { data: buf, type, uploaded: now() });
      return hash;
    },
    blobs,
    requests(path) {
      return log.filter((e) => e.path === path);
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      for (const ws of wss.clients) ws.terminate();
      wss.close();
      for (const s of stalled) s.destroy();
      for (const s of openSockets) s.destroy();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };

  const api = {
    sign, seed: relay.seed, storeEvent, query, events: relay.events, store, deleted, blobs, url, wsUrl, pubkey,
    secretKey, options, jsonReply, now, tagValue, log, relay: () => relay,
  };
  for (const mod of await loadModules(options.modules)) {
    const h = (await mod.register(api)) ?? {};
    hooks.push(h);
    for (const [name, fn] of Object.entries(h.methods ?? {})) {
      if (name in relay) throw new Error(`relay module method ${name} is already defined`);
      relay[name] = fn;
    }
  }
  return relay;
}

const MODULE_DIR = join(dirname(fileURLToPath(import.meta.url)), 'modules');
const moduleCache = new Map();

// The family modules, in name order, or only those named.
async function loadModules(names) {
  let files;
  try {
    files = readdirSync(MODULE_DIR).filter((f) => f.endsWith('.js')).sort();
  } catch {
    files = [];
  }
  if (names) files = files.filter((f) => names.includes(f.slice(0, -3)));
  const mods = [];
  for (const f of files) {
    if (!moduleCache.has(f)) moduleCache.set(f, await import(pathToFileURL(join(MODULE_DIR, f)).href));
    mods.push(moduleCache.get(f));
  }
  return mods;
}

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--port') out.port = Number(argv[++i]);
    else if (a === '--host') out.listenHost = out.host = argv[++i];
    else if (a === '--channel-state') out.channelState = true;
    else if (a === '--help') out.help = true;
    else throw new Error(`unknown argument: ${a}`);
  }
  return out;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`${e.message}\nusage: node tests/relay/server.js [--port N] [--host ADDR]\n`);
    process.exit(2);
  }
  if (args.help) {
    process.stdout.write('usage: node tests/relay/server.js [--port N] [--host ADDR] [--channel-state]\n');
    process.exit(0);
  }
  const relay = await startRelay({ port: args.port ?? 3000, host: args.host, listenHost: args.listenHost, keepLog: false,
    channelState: args.channelState });
  process.stderr.write(`stand-in relay on ${relay.url} (relay key ${relay.pubkey})\n`);
  const shutdown = () => relay.stop().then(() => process.exit(0));
  process.on('SIGTERM', shutdown);
  process.on('SIGINT', shutdown);
}
