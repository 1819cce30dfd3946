// A client of the stateless protocol revision: Codex, from its own package,
// offline and without an account. `zentaruko ai-apps connect` writes the
// entry into a Codex folder that already holds the user's own settings;
// Codex's app server then starts the tool server from that entry (it asks
// server/discover first), lists its tools and calls one.
// Usage: node codex_test.mjs PATH-OF-zentaruko
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const desktop = process.argv[2];
assert.ok(desktop && path.isAbsolute(desktop), "pass the absolute path of zentaruko");
const here = path.dirname(fileURLToPath(import.meta.url));
const codex = path.join(here, "node_modules", "@openai", "codex", "bin", "codex.js");
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zk-codex-peer-"));
const home = path.join(dir, "home");
const codexHome = path.join(home, ".codex");
const env = {
  PATH: process.env.PATH,
  HOME: home,
  XDG_STATE_HOME: path.join(dir, "state"),
  XDG_CONFIG_HOME: path.join(dir, "config"),
  XDG_DATA_HOME: path.join(dir, "data"),
  CODEX_HOME: codexHome,
};

// A 2x2 RGB PNG.
const PICTURE =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4zwAE/xkgFAAb8gP91pbyKwAAAABJRU5ErkJggg==";

// Sends the messages to Codex's app server, then takes its lines until the
// answer to request ID arrives.
async function ask(child, lines, messages, id) {
  for (const m of messages) child.stdin.write(JSON.stringify(m) + "\n");
  for (;;) {
    const { value, done } = await lines.next();
    if (done) throw new Error(`Codex's app server ended without answering ${id}`);
    const message = JSON.parse(value);
    if (message.id === id) return message;
  }
}

let server = null;
try {
  fs.mkdirSync(codexHome, { recursive: true });
  fs.writeFileSync(path.join(codexHome, "config.toml"), '# my own settings\nmodel_reasoning_effort = "high"\n');

  const connect = spawnSync(desktop, ["ai-apps", "connect"], { env, encoding: "utf8" });
  assert.equal(connect.status, 0, connect.stderr);
  assert.match(connect.stdout, /^ChatGPT · Codex: connected$/m);
  const written = fs.readFileSync(path.join(codexHome, "config.toml"), "utf8");
  assert.ok(written.startsWith('# my own settings\nmodel_reasoning_effort = "high"\n'), written);

  server = spawn(process.execPath, [codex, "app-server"], { env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  server.stderr.on("data", (chunk) => (stderr += chunk));
  const lines = readline.createInterface({ input: server.stdout })[Symbol.asyncIterator]();
  const answer = await ask(
    server,
    lines,
    [
      { method: "initialize", id: 0, params: { clientInfo: { name: "zentaruko-test", title: "t", version: "1" } } },
      { method: "initialized" },
      { method: "mcpServerStatus/list", id: 1, params: {} },
    ],
    1,
  );
  assert.ok(answer.result, JSON.stringify(answer) + stderr);
  const entry = answer.result.data.find((s) => s.name === "zentaruko");
  assert.ok(entry, JSON.stringify(answer.result));
  assert.equal(entry.toolsError, null, entry.toolsError);
  assert.equal(entry.serverInfo?.name, "zentaruko");
  assert.deepEqual(entry.serverCapabilities, { tools: {} });
  const tools = Object.keys(entry.tools);
  assert.equal(tools.length, 37, tools.join(" "));
  for (const name of ["list_operations", "inspect", "convert", "image_crop", "zip", "extract"])
    assert.ok(tools.includes(name), name);

  // A call under the stateless revision, through Codex's own tool call.
  const picture = path.join(dir, "my 'holiday' pic.png");
  fs.writeFileSync(picture, Buffer.from(PICTURE, "base64"));
  const thread = await ask(server, lines, [{ method: "thread/start", id: 2, params: {} }], 2);
  assert.ok(thread.result?.thread?.id, JSON.stringify(thread));
  const call = await ask(
    server,
    lines,
    [
      {
        method: "mcpServer/tool/call",
        id: 3,
        params: { server: "zentaruko", threadId: thread.result.thread.id, tool: "inspect", arguments: { files: [picture] } },
      },
    ],
    3,
  );
  assert.equal(call.result?.isError, false, JSON.stringify(call));
  assert.deepEqual(call.result.structuredContent, {
    files: [{ bytes: fs.statSync(picture).size, file: picture, kind: "image", size: [2, 2] }],
  });
  console.log("1 passed, 0 failed");
} finally {
  if (server) {
    server.stdin.end();
    server.kill();
  }
  fs.rmSync(dir, { recursive: true, force: true });
}
