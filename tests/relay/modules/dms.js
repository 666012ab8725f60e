// Direct-message conversations as the relay keeps them: a request to open one
// (41010), to add a member (41011) or to hide one from the requester's own list
// (41012) is answered by the relay, which keeps one relay-signed conversation
// list entry (41001: ["d", id] and one ["p", key] per participant) per
// conversation. An open names the conversation the relay uses in its reply
// message, "response:" followed by {"channel_id": ...}; opening the same set of
// participants again reuses the conversation.
//   relay.dmConversations() -> [{ id, participants }]
//   relay.dmHidden(pubkey) -> [conversation id]
export function register(api) {
  const conversations = new Map(); // id -> { participants: [keys], entryId }
  const hidden = new Map(); // reader pubkey -> Set of conversation ids

  const pTags = (ev) => ev.tags.filter((t) => t[0] === 'p' && typeof t[1] === 'string').map((t) => t[1]);
  const sameSet = (a, b) => a.length === b.length && [...a].sort().every((k, i) => k === [...b].sort()[i]);

  function publishEntry(id) {
    const conv = conversations.get(id);
    if (conv.entryId) api.store.delete(conv.entryId);
    const entry = api.sign({ kind: 41001, tags: [['d', id], ...conv.participants.map((p) => ['p', p])] });
    api.seed(entry);
    conv.entryId = entry.id;
  }

  function open(ev) {
    const d = api.tagValue(ev, 'd');
    if (typeof d !== 'string' || d === '') return { accepted: false, message: 'invalid: missing d tag' };
    const participants = [...new Set([ev.pubkey, ...pTags(ev)])];
    const stored = api.storeEvent(ev);
    if (!stored.accepted) return stored;
    let id = d;
    for (const [cid, conv] of conversations) if (sameSet(conv.participants, participants)) id = cid;
    if (!conversations.has(id)) {
      conversations.set(id, { participants, entryId: null });
      publishEntry(id);
    }
    if (stored.message.startsWith('duplicate')) return stored;
    return { accepted: true, message: `response:${JSON.stringify({ channel_id: id })}` };
  }

  function addMember(ev) {
    const conv = conversations.get(api.tagValue(ev, 'h'));
    if (!conv) return { accepted: false, message: 'invalid: unknown conversation' };
    if (!conv.participants.includes(ev.pubkey)) return { accepted: false, message: 'restricted: not a participant' };
    const stored = api.storeEvent(ev);
    if (!stored.accepted) return stored;
    for (const p of pTags(ev)) if (!conv.participants.includes(p)) conv.participants.push(p);
    publishEntry(api.tagValue(ev, 'h'));
    return stored;
  }

  function hide(ev) {
    const id = api.tagValue(ev, 'h');
    if (!conversations.has(id)) return { accepted: false, message: 'invalid: unknown conversation' };
    const stored = api.storeEvent(ev);
    if (!stored.accepted) return stored;
    if (!hidden.has(ev.pubkey)) hidden.set(ev.pubkey, new Set());
    hidden.get(ev.pubkey).add(id);
    return stored;
  }

  return {
    onEvent(ev) {
      if (ev.kind === 41010) return open(ev);
      if (ev.kind === 41011) return addMember(ev);
      if (ev.kind === 41012) return hide(ev);
      return undefined;
    },
    // A hidden conversation leaves only the list of the reader who hid it.
    afterQuery(filters, events, ctx) {
      const reader = ctx.auth?.pubkey;
      const gone = hidden.get(reader);
      if (!gone) return undefined;
      return events.filter((ev) => ev.kind !== 41001 || !gone.has(api.tagValue(ev, 'd')));
    },
    methods: {
      dmConversations: () => [...conversations].map(([id, c]) => ({ id, participants: [...c.participants] })),
      dmHidden: (pubkey) => [...(hidden.get(pubkey) ?? [])],
    },
  };
}
