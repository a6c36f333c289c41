// tlvdap through the client VS Code's own debug adapters are tested with
// (@vscode/debugadapter-testsupport), on the SDCC examples, on the simulator
// and on the driver with the embedded emulated probe. Every run is on the
// adapter's virtual clock: the chip's time costs no waiting.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');
const cp = require('node:child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const os = require('node:os');

const TLVDAP = process.env.TLVDAP;
// The built examples seen from a folder of this run's own, one link a file,
// so that what a session writes beside its program (the driver's
// quilloconf.ini) stays out of the build; removed when the run ends.
function examplesView(built) {
  if (!built || !fs.existsSync(built)) return built;
  const view = fs.mkdtempSync(path.join(os.tmpdir(), 'tlvdap-examples-'));
  for (const name of fs.readdirSync(built)) {
    const file = path.join(built, name);
    if (fs.statSync(file).isFile()) fs.symlinkSync(file, path.join(view, name));
  }
  process.on('exit', () => fs.rmSync(view, { recursive: true, force: true }));
  return view;
}
const EXAMPLES = examplesView(process.env.EXAMPLES_DIR);
const SOURCES = process.env.EXAMPLES_SOURCE_DIR;
const HELLO_C = path.join(SOURCES, 'hello.c');
const SIEVE_C = path.join(SOURCES, 'sieve.c');
const RECURSE_C = path.join(SOURCES, 'recurse.c');
const SHAPES_C = path.join(SOURCES, 'shapes.c');
const ECHO_C = path.join(SOURCES, 'echo.c');
const haveExamples = fs.existsSync(path.join(EXAMPLES || '', 'hello.ihx'));

const TARGETS = ['simulator', 'emulated'];

function launchArgs(target, example, extra = {}) {
  return {
    program: path.join(EXAMPLES, `${example}.ihx`),
    target,
    sourceDirs: [SOURCES],
    virtualClock: true,
    ...extra,
  };
}

async function client() {
  const dc = new DebugClient(TLVDAP, '--stdio', 'tlv51');
  dc.defaultTimeout = 20000;
  await dc.start();
  return dc;
}

// Launched and configured with these line breakpoints; resolves at the
// first stop with the stopped event.
async function startAt(dc, target, example, source, lines, extra = {}, breakpoints = null) {
  await dc.initializeRequest({ adapterID: 'tlv51', linesStartAt1: true, columnsStartAt1: true,
                               pathFormat: 'path', supportsProgressReporting: true });
  const initialized = dc.waitForEvent('initialized');
  await dc.launchRequest(launchArgs(target, example, extra));
  await initialized;
  const wanted = breakpoints || lines.map((line) => ({ line }));
  if (wanted.length > 0) {
    const set = await dc.setBreakpointsRequest({ source: { path: source }, breakpoints: wanted });
    dc.placed = set.body.breakpoints;
  }
  const stopped = dc.waitForEvent('stopped');
  await dc.configurationDoneRequest();
  return stopped;
}

async function top(dc) {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return trace.body.stackFrames[0];
}

async function step(dc, request, reason = 'step') {
  const stopped = dc.waitForEvent('stopped');
  await dc[`${request}Request`]({ threadId: 1 });
  const event = await stopped;
  assert.strictEqual(event.body.reason, reason);
  return top(dc);
}

async function memory(dc, reference, count) {
  const r = await dc.customRequest('readMemory', { memoryReference: reference, count });
  return Buffer.from(r.body.data, 'base64');
}

for (const target of TARGETS) {
  describe(`tlvdap on the ${target} target`, { skip: !haveExamples && 'examples not built' }, () => {
    test('a line breakpoint is hit with its reason and the stack shows its line', async () => {
      const dc = await client();
      try {
        await dc.hitBreakpoint(launchArgs(target, 'hello'), { path: HELLO_C, line: 13 });
        const frame = await top(dc);
        assert.strictEqual(frame.name, 'greet');
        assert.strictEqual(frame.source.path, HELLO_C);
        const threads = await dc.threadsRequest();
        assert.deepStrictEqual(threads.body.threads.map((t) => t.id), [1]);
      } finally {
        await dc.stop();
      }
    });

    test('stepIn, stepOut and next go by C lines; instruction steps by one instruction',
         async () => {
      const dc = await client();
      try {
        const first = await startAt(dc, target, 'hello', HELLO_C, [20]);
        assert.strictEqual(first.body.reason, 'breakpoint');
        assert.strictEqual((await top(dc)).line, 20);
        let frame = await step(dc, 'stepIn');
        assert.deepStrictEqual([frame.name, frame.line], ['marker', 9]);
        // marker() is all of line 20: its return lands on line 21.
        frame = await step(dc, 'stepOut');
        assert.deepStrictEqual([frame.name, frame.line], ['main', 21]);
        const call = parseInt(frame.instructionPointerReference, 16);
        const stopped = dc.waitForEvent('stopped');
        await dc.stepInRequest({ threadId: 1, granularity: 'instruction' });
        assert.strictEqual((await stopped).body.reason, 'step');
        frame = await top(dc);
        assert.deepStrictEqual([frame.name, frame.line], ['greet', 13]);
        assert.notStrictEqual(parseInt(frame.instructionPointerReference, 16), call);
        // next runs over serial_puts as a whole.
        frame = await step(dc, 'next');
        assert.deepStrictEqual([frame.name, frame.line], ['greet', 14]);
      } finally {
        await dc.stop();
      }
    });

    test('registers equal memory, setVariable writes them, evaluate reads C and console commands',
         async () => {
      const dc = await client();
      try {
        await startAt(dc, target, 'hello', HELLO_C, [14]);
        const frame = await top(dc);
        const scopes = await dc.scopesRequest({ frameId: frame.id });
        const registers = scopes.body.scopes.find((s) => s.name === 'Registers');
        assert.ok(registers, 'a Registers scope');
        const vars = await dc.variablesRequest({ variablesReference: registers.variablesReference });
        const bank = await memory(dc, 'D:0x00', 8);  // register bank 0: PSW's RS is 0 here
        for (let i = 0; i < 8; i++) {
          const r = vars.body.variables.find((v) => v.name === `r${i}`);
          assert.strictEqual(parseInt(r.value, 16), bank[i], `r${i}`);
        }
        const set = await dc.setVariableRequest({ variablesReference: registers.variablesReference,
                                                  name: 'r7', value: '0x5A' });
        assert.strictEqual(set.body.value, '0x5A');
        assert.strictEqual((await memory(dc, 'D:0x07', 1))[0], 0x5a);

        // greetings is 0 until greet's increment has run.
        const watch = await dc.evaluateRequest({ expression: 'greetings', context: 'watch' });
        assert.match(watch.body.result, /^0\b/);
        assert.strictEqual(watch.body.type, 'unsigned char');
        const repl = await dc.evaluateRequest({ expression: 'D X:0,0x1F', context: 'repl' });
        assert.match(repl.body.result, /X:0x0000/);
        await assert.rejects(dc.evaluateRequest({ expression: 'no_such_name', context: 'watch' }),
                             /no_such_name/);
      } finally {
        await dc.stop();
      }
    });

    test('readMemory and disassemble agree with each other at the PC', async () => {
      const dc = await client();
      try {
        await startAt(dc, target, 'hello', HELLO_C, [21]);
        const frame = await top(dc);
        const pc = parseInt(frame.instructionPointerReference, 16);
        const listing = await dc.disassembleRequest({
          memoryReference: frame.instructionPointerReference, instructionOffset: -2,
          instructionCount: 5, resolveSymbols: true });
        const lines = listing.body.instructions;
        assert.strictEqual(lines.length, 5);
        assert.strictEqual(parseInt(lines[2].address, 16), pc);
        assert.match(lines[2].instruction, /^LCALL/);
        const bytes = lines[2].instructionBytes.split(' ').map((b) => parseInt(b, 16));
        const code = await memory(dc, `C:0x${pc.toString(16)}`, bytes.length);
        assert.deepStrictEqual([...code], bytes);
        assert.ok(parseInt(lines[1].address, 16) < pc && parseInt(lines[3].address, 16) > pc);
        await assert.rejects(dc.customRequest('readMemory', { memoryReference: 'nowhere', count: 1 }),
                             /not a memory reference/);
      } finally {
        await dc.stop();
      }
    });

    test('a hit count stops at the given hit', async () => {
      const dc = await client();
      try {
        await dc.initializeRequest({ adapterID: 'tlv51' });
        await dc.launchRequest(launchArgs(target, 'sieve'));
        const set = await dc.setBreakpointsRequest({
          source: { path: SIEVE_C }, breakpoints: [{ line: 35, hitCondition: '3' }] });
        const [counted] = set.body.breakpoints;
        assert.strictEqual(counted.verified, true);
        const stopped = dc.waitForEvent('stopped');
        await dc.configurationDoneRequest();
        const event = await stopped;
        assert.strictEqual(event.body.reason, 'breakpoint');
        assert.deepStrictEqual(event.body.hitBreakpointIds, [counted.id]);
        // The primes 2 and 3 went into the checksum before the third hit (5).
        const value = await dc.evaluateRequest({ expression: 'checksum', context: 'watch' });
        assert.match(value.body.result, /^7\b/);
      } finally {
        await dc.stop();
      }
    });

    test('a conditional breakpoint stops where it holds; callers\' frames show their own locals',
         async () => {
      const dc = await client();
      try {
        const event = await startAt(dc, target, 'recurse', RECURSE_C, [],
                                    {}, [{ line: 16, condition: 'n == 2' },
                                         { line: 9, condition: 'n ==' }]);
        assert.strictEqual(event.body.reason, 'breakpoint');
        const trace = await dc.stackTraceRequest({ threadId: 1 });
        const frames = trace.body.stackFrames;
        assert.deepStrictEqual(frames.map((f) => f.name),
                               ['sum_to', 'sum_to', 'sum_to', 'sum_to', 'main']);
        assert.deepStrictEqual(frames.map((f) => f.line), [16, 18, 18, 18, 23]);
        const innermost = await dc.scopesRequest({ frameId: frames[0].id });
        const args = innermost.body.scopes.find((s) => s.name === 'Arguments');
        const n = (await dc.variablesRequest({ variablesReference: args.variablesReference }))
          .body.variables;
        assert.deepStrictEqual(n.map((v) => v.name), ['n']);
        assert.match(n[0].value, /^2\b/);
        // kept[0] = n in each frame, on the stack: 2 here, 3 in the caller.
        for (const [level, n] of [[0, 2], [1, 3], [3, 5]]) {
          const scopes = await dc.scopesRequest({ frameId: frames[level].id });
          const locals = scopes.body.scopes.find((s) => s.name === 'Locals');
          const vars = await dc.variablesRequest({ variablesReference: locals.variablesReference });
          const kept = vars.body.variables.find((v) => v.name === 'kept');
          const elements = await dc.variablesRequest({ variablesReference: kept.variablesReference });
          assert.match(elements.body.variables[0].value, new RegExp(`^${n}\\b`), `frame ${level}`);
          const bytes = await memory(dc, elements.body.variables[0].memoryReference, 1);
          assert.strictEqual(bytes[0], n, `frame ${level} in memory`);
        }
      } finally {
        await dc.stop();
      }
    });

    test('a logpoint writes its line at each hit and the run goes on', async () => {
      const dc = await client();
      try {
        const lines = [];
        dc.on('output', (e) => { if (/^n=/.test(e.body.output)) lines.push(e.body.output.trim()); });
        await dc.initializeRequest({ adapterID: 'tlv51' });
        await dc.launchRequest(launchArgs(target, 'recurse'));
        const set = await dc.setBreakpointsRequest({
          source: { path: RECURSE_C },
          breakpoints: [{ line: 14, logMessage: 'n={n}, {nothing}' }, { line: 9 }] });
        assert.ok(set.body.breakpoints.every((b) => b.verified));
        const stopped = dc.waitForEvent('stopped');
        await dc.configurationDoneRequest();
        assert.strictEqual((await stopped).body.reason, 'breakpoint');
        assert.strictEqual((await top(dc)).name, 'marker');
        // A value that cannot be read says so in its place.
        assert.deepStrictEqual(lines.map((l) => l.replace(/<.*>/, '<?>')),
                               [5, 4, 3, 2, 1, 0].map((n) => `n=${n} (0x0${n}), <?>`));
      } finally {
        await dc.stop();
      }
    });

    test('globals expand to members and elements equal to memory; setVariable writes them',
         async () => {
      const dc = await client();
      try {
        await startAt(dc, target, 'shapes', SHAPES_C, [49]);
        const frame = await top(dc);
        const scopes = await dc.scopesRequest({ frameId: frame.id });
        const globals = scopes.body.scopes.find((s) => s.name === 'Globals');
        const vars = (await dc.variablesRequest({ variablesReference: globals.variablesReference }))
          .body.variables;
        const shapes = vars.find((v) => v.name === 'shapes');
        assert.strictEqual(shapes.indexedVariables, 3);
        const second = (await dc.variablesRequest({ variablesReference: shapes.variablesReference }))
          .body.variables[1];
        const members = (await dc.variablesRequest({ variablesReference: second.variablesReference }))
          .body.variables;
        assert.deepStrictEqual(members.map((m) => m.name), ['kind', 'origin_x', 'origin_y', 'corner']);
        const corner = members.find((m) => m.name === 'corner');
        const xy = (await dc.variablesRequest({ variablesReference: corner.variablesReference }))
          .body.variables;
        assert.deepStrictEqual(xy.map((v) => v.value), ['11', '21']);
        for (const v of xy) {
          const bytes = await memory(dc, v.memoryReference, 2);
          assert.strictEqual(String(bytes.readInt16LE(0)), v.value, v.evaluateName);
        }
        const total = vars.find((v) => v.name === 'total_area');
        assert.match(total.memoryReference, /^X:/);
        assert.strictEqual(String((await memory(dc, total.memoryReference, 4)).readInt32LE(0)),
                           total.value);
        // Writing a member goes to its place in memory.
        const set = await dc.setVariableRequest({ variablesReference: corner.variablesReference,
                                                  name: 'x', value: '-300' });
        assert.strictEqual(set.body.value, '-300');
        assert.strictEqual((await memory(dc, xy[0].memoryReference, 2)).readInt16LE(0), -300);
        await assert.rejects(dc.setVariableRequest({ variablesReference: corner.variablesReference,
                                                     name: 'x', value: '1 +' }), /column/);
      } finally {
        await dc.stop();
      }
    });

    test('function and instruction breakpoints stop with their own reasons', async () => {
      const dc = await client();
      try {
        await dc.initializeRequest({ adapterID: 'tlv51' });
        await dc.launchRequest(launchArgs(target, 'hello'));
        const fn = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'greet' },
                                                                          { name: 'nothing' }] });
        assert.strictEqual(fn.body.breakpoints[0].verified, true);
        assert.strictEqual(fn.body.breakpoints[1].verified, false);
        let stopped = dc.waitForEvent('stopped');
        await dc.configurationDoneRequest();
        assert.strictEqual((await stopped).body.reason, 'function breakpoint');
        assert.strictEqual((await top(dc)).name, 'greet');
        await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
        const marker = fn.body.breakpoints[0].instructionReference;
        const ins = await dc.customRequest('setInstructionBreakpoints',
                                           { breakpoints: [{ instructionReference: marker, offset: 3 }] });
        assert.strictEqual(ins.body.breakpoints[0].verified, true);
        // A reset typed at the console moves the editor's view with a stop.
        const moved = dc.waitForEvent('stopped');
        await dc.evaluateRequest({ expression: 'RESET', context: 'repl' });
        assert.strictEqual((await moved).body.reason, 'goto');
        assert.strictEqual((await top(dc)).instructionPointerReference, '0x0000');
        stopped = dc.waitForEvent('stopped');
        await dc.continueRequest({ threadId: 1 });
        assert.strictEqual((await stopped).body.reason, 'instruction breakpoint');
        const pc = parseInt((await top(dc)).instructionPointerReference, 16);
        assert.strictEqual(pc, parseInt(marker, 16) + 3);
      } finally {
        await dc.stop();
      }
    });

    test('the UART comes as stdout output and terminate ends a running program', async () => {
      const dc = await client();
      try {
        await dc.initializeRequest({ adapterID: 'tlv51' });
        await dc.launchRequest(launchArgs(target, 'hello'));
        const output = dc.assertOutput('stdout', 'Hello from the TLV51!\n');
        await dc.configurationDoneRequest();
        await output;
        const terminated = dc.waitForEvent('terminated');
        await dc.terminateRequest();
        await terminated;
        await assert.rejects(dc.threadsRequest().then(() => dc.stackTraceRequest({ threadId: 1 })),
                             /no program is being debugged/);
      } finally {
        await dc.stop();
      }
    });

    test('pause stops a program that runs for ever', async () => {
      const dc = await client();
      try {
        // From marker() on, echo only waits in serial_getc for a byte.
        await startAt(dc, target, 'echo', ECHO_C, [8]);
        await dc.setBreakpointsRequest({ source: { path: ECHO_C }, breakpoints: [] });
        await dc.continueRequest({ threadId: 1 });
        const stopped = dc.waitForEvent('stopped');
        await dc.pauseRequest({ threadId: 1 });
        assert.strictEqual((await stopped).body.reason, 'pause');
        assert.strictEqual((await top(dc)).name, 'serial_getc');
      } finally {
        await dc.stop();
      }
    });
  });
}

describe('data breakpoints', { skip: !haveExamples && 'examples not built' }, () => {
  test('both targets watch a variable\'s writes', async () => {
    for (const target of TARGETS) {
      const dc = await client();
      try {
        const init = await dc.initializeRequest({ adapterID: 'tlv51' });
        assert.strictEqual(init.body.supportsDataBreakpoints, true);
        await dc.launchRequest(launchArgs(target, 'sieve'));
        const info = await dc.dataBreakpointInfoRequest({ name: 'checksum' });
        assert.match(info.body.dataId, /^D:0x/);
        const set = await dc.setDataBreakpointsRequest({
          breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] });
        assert.strictEqual(set.body.breakpoints[0].verified, true);
        const stopped = dc.waitForEvent('stopped');
        await dc.configurationDoneRequest();
        const event = await stopped;
        assert.strictEqual(event.body.reason, 'data breakpoint', target);
        assert.deepStrictEqual(event.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
        // checksum = 0 in sieve() is the first write.
        assert.strictEqual((await top(dc)).name, 'sieve');
      } finally {
        await dc.stop();
      }
    }
  });

  test('one the driver takes back for want of a comparator is reported unverified', async () => {
    const dc = await client();
    try {
      await dc.initializeRequest({ adapterID: 'tlv51' });
      await dc.launchRequest(launchArgs('emulated', 'shapes'));
      // Two in external data share its one comparator: the run keeps the newer.
      const ids = [];
      for (const name of ['total_area', 'uses']) {
        const info = await dc.dataBreakpointInfoRequest({ name });
        assert.match(info.body.dataId, /^X:0x/);
        ids.push(info.body.dataId);
      }
      const set = await dc.setDataBreakpointsRequest({
        breakpoints: ids.map((dataId) => ({ dataId, accessType: 'write' })) });
      assert.deepStrictEqual(set.body.breakpoints.map((b) => b.verified), [true, true]);
      const changed = dc.waitForEvent('breakpoint');
      const stopped = dc.waitForEvent('stopped');
      await dc.configurationDoneRequest();
      const event = await changed;
      assert.strictEqual(event.body.reason, 'changed');
      assert.strictEqual(event.body.breakpoint.id, set.body.breakpoints[0].id);
      assert.strictEqual(event.body.breakpoint.verified, false);
      assert.match(event.body.breakpoint.message, /no comparator/);
      assert.deepStrictEqual((await stopped).body.hitBreakpointIds, [set.body.breakpoints[1].id]);
    } finally {
      await dc.stop();
    }
  });
});

describe('tlvdap beyond one target', { skip: !haveExamples && 'examples not built' }, () => {
  test('the flash download shows as progress events on the driver', async () => {
    const dc = await client();
    try {
      const titles = [];
      let ends = 0;
      dc.on('progressStart', (e) => titles.push(e.body.title));
      dc.on('progressEnd', () => ends++);
      await dc.initializeRequest({ adapterID: 'tlv51', supportsProgressReporting: true });
      await dc.launchRequest(launchArgs('emulated', 'hello'));
      assert.ok(titles.some((t) => /Loading/.test(t)), titles.join(', '));
      assert.ok(titles.some((t) => /Verifying/.test(t)), titles.join(', '));
      assert.strictEqual(ends, titles.length);
    } finally {
      await dc.stop();
    }
  });

  test('a line breakpoint stops at every place of its line', async () => {
    const dc = await client();
    try {
      // A for line is placed twice: its start, and its step at each turn.
      const text = fs.readFileSync(SIEVE_C, 'utf8').split('\n');
      const line = text.findIndex((t) => t.includes('for (i = 0; i < LIMIT; i++)')) + 1;
      const first = await startAt(dc, 'simulator', 'sieve', SIEVE_C, [line]);
      const id = dc.placed[0].id;
      assert.deepStrictEqual(first.body.hitBreakpointIds, [id]);
      const start = (await top(dc)).instructionPointerReference;
      const stopped = dc.waitForEvent('stopped');
      await dc.continueRequest({ threadId: 1 });
      const again = await stopped;
      assert.strictEqual(again.body.reason, 'breakpoint');
      assert.deepStrictEqual(again.body.hitBreakpointIds, [id]);
      const frame = await top(dc);
      assert.strictEqual(frame.line, line);
      assert.notStrictEqual(frame.instructionPointerReference, start);
    } finally {
      await dc.stop();
    }
  });

  test('stopOnEntry stops at the reset address with reason entry', async () => {
    const dc = await client();
    try {
      const event = await startAt(dc, 'simulator', 'hello', HELLO_C, [], { stopOnEntry: true });
      assert.strictEqual(event.body.reason, 'entry');
      assert.strictEqual((await top(dc)).instructionPointerReference, '0x0000');
    } finally {
      await dc.stop();
    }
  });

  test('launch refuses what it cannot do, by name', async () => {
    const dc = await client();
    try {
      await dc.initializeRequest({ adapterID: 'tlv51' });
      const bad = [
        [{ target: 'simulator' }, /needs the argument 'program'/],
        [{ program: '/no/such.ihx' }, /not found/],
        [{ program: path.join(EXAMPLES, 'hello.ihx'), target: 'moon' }, /target must be/],
        [{ program: path.join(EXAMPLES, 'hello.ihx'), stopOnEntri: true }, /unknown argument 'stopOnEntri'/],
      ];
      for (const [args, message] of bad) await assert.rejects(dc.launchRequest(args), message);
      await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /no program is being debugged/);
      // Still a good session after all that.
      await dc.launchRequest(launchArgs('simulator', 'hello'));
    } finally {
      await dc.stop();
    }
  });

  test('--port serves one session per connection, one after the other, each with its own ' +
       'source folders', async () => {
    const server = cp.spawn(TLVDAP, ['--port', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
    try {
      const port = await new Promise((resolve, reject) => {
        let text = '';
        server.stderr.on('data', (d) => {
          text += d;
          const m = /listening on 127\.0\.0\.1:(\d+)/.exec(text);
          if (m) resolve(Number(m[1]));
        });
        server.on('exit', () => reject(new Error(`tlvdap ended: ${text}`)));
      });
      for (let round = 0; round < 2; round++) {
        const dc = new DebugClient(TLVDAP, '', 'tlv51');
        await dc.start(port);
        await dc.hitBreakpoint(launchArgs('simulator', 'hello'), { path: HELLO_C, line: 13 });
        await dc.stop();
      }
      // A session without source folders finds no source through an earlier one's.
      const dc = new DebugClient(TLVDAP, '', 'tlv51');
      await dc.start(port);
      try {
        await startAt(dc, 'simulator', 'hello', HELLO_C, [13], { sourceDirs: [] });
        const frame = await top(dc);
        assert.strictEqual(frame.line, 13);
        assert.strictEqual(frame.source.path, undefined);
      } finally {
        await dc.stop();
      }
    } finally {
      server.kill();
    }
  });
});

describe('the VS Code extension', () => {
  const extension = path.join(__dirname, '..', '..', 'editors', 'vscode');
  const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'package.json'), 'utf8'));
  const debuggerEntry = manifest.contributes.debuggers[0];

  test('its package.json passes the schema check and names files that exist', () => {
    const Ajv = require('ajv');
    const schema = JSON.parse(fs.readFileSync(path.join(__dirname, 'vscode-extension.schema.json'),
                                              'utf8'));
    const validate = new Ajv({ allErrors: true, strict: false }).compile(schema);
    assert.ok(validate(manifest), JSON.stringify(validate.errors, null, 2));
    assert.ok(fs.existsSync(path.join(extension, manifest.main)), manifest.main);
    assert.ok(fs.existsSync(path.join(extension, 'README.md')));
  });

  test('every launch setting it offers, and every snippet, is one tlvdap takes',
       { skip: !haveExamples && 'examples not built' }, async () => {
    const properties = debuggerEntry.configurationAttributes.launch.properties;
    for (const snippet of debuggerEntry.configurationSnippets)
      for (const key of Object.keys(snippet.body))
        if (!['type', 'request', 'name'].includes(key))
          assert.ok(key in properties, `snippet "${snippet.label}" uses ${key}`);
    const args = { type: 'tlv51', request: 'launch', name: 'all settings' };
    for (const [key, p] of Object.entries(properties))
      if ('default' in p) args[key] = p.default;
    Object.assign(args, launchArgs('simulator', 'hello'));
    const dc = await client();
    try {
      await dc.initializeRequest({ adapterID: 'tlv51' });
      await dc.launchRequest(args);
    } finally {
      await dc.stop();
    }
  });
});

describe('the README', { skip: !haveExamples && 'examples not built' }, () => {
  test('its launch.json debugs the example it names', async () => {
    const root = path.join(__dirname, '..', '..');
    const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
    const section = readme.slice(readme.indexOf('## Debugging in an editor'));
    const text = /```json\n([\s\S]*?)```/.exec(section)[1]
      .replaceAll('${workspaceFolder}/build/default/examples', EXAMPLES)
      .replaceAll('${workspaceFolder}', root);
    const config = JSON.parse(text).configurations[0];
    assert.strictEqual(config.type, 'tlv51');
    const dc = await client();
    try {
      await dc.hitBreakpoint({ ...config, virtualClock: true }, { path: SIEVE_C, line: 35 });
    } finally {
      await dc.stop();
    }
  });
});
