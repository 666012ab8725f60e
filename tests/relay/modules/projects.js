// Projects (kind 30621): a NIP-09 deletion of a project's address hides every version dated at or before
// it, also versions submitted after the deletion, as a relay that keeps deletions does. Superseded
// versions are the core's accepted "duplicate:" answers.
const PROJECT_KIND = 30621;

export function register(api) {
  const deletedUntil = (ev) => {
    const coordinate = `${PROJECT_KIND}:${ev.pubkey}:${api.tagValue(ev, 'd') ?? ''}`;
    let until = -1;
    for (const del of api.store.values()) {
      if (del.kind === 5 && del.pubkey === ev.pubkey && del.tags.some((t) => t[0] === 'a' && t[1] === coordinate)) {
        until = Math.max(until, del.created_at);
      }
    }
    return until;
  };
  return {
    matches(filter, ev) {
      if (ev.kind !== PROJECT_KIND) return undefined;
      return ev.created_at > deletedUntil(ev);
    },
  };
}
