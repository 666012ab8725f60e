// A loopback responder for bench/read_memory.sh (kept under tests/ so that it finds the Node packages) that
// serves `sorn issues assign` a self operation on an issue whose log is 100,000 notes that each fail their
// check, so that the command must read and check every one:
//   - the context query (the issue root, the caller's newest note, the newest page of the log) gets the
//     root, signed by its author, and the first CONTEXT notes (default all): a page of 500 or more sends
//     the command on to the log read;
//   - the log read's first page (the notes of the author, the repository owner and the caller) gets
//     the same 100,000 notes; a later page (one that has "until") gets none, which ends the read;
//   - an event sent is accepted.
// Every note is kind 1, names the issue, the caller ("p") and an assignment, and is signed (in name) by one
// of the three keys, so none is set aside before its check. How each fails, by MODE:
//   badsig    its id is its hash, its signature is a sound signature of another event
//   badid     its id is the hash of another event
//   illtyped  a field NIP-01 types otherwise: a fractional or too large created_at, a kind as a string,
//             a tag value as a number, an upper-case id
//   nomatch   it does not answer the filter: its "t" is "comment" (its id is its hash, its signature fails)
//   mixed     the four in turn
// The last note of every reply is a bad-id one, well typed, so that the page gives its cursor.
//   node bench/assign_responder.mjs MODE OUT_DIR [CONTEXT]
// Writes OUT_DIR/env.sh (ISSUE, OWNER, CALLER: the caller is key 1, the script's own), then OUT_DIR/port,
// and serves until it is stopped; OUT_DIR/largest holds the size of the largest reply served, and
// OUT_DIR/queries a line per query: "context", "log" (the first page) or "later".
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { appendFileSync, writeFileSync } from 'node:fs';
import { schnorr } from '@noble/curves/secp256k1.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';

const [mode, out, context = '100000'] = process.argv.slice(2);
const MODES = ['badsig', 'badid', 'illtyped', 'nomatch'];
if (![...MODES, 'mixed'].includes(mode)) throw new Error(`unknown mode ${mode}`);
const COUNT = 100_000;
const CAP = 64 * 1024 * 1024;
const T = 1_700_000_000;
const secret = (n) => hexToBytes(n.toString(16).padStart(64, '0'));
const [caller, author, owner] = [1, 4, 5].map((n) => ({ sk: secret(n), pk: bytesToHex(schnorr.getPublicKey(secret(n))) }));

function hashOf(ev) {
  return createHash('sha256')
    .update(JSON.stringify([0, ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content]))
    .digest('hex');
}
// Signed with no auxiliary randomness, so that every run serves the same bytes.
function signed(template, signer) {
  const ev = { pubkey: signer.pk, ...template };
  const id = hashOf(ev);
  return { id, ...ev, sig: bytesToHex(schnorr.sign(hexToBytes(id), signer.sk, new Uint8Array(32))) };
}

const root = signed({ created_at: T - 100_000, kind: 1621,
  tags: [['a', `30617:${owner.pk}:r`], ['p', owner.pk], ['subject', 'bench']], content: 'bench issue' }, author);
// A signature that parses and must be verified in full, of an event other than the one it is put on.
const otherSig = signed({ created_at: T, kind: 1, tags: [], content: 'another event' }, caller).sig;

// The note i, failing its check as `flaw` says.
function note(i, flaw) {
  const signer = [author, owner, caller][i % 3];
  const ev = {
    pubkey: signer.pk,
    created_at: T - i,
    kind: 1,
    tags: [['e', root.id], ['p', caller.pk], ['t', flaw === 'nomatch' ? 'comment' : 'assignment']],
    content: 'Assigned this issue to bench',
  };
  const id = flaw === 'badid' ? hashOf({ ...ev, created_at: ev.created_at - 1 }) : hashOf(ev);
  const full = { id, ...ev, sig: otherSig };
  if (flaw !== 'illtyped') return JSON.stringify(full);
  switch ((i / MODES.length | 0) % 5) {
    case 0: return JSON.stringify(full).replace(`"created_at":${ev.created_at}`, `"created_at":${ev.created_at}.5`);
    case 1: return JSON.stringify({ ...full, created_at: 2 ** 53 + 2 });
    case 2: return JSON.stringify({ ...full, kind: '1' });
    case 3: return JSON.stringify({ ...full, tags: [...ev.tags, ['n', 1]] });
    default: return JSON.stringify({ ...full, id: id.toUpperCase() });
  }
}

const notes = [];
for (let i = 0; i < COUNT - 1; i++) notes.push(note(i, mode === 'mixed' ? MODES[i % MODES.length] : mode));
notes.push(note(COUNT - 1, 'badid'));
const logPage = Buffer.from(`[${notes.join(',')}]`);
const contextPage = Buffer.from(`[${[JSON.stringify(root), ...notes.slice(0, Number(context))].join(',')}]`);
if (contextPage.length >= CAP) throw new Error(`the context reply (${contextPage.length} bytes) passes the reply cap`);

let largest = 0;
function answer(text) {
  let filters;
  try {
    filters = JSON.parse(text);
  } catch {
    return Buffer.from('[]');
  }
  if (!Array.isArray(filters)) return Buffer.from('[]');
  let body = Buffer.from('[]');
  let query = 'later';
  if (filters.some((f) => f?.ids?.includes(root.id))) [body, query] = [contextPage, 'context'];
  else if (filters.some((f) => f && !('until' in f))) [body, query] = [logPage, 'log'];
  appendFileSync(`${out}/queries`, `${query}\n`);
  if (body.length > largest) {
    largest = body.length;
    writeFileSync(`${out}/largest`, `${largest}\n`);
  }
  return body;
}

const server = createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const text = Buffer.concat(chunks).toString();
    let body;
    if (req.url === '/events') {
      let id = '';
      try {
        id = String(JSON.parse(text).id);
      } catch {
        // answered as accepted all the same: the bench reads, it does not write
      }
      body = Buffer.from(JSON.stringify({ event_id: id, accepted: true, message: '' }));
    } else if (req.url === '/query') {
      body = answer(text);
    } else {
      body = Buffer.from(JSON.stringify({ name: 'bench' }));
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length, Connection: 'close' });
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  writeFileSync(`${out}/env.sh`, [`ISSUE=${root.id}`, `OWNER=${owner.pk}`, `CALLER=${caller.pk}`, ''].join('\n'));
  writeFileSync(`${out}/port`, `${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
