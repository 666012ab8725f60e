// The users family on the stand-in relay: presence and owners' managed-agent records.
//
// Presence: every ephemeral kind 20001 update that arrives over the WebSocket becomes a relay-signed
// kind 40902 event naming its subject in a "p" tag (the newest per subject is kept). A query for kind
// 40902 by "authors" is answered with the presence of those subjects, as the real relay does.
//
// Methods: setPresence(pubkey, status, {createdAt}) -> event
//          agentRecord(ownerSk, agentKeyText, name, {createdAt, extra}) -> a signed kind 30177 event
//          (not stored: seed it, alone or in bulk, with relay.seed).
import { finalizeEvent } from 'nostr-tools/pure';

const PRESENCE_UPDATE = 20001;
const PRESENCE = 40902;
const AGENT_RECORD = 30177;

export function register(api) {
  const presenceOf = new Map(); // subject pubkey -> presence event id

  function setPresence(pubkey, status, { createdAt } = {}) {
    const ev = api.sign({ kind: PRESENCE, created_at: createdAt ?? api.now(), content: status,
      tags: [['p', pubkey], ['status', status]] });
    const old = presenceOf.get(pubkey);
    if (old) api.store.delete(old);
    presenceOf.set(pubkey, ev.id);
    api.seed(ev);
    return ev;
  }

  return {
    afterStore(ev, result, ctx) {
      if (!ctx.ws || ev.kind !== PRESENCE_UPDATE || !result.accepted) return;
      const status = api.tagValue(ev, 'status') ?? ev.content;
      setPresence(ev.pubkey, status, { createdAt: ev.created_at });
    },
    afterQuery(filters, events) {
      const wanted = filters.filter((f) => Array.isArray(f.kinds) && f.kinds.includes(PRESENCE) && Array.isArray(f.authors));
      if (wanted.length === 0) return undefined;
      const out = new Map(events.filter((e) => e.kind !== PRESENCE || e.pubkey !== api.pubkey).map((e) => [e.id, e]));
      for (const f of wanted) {
        const subjects = f.authors.filter((a) => presenceOf.has(a));
        const limit = typeof f.limit === 'number' ? f.limit : subjects.length;
        for (const s of subjects.slice(0, limit)) {
          const ev = api.store.get(presenceOf.get(s));
          if (ev) out.set(ev.id, ev);
        }
      }
      return [...out.values()];
    },
    methods: {
      setPresence,
      agentRecord(ownerSk, agentKeyText, name, { createdAt, extra = {} } = {}) {
        return finalizeEvent({ kind: AGENT_RECORD, created_at: createdAt ?? api.now(), tags: [['d', agentKeyText]],
          content: JSON.stringify({ name, persona_id: 'p', ...extra }) }, ownerSk);
      },
    },
  };
}
