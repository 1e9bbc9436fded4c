// Drives `git-client --mcp` with the MCP TypeScript SDK's own client over
// stdio, on real repositories made with git, and a slow smart-HTTP server
// (git http-backend behind a throttling proxy) for progress.
//
// Usage: node sdk_test.mjs <git-client binary>

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import {
  LoggingMessageNotificationSchema,
  ResourceUpdatedNotificationSchema,
} from "@modelcontextprotocol/sdk/types.js";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const binary = process.argv[2];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "gc-mcp-"));
const gitEnv = {
  ...process.env,
  HOME: root,
  XDG_CONFIG_HOME: path.join(root, "config"),
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "T",
  GIT_AUTHOR_EMAIL: "t@example.com",
  GIT_COMMITTER_NAME: "T",
  GIT_COMMITTER_EMAIL: "t@example.com",
};
const git = (cwd, ...args) => execFileSync("git", args, { cwd, env: gitEnv }).toString();
const write = (file, text) => fs.writeFileSync(file, text);

// The repository the server opens.
const repo = path.join(root, "repo");
fs.mkdirSync(repo);
git(repo, "init", "-q", "-b", "main");
git(repo, "config", "user.name", "T");
git(repo, "config", "user.email", "t@example.com");
write(path.join(repo, "a.txt"), "one\n");
write(path.join(repo, "b.txt"), "two\n");
git(repo, "add", ".");
git(repo, "commit", "-qm", "first");
git(repo, "checkout", "-qb", "topic");
write(path.join(repo, "t.txt"), "only on topic\n");
git(repo, "add", ".");
git(repo, "commit", "-qm", "topic work");
git(repo, "checkout", "-q", "main");
write(path.join(repo, "a.txt"), "one changed\n");
write(path.join(repo, "u.txt"), "untracked\n");

// Remotes with enough objects, and bytes that do not compress away, that a
// fetch takes a while through the proxy and reports progress on the way.
const makeRemote = (name, fill) => {
  const seed = path.join(root, `${name}-seed`);
  fs.mkdirSync(seed);
  git(seed, "init", "-q", "-b", "main");
  for (let i = 0; i < 300; i++)
    write(path.join(seed, `f${i}.txt`), `${i} ${fill} ${crypto.randomBytes(1000).toString("hex")}\n`);
  git(seed, "add", ".");
  git(seed, "commit", "-qm", "many files");
  const bare = path.join(root, `${name}.git`);
  git(root, "clone", "-q", "--bare", seed, bare);
  return bare;
};
const origin = makeRemote("origin", "x");
makeRemote("other", "y");

// git http-backend as CGI, its answers sent in small pieces with pauses.
// The pack of "other" stops three quarters through until the test opens the
// gate, so a cancellation always reaches the server while that fetch runs.
// The pack of "origin" waits half way and at three quarters for one more
// progress event (at most 5 s), so events arrive while the fetch runs and not
// in the same breath as its result, however loaded the machine is.
let openGate;
const gate = new Promise((r) => (openGate = r));
const originProgress = [];
const until = async (done, ms) => {
  for (const end = Date.now() + ms; !done() && Date.now() < end; ) await new Promise((r) => setTimeout(r, 20));
};
const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://localhost");
  const cgi = spawn("git", ["http-backend"], {
    env: {
      ...gitEnv,
      GIT_PROJECT_ROOT: root,
      GIT_HTTP_EXPORT_ALL: "1",
      PATH_INFO: url.pathname,
      QUERY_STRING: url.search.slice(1),
      REQUEST_METHOD: req.method,
      CONTENT_TYPE: req.headers["content-type"] || "",
      GIT_PROTOCOL: req.headers["git-protocol"] || "",
      HTTP_CONTENT_ENCODING: req.headers["content-encoding"] || "",
    },
  });
  req.pipe(cgi.stdin);
  const chunks = [];
  cgi.stdout.on("data", (d) => chunks.push(d));
  cgi.on("close", async () => {
    const all = Buffer.concat(chunks);
    const split = all.indexOf("\r\n\r\n");
    const head = all.subarray(0, split).toString().split("\r\n");
    let status = 200;
    for (const line of head) {
      const colon = line.indexOf(":");
      const name = line.slice(0, colon).trim();
      const value = line.slice(colon + 1).trim();
      if (name.toLowerCase() === "status") status = parseInt(value, 10);
      else res.setHeader(name, value);
    }
    res.writeHead(status);
    const body = all.subarray(split + 4);
    const pack = req.method === "POST" && url.pathname.match(/^\/(origin|other)\.git\/git-upload-pack$/);
    const stops = pack && pack[1] === "origin" ? [[1 / 2, 1], [3 / 4, 2]] : [];
    const piece = 8192;
    for (let at = 0; at < body.length; at += piece) {
      if (pack && pack[1] === "other" && at >= (body.length * 3) / 4) await gate;
      while (stops.length > 0 && at >= body.length * stops[0][0]) {
        const [, seen] = stops.shift();
        await until(() => originProgress.length >= seen, 5000);
      }
      res.write(body.subarray(at, at + piece));
      await new Promise((r) => setTimeout(r, 40));
    }
    res.end();
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
git(repo, "remote", "add", "origin", `http://127.0.0.1:${server.address().port}/origin.git`);
git(repo, "remote", "add", "other", `http://127.0.0.1:${server.address().port}/other.git`);

const client = new Client({ name: "git-client-tests", version: "1.0.0" });
const transport = new StdioClientTransport({
  command: binary,
  args: ["--mcp", repo],
  env: { ...gitEnv, QT_QPA_PLATFORM: "offscreen" },
  stderr: "inherit",
});
const warnings = [];
client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => warnings.push(n.params));
const updated = [];
client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => updated.push(n.params.uri));

const steps = [];
const step = async (name, body) => {
  await body();
  steps.push(name);
};

try {
  await client.connect(transport);

  await step("initialize", async () => {
    assert.equal(client.getServerVersion().name, "git-client");
    assert.ok(client.getServerCapabilities().tools);
    assert.equal(client.getServerCapabilities().resources.subscribe, true);
  });

  await step("tools are the operations, annotated by risk", async () => {
    const { tools } = await client.listTools();
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    for (const name of ["stage_file", "unstage_file", "discard_file", "commit", "create_branch",
                        "delete_branch", "apply_stash", "fetch", "pull", "push"])
      assert.ok(byName[name], `tool ${name}`);
    assert.equal(byName.discard_file.annotations.destructiveHint, true);
    assert.equal(byName.show_history.annotations.readOnlyHint, true);
    assert.deepEqual(byName.stage_file.inputSchema.required, ["path"]);
    assert.equal(byName.apply_stash.inputSchema.properties.index.type, "integer");
    for (const tool of tools) assert.ok(tool.description.length > 0, `${tool.name} described`);
  });

  await step("a tool changes the repository", async () => {
    const result = await client.callTool({ name: "stage_file", arguments: { path: "u.txt" } });
    assert.equal(result.isError, false);
    assert.equal(result.structuredContent.outcome, "done");
    assert.equal(git(repo, "diff", "--cached", "--name-only"), "u.txt\n");
  });

  await step("a destructive tool needs confirm and says what it lost", async () => {
    const refused = await client.callTool({ name: "discard_file", arguments: { path: "a.txt" } });
    assert.equal(refused.isError, true);
    assert.equal(refused.structuredContent.outcome, "refused");
    assert.equal(fs.readFileSync(path.join(repo, "a.txt"), "utf8"), "one changed\n");
    const done = await client.callTool({
      name: "discard_file",
      arguments: { path: "a.txt", confirm: true },
    });
    assert.equal(done.structuredContent.outcome, "done");
    assert.equal(done.structuredContent.lost, "uncommitted changes to a.txt (+1 \u22121 lines)");
    assert.equal(fs.readFileSync(path.join(repo, "a.txt"), "utf8"), "one\n");

    const unmerged = await client.callTool({
      name: "delete_branch",
      arguments: { name: "topic", confirm: true },
    });
    assert.equal(unmerged.structuredContent.outcome, "failed");
    assert.match(unmerged.structuredContent.message, /holds 1 commit/);
    const deleted = await client.callTool({
      name: "delete_branch",
      arguments: { name: "topic", confirm: true, confirmed: true },
    });
    assert.equal(deleted.structuredContent.outcome, "done");
    assert.match(deleted.structuredContent.lost, /^branch topic at [0-9a-f]{7} and 1 commit only it held$/);
    assert.equal(git(repo, "branch", "--list", "topic"), "");
  });

  await step("bad calls are protocol errors and change nothing", async () => {
    const before = git(repo, "status", "--porcelain");
    await assert.rejects(client.callTool({ name: "no_such_tool", arguments: {} }), /-32602/);
    await assert.rejects(client.callTool({ name: "stage_file", arguments: { path: 5 } }), /-32602/);
    await assert.rejects(client.callTool({ name: "stage_file", arguments: {} }), /-32602/);
    assert.equal(git(repo, "status", "--porcelain"), before);
  });

  await step("resources", async () => {
    const { resources } = await client.listResources();
    const uris = resources.map((r) => r.uri);
    assert.ok(uris.includes("git-client://status"));
    assert.ok(uris.includes("git-client://diff/staged/u.txt"));
    const status = JSON.parse((await client.readResource({ uri: "git-client://status" })).contents[0].text);
    assert.deepEqual(status.staged.map((e) => e.path), ["u.txt"]);
    const diff = (await client.readResource({ uri: "git-client://diff/staged/u.txt" })).contents[0];
    assert.equal(diff.mimeType, "text/x-diff");
    assert.match(diff.text, /^\+untracked$/m);
    const shot = (await client.readResource({ uri: "git-client://screen/history" })).contents[0];
    assert.equal(shot.mimeType, "image/png");
    assert.equal(Buffer.from(shot.blob, "base64").subarray(1, 4).toString(), "PNG");
    const { resourceTemplates } = await client.listResourceTemplates();
    assert.ok(resourceTemplates.some((t) => t.uriTemplate.startsWith("git-client://diff/")));
  });

  await step("a change on disk is announced to subscribers", async () => {
    await client.subscribeResource({ uri: "git-client://status" });
    write(path.join(repo, "b.txt"), "two changed\n");
    for (let i = 0; i < 100 && !updated.includes("git-client://status"); i++)
      await new Promise((r) => setTimeout(r, 50));
    assert.ok(updated.includes("git-client://status"), "no notifications/resources/updated");
    const diff = await client.readResource({ uri: "git-client://diff/unstaged/b.txt" });
    assert.match(diff.contents[0].text, /^\+two changed$/m);
  });

  await step("a fetch reports progress", async () => {
    const progress = originProgress;
    const result = await client.callTool({ name: "fetch", arguments: { remote: "origin" } }, undefined, {
      onprogress: (p) => progress.push(p),
      timeout: 120000,
    });
    assert.equal(result.structuredContent.outcome, "done", JSON.stringify(result));
    assert.ok(progress.length >= 2, `progress events: ${JSON.stringify(progress)}`);
    for (let i = 1; i < progress.length; i++) assert.ok(progress[i].progress > progress[i - 1].progress);
    // 300 files, their trees and the commit; the last event may come with the
    // result, which the client library drops.
    for (const p of progress) assert.ok(p.total === 302 && p.progress <= p.total, JSON.stringify(p));
    assert.equal(git(repo, "rev-parse", "origin/main"), git(origin, "rev-parse", "main"));
  });

  await step("cancelling a fetch stops it and the server goes on", async () => {
    const abort = new AbortController();
    const call = client.callTool({ name: "fetch", arguments: { remote: "other" } }, undefined, {
      signal: abort.signal,
      onprogress: () => abort.abort(),
      timeout: 120000,
    });
    await assert.rejects(call);
    await client.ping();
    // The stopped fetch wrote no reference; once it has ended, the next one runs.
    assert.equal(git(repo, "for-each-ref", "refs/remotes/other/main"), "");
    openGate();
    let again;
    for (let i = 0; i < 100; i++) {
      again = await client.callTool({ name: "fetch", arguments: { remote: "other" } }, undefined, {
        timeout: 120000,
      });
      if (!/Wait for the current remote operation/.test(JSON.stringify(again))) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(again.structuredContent.outcome, "done", JSON.stringify(again));
    assert.notEqual(git(repo, "for-each-ref", "refs/remotes/other/main"), "");
  });

  console.log(`ok: ${steps.length} steps`);
} finally {
  openGate();
  await client.close().catch(() => {});
  server.close();
  fs.rmSync(root, { recursive: true, force: true });
}
