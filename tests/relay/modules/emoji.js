// Custom emoji sets (kind 30030, addressable). The core keeps only the newest revision of a set and
// answers a superseded write as an accepted duplicate ("duplicate: have newer event"). For the tests of
// a misbehaving relay that still serves superseded revisions (planted with relay.plant), this module
// answers set queries with every stored revision, ignoring the limit, oldest or newest first; it reads
// the relay's one store like every query.
//   relay.emojiVersions(order)   'oldest-first' | 'newest-first' | null (off: the core's answer)
const SET_KIND = 30030;

export function register(api) {
  let order = null;
  return {
    afterQuery(filters) {
      if (!order || !filters.some((f) => Array.isArray(f.kinds) && f.kinds.includes(SET_KIND))) return undefined;
      const all = api.query(filters.map(({ limit, ...f }) => f));
      all.sort((a, b) => a.created_at - b.created_at || (a.id < b.id ? -1 : 1));
      return order === 'newest-first' ? all.reverse() : all;
    },
    methods: {
      emojiVersions(value) {
        order = value;
      },
    },
  };
}
