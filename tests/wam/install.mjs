// The packed npm package, installed as a user installs it: npm, offline, into
// a folder of the test's own, with npm's cache there too.
//
//   const { folder, root, manifest } = install(tarball, parent)
//     folder     the project it was installed into (its node_modules)
//     root       the package's own folder in node_modules
//     manifest   its package.json
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

export const NAME = "@orlenta/vaskel";

export function install(tarball, parent) {
    const folder = join(parent, "project");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "package.json"), JSON.stringify({ name: "consumer", private: true, type: "module" }));
    execFileSync("npm", ["install", "--offline", "--no-save", "--no-audit", "--no-fund", "--loglevel=error", "--cache", join(parent, "npm-cache"), resolve(tarball)],
        { cwd: folder, stdio: ["ignore", "ignore", "inherit"], timeout: 60000 });
    const root = join(folder, "node_modules", ...NAME.split("/"));
    return { folder, root, manifest: JSON.parse(readFileSync(join(root, "package.json"), "utf8")) };
}
