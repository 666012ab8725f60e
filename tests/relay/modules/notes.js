// Long-form notes (kind 30023). The core removes the versions a NIP-09 "a" deletion names when it
// arrives; a real relay also hides versions of that address published later but dated at or before the
// deletion. This module adds that.
const NOTE_KIND = 30023;

export function register(api) {
  const deletedUntil = new Map(); // "kind:pubkey:d" -> newest deletion created_at by that author
  return {
    afterStore(ev, result) {
      if (ev.kind !== 5 || !result.accepted) return;
      for (const t of ev.tags) {
        if (t[0] !== 'a' || typeof t[1] !== 'string' || t[1].split(':')[1] !== ev.pubkey) continue;
        deletedUntil.set(t[1], Math.max(deletedUntil.get(t[1]) ?? -1, ev.created_at));
      }
    },
    matches(filter, ev) {
      if (ev.kind !== NOTE_KIND) return true;
      const until = deletedUntil.get(`${ev.kind}:${ev.pubkey}:${api.tagValue(ev, 'd') ?? ''}`);
      return until === undefined || ev.created_at > until;
    },
  };
}
