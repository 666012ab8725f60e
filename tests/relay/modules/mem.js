// Agent memories (kind 30174). The core already replaces addressable events as NIP-01 says (newest
// created_at wins, ties to the lower id, a dominated write answered with an accepted "duplicate:"), so
// this module adds only head queries answered in reversed order (for the tests of a relay that serves
// several versions, planted with relay.plant) and a relay that ignores the paging cursor.
const MEMORY_KIND = 30174;

export function register(api) {
  let reversed = false;
  let ignoreCursor = false;
  const isMemoryQuery = (f) => Array.isArray(f.kinds) && f.kinds.includes(MEMORY_KIND);
  const isHeadQuery = (f) => isMemoryQuery(f) && Array.isArray(f['#d']);
  return {
    afterQuery(filters, events) {
      if (ignoreCursor && filters.some((f) => isMemoryQuery(f) && ('until' in f || 'before_id' in f))) {
        return api.query(filters.map(({ until, before_id, ...rest }) => rest));
      }
      if (!reversed || !filters.some(isHeadQuery)) return undefined;
      return [...events].reverse();
    },
    methods: {
      // Head queries (those with "#d") answered oldest first from now on (or again newest first).
      memReverseReplies(on = true) {
        reversed = on;
      },
      // Memory queries answered as if they carried no "until" and "before_id" (a relay that ignores the
      // paging cursor), from now on (or again honouring it).
      memIgnoreCursor(on = true) {
        ignoreCursor = on;
      },
    },
  };
}
