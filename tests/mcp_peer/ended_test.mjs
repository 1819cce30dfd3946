// The protocol's own client goes away from `zentaruko-cli mcp` while a call
// runs, as an assistant's app does: `client.close()` ends the input, then
// sends SIGTERM two seconds later. For a video and an office conversion the
// folder keeps no file of the call and no process of the call's groups
// lives on. A call cancelled through its AbortSignal stops, leaves nothing,
// gets no answer, and the next call of the session is answered.
// Usage: node ended_test.mjs PATH-OF-zentaruko-cli
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const cli = process.argv[2];
assert.ok(cli && path.isAbsolute(cli), "pass the absolute path of zentaruko-cli");
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zk-mcp-ended-"));
const GUARD_MS = 120_000;

// Every process that is not a zombie: pid, parent, group, name.
function processes() {
  const out = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let text;
    try {
      text = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue;
    }
    const open = text.indexOf("(");
    const close = text.lastIndexOf(")");
    const [state, parent, group] = text.slice(close + 2).split(" ");
    if (state === "Z") continue;
    out.push({ pid: Number(name), parent: Number(parent), group: Number(group), name: text.slice(open + 1, close) });
  }
  return out;
}

async function eventually(test, what) {
  const end = Date.now() + GUARD_MS;
  for (;;) {
    const value = test();
    if (value) return value;
    assert.ok(Date.now() < end, `never: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The program's own folders lie beside the one the call writes into.
async function connect(folder) {
  const home = `${folder}-home`;
  const transport = new StdioClientTransport({
    command: cli,
    args: ["mcp"],
    env: {
      PATH: process.env.PATH,
      HOME: path.join(home, "home"),
      XDG_STATE_HOME: path.join(home, "state"),
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_DATA_HOME: path.join(home, "data"),
    },
    stderr: "pipe",
  });
  const client = new Client({ name: "zentaruko-test-peer", version: "1.0.0" });
  const errors = [];
  client.onerror = (error) => errors.push(String(error));
  await client.connect(transport);
  return { client, server: transport._process, errors };
}

// The groups of the server's children once `running` says the call's
// program works.
async function groups_of_call(server, running, what) {
  return eventually(() => {
    const all = processes();
    const groups = new Set(all.filter((p) => p.parent === server.pid).map((p) => p.pid));
    return running(all.filter((p) => groups.has(p.group))) ? groups : null;
  }, what);
}

function folder_names(folder) {
  return fs.readdirSync(folder).sort();
}

async function closed_mid_call(name, input, to, running) {
  const folder = path.join(dir, name);
  fs.mkdirSync(folder);
  const file = path.join(folder, path.basename(input));
  fs.copyFileSync(input, file);
  const before = folder_names(folder);
  const { client, server } = await connect(folder);
  const call = client.callTool({ name: "convert", arguments: { files: [file], to } }, undefined, { timeout: GUARD_MS });
  call.catch(() => {});
  // The output reserved first: the probes of the programs run before it.
  const groups = await groups_of_call(
    server,
    (call) => folder_names(folder).length > before.length && running(call),
    `${name}: the converter runs`,
  );
  await client.close();
  await eventually(() => server.exitCode !== null || server.signalCode !== null, `${name}: the server ends`);
  assert.equal(server.exitCode, 143, `${name}: ended by the termination request`);
  assert.deepEqual(folder_names(folder), before, `${name}: no file of the call stays`);
  const left = processes().filter((p) => groups.has(p.group));
  assert.deepEqual(left, [], `${name}: no process of the call lives on`);
}

try {
  const video = path.join(dir, "long.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=40",
                          "-c:v", "libx264", "-preset", "ultrafast", video]);
  await closed_mid_call("video", video, "webm", (call) => call.some((p) => p.name === "ffmpeg"));

  // A long document, so that LibreOffice is still at work when the
  // termination request comes.
  const docx = path.join(dir, "report.docx");
  execFileSync("python3", ["-c", `
import sys, zipfile
body = "".join("<w:p><w:r><w:t>Paragraph %d of the report, long enough to fill the page.</w:t></w:r></w:p>" % i
               for i in range(20000))
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml", '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + body + '</w:body></w:document>')
`, docx]);
  await closed_mid_call("office", docx, "pdf", (call) => call.some((p) => p.name === "soffice.bin"));

  // Cancelled through the client's AbortSignal: the SDK sends
  // notifications/cancelled; an answer would come back as "a response for
  // an unknown message ID".
  const folder = path.join(dir, "cancel");
  fs.mkdirSync(folder);
  const file = path.join(folder, "long.mp4");
  fs.copyFileSync(video, file);
  const before = folder_names(folder);
  const { client, server, errors } = await connect(folder);
  const abort = new AbortController();
  const call = client.callTool({ name: "convert", arguments: { files: [file], to: "webm" } }, undefined, {
    signal: abort.signal,
    timeout: GUARD_MS,
  });
  const groups = await groups_of_call(
    server,
    (c) => folder_names(folder).length > before.length && c.some((p) => p.name === "ffmpeg"),
    "cancel: FFmpeg runs",
  );
  abort.abort("the user gave up");
  await assert.rejects(call);
  await eventually(() => processes().every((p) => !groups.has(p.group)), "cancel: FFmpeg ends");
  await eventually(() => folder_names(folder).length === before.length, "cancel: the reserved name goes");
  assert.deepEqual(folder_names(folder), before, "cancel: nothing partial stays");
  const listed = await client.callTool({ name: "inspect", arguments: { files: [file] } });
  assert.equal(listed.isError, false, JSON.stringify(listed.content));
  await client.close();
  assert.equal(server.exitCode, 0);
  assert.deepEqual(errors, [], "no answer came for the cancelled call");
  console.log("peer ended: all checks passed");
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
