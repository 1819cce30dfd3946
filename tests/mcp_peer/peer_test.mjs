// The protocol's own client drives the real `zentaruko-cli mcp`: connect,
// list the tools, convert a tiny picture, run an edit, call with a missing
// file, call with a misspelt argument, close. Usage: node peer_test.mjs PATH-OF-zentaruko-cli
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

// A 2x2 RGB PNG.
const PICTURE =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4zwAE/xkgFAAb8gP91pbyKwAAAABJRU5ErkJggg==";

const cli = process.argv[2];
assert.ok(cli && path.isAbsolute(cli), "pass the absolute path of zentaruko-cli");
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zk-mcp-peer-"));

function structured(result) {
  assert.equal(result.isError, false, JSON.stringify(result.content));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

try {
  const transport = new StdioClientTransport({
    command: cli,
    args: ["mcp"],
    env: {
      PATH: process.env.PATH,
      HOME: path.join(dir, "home"),
      XDG_STATE_HOME: path.join(dir, "state"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_DATA_HOME: path.join(dir, "data"),
    },
    stderr: "pipe",
  });
  let stderr = "";
  transport.stderr.on("data", (chunk) => (stderr += chunk));
  const client = new Client({ name: "zentaruko-test-peer", version: "1.0.0" });
  await client.connect(transport);
  // The child itself, for its exit code; the transport offers no other way.
  const server = transport._process;

  assert.equal(client.getServerVersion().name, "zentaruko");
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(client.getInstructions().length, 551);

  const { tools } = await client.listTools();
  assert.equal(tools.length, 37);
  assert.equal(tools[0].name, "list_operations");
  assert.equal(tools.at(-1).name, "extract");

  const picture = path.join(dir, "tiny.png");
  fs.writeFileSync(picture, Buffer.from(PICTURE, "base64"));

  const converted = structured(await client.callTool({ name: "convert", arguments: { files: [picture], to: ".JPG" } }));
  const jpg = path.join(dir, "tiny.jpg");
  assert.deepEqual(converted, { outputs: [jpg], tool: "convert" });
  assert.deepEqual([...fs.readFileSync(jpg).subarray(0, 3)], [0xff, 0xd8, 0xff]);

  const stripped = structured(await client.callTool({ name: "strip_metadata", arguments: { files: [picture] } }));
  assert.deepEqual(stripped, { outputs: [path.join(dir, "tiny (no metadata).png")], tool: "strip_metadata" });
  assert.ok(fs.statSync(stripped.outputs[0]).size > 0);

  const missing = path.join(dir, "missing.png");
  const refused = await client.callTool({ name: "inspect", arguments: { files: [missing] } });
  assert.equal(refused.isError, true);
  assert.equal(refused.structuredContent, undefined);
  assert.deepEqual(refused.content, [{ type: "text", text: `\`${missing}\` does not exist` }]);

  // A misspelt argument is refused, and nothing is made beside the input.
  const misspelt = await client.callTool({
    name: "convert",
    arguments: { files: [picture], to: "webp", output_folder: path.join(dir, "out") },
  });
  assert.equal(misspelt.isError, true);
  assert.deepEqual(misspelt.content, [
    { type: "text", text: "unknown argument `output_folder`; this tool takes: `files`, `output_dir`, `to`" },
  ]);
  assert.equal(fs.existsSync(path.join(dir, "tiny.webp")), false);

  await client.close();
  assert.equal(server.exitCode, 0, "the server ends by itself when its input closes");
  assert.equal(stderr, "");
  console.log("peer: all checks passed");
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
