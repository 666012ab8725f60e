// A relay engine that answers a query identical to an earlier one from a cache, as a widely used engine
// does for one second by default: a read right after a write may still see the state from before it.
// A command that reads the head it replaces can then date its successor in the same second as the write
// it does not see, lose NIP-01's lowest-id tie, and get an accepted "duplicate" for an event the relay
// does not hold.
//
//   startRelay({ queryCache: true })             identical queries cached for 1,000 ms
//   startRelay({ queryCache: { ms: 5000 } })     for another time
//
// Queries are identical when their filters are (as JSON); a query by other filters (an event's own id)
// is never answered from the cache. Off unless asked for.
export function register(api) {
  const option = api.options.queryCache;
  if (!option) return {};
  const ms = typeof option === 'object' && option.ms !== undefined ? option.ms : 1000;
  const cache = new Map();
  let hits = 0;
  return {
    afterQuery(filters, events) {
      const key = JSON.stringify(filters);
      const at = Date.now();
      const kept = cache.get(key);
      if (kept && at - kept.at < ms) {
        hits += 1;
        return kept.events;
      }
      cache.set(key, { at, events });
      return undefined;
    },
    methods: {
      // The number of queries answered from the cache so far.
      cachedAnswers() {
        return hits;
      },
    },
  };
}
