// Git collaboration (NIP-34): repository announcements (kind 30617) are revisions of one address
// (author and d tag), replaced by the core as NIP-01 says; a write that loses is answered as an
// accepted "duplicate:", which is how a command learns that another writer got there first. A revision
// dated at or before a NIP-09 deletion of its address (kind 5 with an `a` tag, which the core applies
// to stored revisions) is refused.
const REPO_KIND = 30617;

export function register(api) {
  const dTag = (ev) => api.tagValue(ev, 'd') ?? '';
  const deletedUntil = (ev) => {
    const coordinate = `${ev.kind}:${ev.pubkey}:${dTag(ev)}`;
    let until = -1;
    for (const del of api.store.values()) {
      if (del.kind !== 5 || del.pubkey !== ev.pubkey) continue;
      if (del.tags.some((t) => t[0] === 'a' && t[1] === coordinate)) until = Math.max(until, del.created_at);
    }
    return until;
  };
  return {
    onEvent(ev) {
      if (ev.kind !== REPO_KIND) return undefined;
      if (api.store.has(ev.id)) return undefined; // the core's own duplicate answer
      if (ev.created_at <= deletedUntil(ev)) {
        return { accepted: false, message: 'blocked: this address was deleted' };
      }
      return undefined;
    },
  };
}
