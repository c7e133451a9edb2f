// Local HTTP servers for the browser tests, on 127.0.0.1 with ephemeral ports.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { extname, join, normalize, sep } from 'node:path';

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.css': 'text/css',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.png': 'image/png',
  '.json': 'application/json',
};

export function contentTypeOf(path) {
  return CONTENT_TYPES[extname(path)] ?? 'application/octet-stream';
}

// Starts a server with `handler(request, response)`. close() also cuts connections that are still
// open (a test may leave a request deliberately unanswered).
export async function startServer(handler) {
  const server = createServer(handler);
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// Serves the files of `dir`: "/" is "/index.html"; `headersFor(path)` adds headers per file. Paths
// outside `dir` and other methods than GET/HEAD are refused.
export async function serveDirectory(dir, { headersFor = () => ({}), bodyFor = (path, body) => body } = {}) {
  const root = normalize(dir + sep);
  const served = [];
  const server = await startServer(async (request, response) => {
    const { pathname } = new URL(request.url, 'http://127.0.0.1');
    const path = pathname === '/' ? '/index.html' : decodeURIComponent(pathname);
    served.push(path);
    const file = normalize(join(root, path));
    if (!['GET', 'HEAD'].includes(request.method) || !file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = await bodyFor(path, await readFile(file));
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': contentTypeOf(file),
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
      ...(await headersFor(path)),
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  return { ...server, served };
}

// A port on 127.0.0.1 that nothing listens on: connections to it are refused.
export async function closedPort() {
  const server = await startServer(() => {});
  await server.close();
  return server.port;
}

// The CSP hash source of a file's bytes: 'sha256-<Base64 digest>'.
export function sha256Source(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}
