// Media faults the core's scripted steps cannot make: a reply written raw on
// the socket, such as a Content-Length far beyond what the client accepts.
// The core already serves Blossom PUT /upload and /media/upload (with the x,
// server and X-SHA-256 checks) and GET /media/*.
//   relay.mediaRawReply(path, text)   the next request of path gets text as is
export function register() {
  const raw = new Map(); // path -> [texts]
  return {
    route(ctx) {
      const queue = raw.get(ctx.path);
      if (!queue || queue.length === 0) return undefined;
      ctx.req.socket.write(queue.shift());
      // The connection is left open: the client decides what to do with it.
      return { stall: true };
    },
    methods: {
      mediaRawReply(path, text) {
        if (!raw.has(path)) raw.set(path, []);
        raw.get(path).push(text);
      },
    },
  };
}
