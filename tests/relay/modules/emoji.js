// Custom emoji sets (kind 30030, addressable). The core keeps only the newest
// revision of a set and answers a superseded write as an accepted duplicate
// ("duplicate: have a newer event"); this module remembers every revision it
// stored so that a test can make the relay return all of them, oldest or
// newest first, as some relays do.
//   relay.emojiVersions(order)   'oldest-first' | 'newest-first' | null (off)
//   relay.emojiHistory(events)   seeds revisions (also stores the newest)
//   relay.emojiRevisions()       every revision stored, in arrival order
import { matchFilter } from 'nostr-tools/filter';

export function register(api) {
  const history = [];
  let order = null;
  const remember = (ev) => {
    if (ev.kind === 30030 && !history.some((h) => h.id === ev.id)) history.push(ev);
  };
  return {
    afterStore(ev, result) {
      if (result.accepted && result.message === '') remember(ev);
    },
    afterQuery(filters, events) {
      if (!order || !filters.some((f) => Array.isArray(f.kinds) && f.kinds.includes(30030))) return undefined;
      const extra = history.filter((ev) => filters.some((f) => matchFilter({ ...f, limit: undefined }, ev)));
      const all = [...new Map([...events, ...extra].map((ev) => [ev.id, ev])).values()];
      all.sort((a, b) => a.created_at - b.created_at || (a.id < b.id ? -1 : 1));
      return order === 'newest-first' ? all.reverse() : all;
    },
    methods: {
      emojiVersions(value) {
        order = value;
      },
      emojiHistory(events) {
        for (const ev of events) remember(ev);
        const newest = [...events].sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1))[0];
        if (newest) api.seed(newest);
      },
      emojiRevisions: () => [...history],
    },
  };
}
