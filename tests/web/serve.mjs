// A static server of the tests' own on 127.0.0.1 (a free port):
//
//   const server = await serve(folder, { files, inject, faults, headers })
//   server.address        "http://127.0.0.1:PORT/"
//   await server.close()
//
// files:  { "/__tests/name": absolute path } served beside the folder's own
// inject: a script address put first in every HTML page's head, so that it
//         runs before the page's own scripts
// faults: { name: { "file": Buffer or null } }: under "/name/", the folder
//         again, with those files replaced, or missing where null
// headers: added to every answer (cross-origin isolation, for one)
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";

const TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
    ".wasm": "application/wasm", ".svg": "image/svg+xml", ".json": "application/json", ".wav": "audio/wav",
};

export async function serve(folder, { files = {}, inject = null, faults = {}, headers = {} } = {}) {
    const server = createServer(async (request, response) => {
        let path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
        let replaced = {};
        const [, first, rest] = path.match(/^\/([^/]+)(\/.*)$/) ?? [];
        if (first in faults) {
            replaced = faults[first];
            path = rest;
        }
        if (path.endsWith("/"))
            path += "index.html";
        const name = path.slice(1);
        try {
            let body;
            if (name in replaced) {
                body = replaced[name];
                if (body === null)
                    throw new Error("missing");
            } else if (path in files) {
                body = await readFile(files[path]);
            } else {
                const file = normalize(join(folder, path));
                if (!file.startsWith(normalize(folder + "/")))
                    throw new Error("outside");
                body = await readFile(file);
            }
            if (inject && extname(path) === ".html")
                body = Buffer.from(body.toString().replace(/<head>/i, `$&<script src="${inject}"></script>`));
            response.writeHead(200, { "content-type": TYPES[extname(path)] ?? "application/octet-stream", "cache-control": "no-store", ...headers });
            response.end(body);
        } catch {
            response.writeHead(404, { "content-type": "text/plain" });
            response.end("not found");
        }
    });
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    return {
        address: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => {
            server.closeAllConnections();
            server.close(done);
        }),
    };
}
