// Runs DOS programs in DOSBox-X as the npm package `emulators` builds it, from Node
// and without a network: a machine configuration, files for drive C:, and steps
// that type keys and wait for what is expected, each with a deadline. Writes its
// findings into the result folder (the emulator prints its own log on standard
// output): steps.txt, a line for each step ("done", or "missed" for a wait whose
// deadline passed, after which nothing more is tried), output.txt, DOS's own
// output, and a copy of each file of drive C: that was asked for.
//
//   node run_dosbox_x.js <emulators package folder> <plan.json> <result folder>
//
// plan: { "dosbox": { "cpu": { "cputype": "286" }, ... },   sections of dosbox.conf
//         "files": { "TGWGUARD.EXE": "<path>" },            copied to drive C:
//         "autoexec": ["TGWGUARD.EXE", ...],                 run from drive C:
//         "steps": [ { "wait_file": "S0.TXT", "timeout_ms": 30000 },
//                    { "wait_output": "C:\\>TGWGUARD.EXE", "times": 1 },
//                    { "keys": ["P", "A", "ENTER"] }, { "chord": ["CTRL", "C"] } ],
//         "read": ["S0.TXT"] }
"use strict";

const fs = require("fs");
const path = require("path");

// Node has no ImageData; the emulator makes one for each screenshot it is asked for.
globalThis.ImageData = class ImageData {
  constructor(data, width, height) {
    this.data = data;
    this.width = width;
    this.height = height;
  }
};

// The emulator's key codes (GLFW's): letters and digits as their ASCII codes.
const kNamedKeys = {
  SPACE: 32, ESCAPE: 256, ENTER: 257, TAB: 258, BACKSPACE: 259, PAGE_UP: 266, PAGE_DOWN: 267,
  CAPS_LOCK: 280, SCROLL_LOCK: 281, NUM_LOCK: 282, PAUSE: 284, KP_9: 329,
  SHIFT: 340, CTRL: 341, ALT: 342,
};
function KeyCode(name) {
  if (name in kNamedKeys) return kNamedKeys[name];
  if (name.length === 1) return name.toUpperCase().charCodeAt(0);
  throw new Error("no key named " + name);
}

const kPollMs = 50;  // between two looks at what is awaited
const Pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function WaitFor(found, timeout_ms) {
  const deadline = Date.now() + (timeout_ms || 30000);
  while (Date.now() < deadline) {
    const value = await found();
    if (value !== undefined) return value;
    await Pause(kPollMs);
  }
  return undefined;
}

// The size of a file of drive C:, undefined while there is none. The emulator's
// own read may be asked once for each file only (a read that failed leaves it
// waiting), so its presence is looked for in the file tree first.
async function FileSize(ci, name) {
  const tree = await ci.fsTree();
  const node = (tree.nodes || []).find((n) => n.name.toUpperCase() === name.toUpperCase() && n.nodes === null);
  return node ? node.size : undefined;
}

const read_files = {};
async function ReadFile(ci, name) {
  if (name in read_files) return read_files[name];
  if (!(await FileSize(ci, name))) return undefined;
  read_files[name] = Buffer.from(await ci.fsReadFile(name)).toString("latin1");
  return read_files[name];
}

// A key goes down and up; the emulator takes each event at its next frame.
async function Press(ci, codes) {
  for (const code of codes) ci.sendKeyEvent(code, true);
  await Pause(kPollMs);
  for (const code of codes.slice().reverse()) ci.sendKeyEvent(code, false);
  await Pause(kPollMs);
}

function ConfText(sections, autoexec) {
  let text = "";
  for (const [section, values] of Object.entries(sections)) {
    text += `[${section}]\n`;
    for (const [key, value] of Object.entries(values)) text += `${key}=${value}\n`;
  }
  return text + "[autoexec]\nmount c .\nc:\n" + autoexec.join("\n") + "\n";
}

async function Main() {
  const [package_folder, plan_path] = process.argv.slice(2);
  const plan = JSON.parse(fs.readFileSync(plan_path, "utf8"));
  require(path.join(package_folder, "dist", "emulators.js"));
  const emulators = globalThis.emulators;
  emulators.pathPrefix = path.join(package_folder, "dist") + "/";

  const init = [{ dosboxConf: ConfText(plan.dosbox || {}, plan.autoexec || []), jsdosConf: { version: emulators.version } }];
  for (const [name, file] of Object.entries(plan.files || {})) init.push({ path: name, contents: fs.readFileSync(file) });
  const ci = await emulators.dosboxXNode(init);
  let output = "";
  ci.events().onStdout((message) => { output += message + "\n"; });

  const steps = [];
  for (const step of plan.steps || []) {
    if (step.wait_file) {
      const text = await WaitFor(async () => ReadFile(ci, step.wait_file).then((t) => (t ? t : undefined)), step.timeout_ms);
      steps.push(text !== undefined);
    } else if (step.wait_output) {
      // DOS's output so far holds the text this many times: the batch file's
      // echo of a command line says the command has started.
      const times = step.times || 1;
      const seen = await WaitFor(async () => (output.split(step.wait_output).length - 1 >= times ? true : undefined),
                                 step.timeout_ms);
      steps.push(seen !== undefined);
    } else if (step.keys) {
      for (const key of step.keys) await Press(ci, [KeyCode(key)]);
      steps.push(true);
    } else if (step.chord) {
      await Press(ci, step.chord.map(KeyCode));
      steps.push(true);
    }
    if (!steps[steps.length - 1]) break;  // the rest would wait in vain
  }
  const results = process.argv[4];
  for (const name of plan.read || []) {
    const text = await ReadFile(ci, name);
    if (text !== undefined) fs.writeFileSync(path.join(results, name), Buffer.from(text, "latin1"));
  }
  fs.writeFileSync(path.join(results, "output.txt"), output);
  fs.writeFileSync(path.join(results, "steps.txt"), steps.map((done) => (done ? "done\n" : "missed\n")).join(""));
  // Everything is read: the emulator is not asked to shut down, since its own
  // shutdown now and then fails inside it, after the run has been seen whole.
  process.exit(0);
}

Main().catch((error) => {
  fs.writeFileSync(path.join(process.argv[4], "steps.txt"), "error " + String((error && error.stack) || error) + "\n");
  process.exit(1);
});
