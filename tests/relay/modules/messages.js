// The messages family's part of the stand-in relay: relay-signed channel member lists (kind 39002) of
// any size, members' kind-0 profiles (a few signed by their own keys, or thousands at once), NIP-50
// "search", and one-shot answers to the next lookup of an event by id.
//
// NIP-50 search is generic and applies to every query that carries "search" (other families reuse it):
// an event matches when each white-space separated term occurs, ignoring case, in its content.
import { finalizeEvent, getEventHash, getPublicKey } from 'nostr-tools/pure';
import { secp256k1 } from '@noble/curves/secp256k1.js';

export function searchMatches(search, ev) {
  const hay = String(ev.content ?? '').toLowerCase();
  return search.toLowerCase().split(/\s+/).filter(Boolean).every((term) => hay.includes(term));
}

export function register(api) {
  const lookupAnswers = [];

  // Distinct public keys without a secret key each: consecutive points seed*G, (seed+1)*G, ... cost one
  // point addition apiece instead of a scalar multiplication.
  function bulkKeys(count, seed) {
    const keys = [];
    let p = secp256k1.Point.BASE.multiply(BigInt(seed));
    for (let i = 0; i < count; i++) {
      p = p.add(secp256k1.Point.BASE);
      keys.push(p.toAffine().x.toString(16).padStart(64, '0'));
    }
    return keys;
  }

  function setMembers(channel, members, { createdAt, extraTags = [], kind = 39002, d = channel } = {}) {
    const tags = [['d', d]];
    for (const m of members) {
      const [pk, role] = Array.isArray(m) ? m : [m, 'member'];
      tags.push(['p', pk, '', role]);
    }
    tags.push(...extraTags);
    const ev = api.sign({ kind, tags, content: '', ...(createdAt === undefined ? {} : { created_at: createdAt }) });
    api.store.set(ev.id, ev);
    return ev;
  }

  return {
    matches(filter, ev) {
      if (typeof filter.search !== 'string') return undefined;
      return searchMatches(filter.search, ev);
    },
    afterQuery(filters, events) {
      if (lookupAnswers.length === 0 || !filters.some((f) => Array.isArray(f.ids))) return undefined;
      return lookupAnswers.shift();
    },
    methods: {
      // The channel's member list as the relay keeps it: kind 39002, signed by the relay, one "p" tag per
      // member (role "member" unless given as [pubkey, role]). extraTags follow the members.
      setMembers,
      // A kind-0 profile signed by its author. fields: the content object (or a raw content text).
      profile(sk, fields, { createdAt, kind = 0 } = {}) {
        const content = typeof fields === 'string' ? fields : JSON.stringify(fields);
        const ev = finalizeEvent({ kind, created_at: createdAt ?? api.now(), tags: [], content }, sk);
        api.store.set(ev.id, ev);
        return ev;
      },
      // count members named `${prefix}0`, `${prefix}1`, ... with their profiles and the member list. The
      // profiles have real ids but a placeholder signature: sorn reads profiles as data and never checks
      // them, and signing tens of thousands would take minutes. Returns the public keys in order.
      seedManyMembers(channel, count, { prefix = 'member-', seed = 7919 } = {}) {
        const keys = bulkKeys(count, seed);
        const createdAt = api.now() - 60;
        keys.forEach((pubkey, i) => {
          const ev = { kind: 0, pubkey, created_at: createdAt, tags: [], content: JSON.stringify({ name: `${prefix}${i}`, about: 'stand-in member' }) };
          ev.id = getEventHash(ev);
          ev.sig = '0'.repeat(128);
          api.store.set(ev.id, ev);
        });
        setMembers(channel, keys);
        return keys;
      },
      // The next query that looks an event up by "ids" is answered with this body (an array of events, or
      // any other JSON value), whatever it asked for.
      answerNextLookup(body) {
        lookupAnswers.push(body);
      },
      publicKeyOf(sk) {
        return getPublicKey(sk);
      },
    },
  };
}
