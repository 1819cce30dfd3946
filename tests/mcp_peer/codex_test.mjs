// A client of the stateless protocol revision: Codex, from its own package,
// offline and without an account. `zentaruko ai-apps connect` writes the
// entry into a Codex folder that already holds the user's own settings;
// Codex's app server then starts the tool server from that entry (it asks
// server/discover first) and lists its tools.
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

// Lines of Codex's app server until the answer to request ID arrives.
async function ask(child, lines, id) {
  const reader = readline.createInterface({ input: child.stdout });
  for (const line of lines) child.stdin.write(JSON.stringify(line) + "\n");
  for await (const line of reader) {
    const message = JSON.parse(line);
    if (message.id === id) {
      reader.close();
      return message;
    }
  }
  throw new Error(`Codex's app server ended without answering ${id}`);
}

try {
  fs.mkdirSync(codexHome, { recursive: true });
  fs.writeFileSync(path.join(codexHome, "config.toml"), '# my own settings\nmodel_reasoning_effort = "high"\n');

  const connect = spawnSync(desktop, ["ai-apps", "connect"], { env, encoding: "utf8" });
  assert.equal(connect.status, 0, connect.stderr);
  assert.match(connect.stdout, /^ChatGPT · Codex: connected$/m);
  const written = fs.readFileSync(path.join(codexHome, "config.toml"), "utf8");
  assert.ok(written.startsWith('# my own settings\nmodel_reasoning_effort = "high"\n'), written);

  const server = spawn(process.execPath, [codex, "app-server"], { env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  server.stderr.on("data", (chunk) => (stderr += chunk));
  const answer = await ask(
    server,
    [
      { method: "initialize", id: 0, params: { clientInfo: { name: "zentaruko-test", title: "t", version: "1" } } },
      { method: "initialized" },
      { method: "mcpServerStatus/list", id: 1, params: {} },
    ],
    1,
  );
  server.stdin.end();
  server.kill();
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
  console.log("1 passed, 0 failed");
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
