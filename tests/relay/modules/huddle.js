// Huddle lifecycle events (48100-48103) are written by the voice runtime, not
// by sorn: tests seed them relay-signed with the channel in an "h" tag.
//   relay.seedHuddleEvent(channel, kind, { room, createdAt, content }) -> event
export function register(api) {
  return {
    methods: {
      seedHuddleEvent(channel, kind, { room, createdAt, content = '' } = {}) {
        if (kind < 48100 || kind > 48103) throw new Error(`not a huddle lifecycle kind: ${kind}`);
        const tags = [['h', channel]];
        if (room) tags.push(['d', room]);
        const ev = api.sign({ kind, tags, content, ...(createdAt ? { created_at: createdAt } : {}) });
        api.seed(ev);
        return ev;
      },
    },
  };
}
