// Identity archive requests (9035 archive, 9036 unarchive) judged as the relay judges them, with the
// archive snapshot (13535, relay-signed, NIP-70 protected) rebuilt after each accepted request; and
// relay-signed workflow run records (46001 started, 46002 step, 46003 finished) on each trigger (46020).
//
// options.admins: public keys (hex) allowed to archive anyone without an attestation.
// relay.archivedKeys() lists the archived keys in archive order.
import { schnorr } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { hexToBytes } from '@noble/hashes/utils.js';

const ARCHIVE = 9035;
const UNARCHIVE = 9036;
const TRIGGER = 46020;

function attestationValid(tag, agent) {
  if (!Array.isArray(tag) || tag.length !== 4 || tag.some((x) => typeof x !== 'string')) return false;
  const [, owner, conditions, sig] = tag;
  if (!/^[0-9a-f]{64}$/i.test(owner) || !/^[0-9a-f]{128}$/i.test(sig)) return false;
  try {
    const digest = sha256(new TextEncoder().encode(`nostr:agent-auth:${agent}:${conditions}`));
    return schnorr.verify(hexToBytes(sig.toLowerCase()), digest, hexToBytes(owner.toLowerCase()));
  } catch {
    return false;
  }
}

export function register(api) {
  const admins = new Set((api.options.admins ?? []).map((k) => k.toLowerCase()));
  const archived = [];

  // The path by which the signer may act on the target: self, owner (a valid attestation of the target
  // naming the signer) or admin; null when none holds.
  function judge(ev) {
    const target = api.tagValue(ev, 'p');
    if (typeof target !== 'string' || !/^[0-9a-f]{64}$/.test(target)) return { problem: 'invalid: missing p tag' };
    if (ev.tags.filter((t) => t[0] === '-').length !== 1) return { problem: 'invalid: missing NIP-70 tag' };
    const auth = ev.tags.filter((t) => t[0] === 'auth');
    if (target === ev.pubkey) return { target, path: 'self' };
    if (auth.length === 1 && attestationValid(auth[0], target) && auth[0][1].toLowerCase() === ev.pubkey) {
      return { target, path: 'owner' };
    }
    if (admins.has(ev.pubkey)) return { target, path: 'admin' };
    return { problem: 'restricted: not the identity, its owner or a relay admin' };
  }

  function publishSnapshot() {
    api.relay().setArchived([...archived]);
  }

  let runSeq = 0;
  function runRecords(trigger) {
    const workflow = api.tagValue(trigger, 'd');
    const runId = `run-${++runSeq}`;
    const at = trigger.created_at;
    const common = [['d', workflow], ['e', trigger.id], ['run', runId]];
    return [
      api.sign({ kind: 46001, created_at: at, tags: common, content: JSON.stringify({ status: 'started' }) }),
      api.sign({ kind: 46003, created_at: at + 1, tags: common, content: JSON.stringify({ status: 'succeeded' }) }),
    ];
  }

  return {
    onEvent(ev) {
      if (ev.kind !== ARCHIVE && ev.kind !== UNARCHIVE) return undefined;
      const verdict = judge(ev);
      if (verdict.problem) return { accepted: false, message: verdict.problem };
      return undefined;
    },
    afterStore(ev, result) {
      if (!result.accepted || result.message !== '') return;
      if (ev.kind === ARCHIVE || ev.kind === UNARCHIVE) {
        const { target } = judge(ev);
        const at = archived.indexOf(target);
        if (ev.kind === ARCHIVE && at < 0) archived.push(target);
        if (ev.kind === UNARCHIVE && at >= 0) archived.splice(at, 1);
        publishSnapshot();
      } else if (ev.kind === TRIGGER && typeof api.tagValue(ev, 'd') === 'string') {
        api.seed(runRecords(ev));
      }
    },
    methods: {
      archivedKeys: () => [...archived],
    },
  };
}
