// Agent memories (kind 30174). The core already replaces addressable events as NIP-01 says (newest
// created_at wins, ties to the lower id, a dominated write answered with an accepted "duplicate:"), so
// this module adds only head queries answered in reversed order (for the tests of a relay that serves
// several versions, planted with relay.plant).
const MEMORY_KIND = 30174;

export function register(api) {
  let reversed = false;
  const isHeadQuery = (f) => Array.isArray(f.kinds) && f.kinds.includes(MEMORY_KIND) && Array.isArray(f['#d']);
  return {
    afterQuery(filters, events) {
      if (!reversed || !filters.some(isHeadQuery)) return undefined;
      return [...events].reverse();
    },
    methods: {
      // Head queries (those with "#d") answered oldest first from now on (or again newest first).
      memReverseReplies(on = true) {
        reversed = on;
      },
    },
  };
}
