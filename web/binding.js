// The WebAssembly module's functions as JavaScript ones: strings and bytes in, strings and bytes
// out, a failure as an Error whose message is mbf's one-line message. Shared by the page and its
// worker; the conversions themselves all happen inside the module.
"use strict";

const msbinFormats = { csv: 0, tsv: 1, jsonl: 2 };

// The options of mbf dump and mbf load, with the same defaults.
function msbinOptions(options) {
  const o = Object.assign(
    {
      format: "csv",
      header: true,
      skip: 0,
      encoding: "CP437",
      ignoreTrailing: false,
      truncate: false,
      name: "standard input",
    },
    options || {},
  );
  if (!(o.format in msbinFormats)) {
    throw new Error("mbf: format: must be csv, tsv or jsonl, not " + JSON.stringify(o.format));
  }
  const skip = Number(o.skip);
  if (!Number.isSafeInteger(skip) || skip < 0) {
    throw new Error("mbf: skip: must be a whole number of bytes, not " + JSON.stringify(o.skip));
  }
  o.skip = skip;
  return o;
}

function msbinBinding(M) {
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  // The sources and sinks of the module's sessions, by number: a source copies its next bytes
  // into the module's memory, a sink takes bytes from it.
  const sources = new Map();
  const sinks = new Map();
  let nextPort = 1;
  M.msbinRead = (source, pointer, size) => sources.get(source).read(pointer, size);
  M.msbinSkip = (source, count) => sources.get(source).skip(count);
  M.msbinWrite = (sink, pointer, size) => sinks.get(sink).write(M.HEAPU8.subarray(pointer, pointer + size));
  M.msbinProgress = (sink, done) => sinks.get(sink).progress(done);

  function withString(text, body) {
    const size = M.lengthBytesUTF8(text) + 1;
    const pointer = M._malloc(size);
    M.stringToUTF8(text, pointer, size);
    try {
      return body(pointer);
    } finally {
      M._free(pointer);
    }
  }
  function withStrings(texts, body) {
    const next = (i, pointers) =>
      i === texts.length ? body(...pointers) : withString(texts[i], (p) => next(i + 1, [...pointers, p]));
    return next(0, []);
  }
  function resultText() {
    const at = M._msbin_web_text();
    return decoder.decode(M.HEAPU8.subarray(at, at + M._msbin_web_text_size()));
  }
  function failure() {
    return new Error(resultText());
  }
  function bytesOf(input) {
    if (input instanceof Uint8Array) return input;
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    throw new TypeError("bytes must be a Uint8Array or an ArrayBuffer");
  }

  // A block of the module's memory, grown as needed.
  let block = 0;
  let blockSize = 0;
  function blockFor(size) {
    if (size > blockSize) {
      if (block) M._free(block);
      blockSize = Math.max(size, 1 << 20);
      block = M._malloc(blockSize);
    }
    return block;
  }

  // The layout's fields, or an Error with the message and, for a layout that does not parse,
  // the column it points at.
  function layout(text) {
    const status = withString(text, (p) => M._msbin_web_layout(p));
    if (status !== 0) {
      const error = failure();
      error.column = M._msbin_web_layout_column();
      throw error;
    }
    return JSON.parse(resultText());
  }

  // mbf dump's checks of the input's size: skip and trailing bytes.
  function checkSize(layoutText, size, o) {
    const status = withStrings([layoutText, o.name], (l, n) =>
      M._msbin_web_check_size(l, n, size, o.skip, o.ignoreTrailing ? 1 : 0),
    );
    if (status !== 0) throw failure();
  }

  // Runs a session of the module: read(size) -> Uint8Array gives its input (empty at the
  // end), and read.skip(count), when there is one, passes over count bytes unread and returns
  // how many it passed; write(bytes) takes its output, bytes of the module's memory that it
  // copies before it returns; progress(done) hears of its input's bytes done. Returns the lines mbf would print on standard error, or throws mbf's failure.
  function runSession(entry, settings, read, write, progress) {
    const port = nextPort++;
    sources.set(port, {
      read: (pointer, size) => {
        const bytes = read(size);
        M.HEAPU8.set(bytes, pointer);
        return bytes.length;
      },
      skip: (count) => (read.skip ? read.skip(count) : -1),
    });
    sinks.set(port, { write, progress: progress || (() => {}) });
    try {
      const status = withString(JSON.stringify(settings), (s) => entry(s, port, port));
      if (status === 1) {
        // A part's failure, for partFailure to say once the lines before the part are known.
        const error = new Error("mbf: a part of the text failed");
        error.failure = JSON.parse(resultText());
        throw error;
      }
      if (status !== 0) throw failure();
      return JSON.parse(resultText());
    } finally {
      sources.delete(port);
      sinks.delete(port);
    }
  }

  // A dump of a record file of size bytes, as mbf dump does it: the options of msbinOptions,
  // and firstRecord, lastRecord, count (records as GET numbers them), recordNumbers,
  // skipEmpty, glyphs, fixed, trim, bom, numbers ("shortest" or "basic"). Returns the notices
  // mbf prints (stray zeros, numbers BASIC's digits do not keep, unwritten records).
  function dumpRun(layoutText, o, size, read, write, progress) {
    return runSession(M._msbin_web_dump, Object.assign({}, o, { layout: layoutText, size }), read,
      write, progress);
  }

  // A load of rows from read(size), as mbf load does it.
  function loadRun(layoutText, o, read, write, progress) {
    return runSession(M._msbin_web_load, Object.assign({}, o, { layout: layoutText }), read, write,
      progress);
  }

  function reader(bytes) {
    let at = 0;
    const read = (size) => {
      const part = bytes.subarray(at, Math.min(bytes.length, at + size));
      at += part.length;
      return part;
    };
    read.skip = (count) => {
      const passed = Math.min(count, bytes.length - at);
      at += passed;
      return passed;
    };
    return read;
  }

  // How a dump of a record file of size bytes divides among workers (msbin_web_dump_plan):
  // {first, records}, the number GET gives the first record picked and how many are; throws
  // mbf's failure for a file that does not fit the layout.
  function dumpPlan(layoutText, o, size) {
    const settings = Object.assign({}, o, { layout: layoutText, size });
    const status = withString(JSON.stringify(settings), (s) => M._msbin_web_dump_plan(s));
    if (status !== 0) throw failure();
    return JSON.parse(resultText());
  }

  // The notices of a dump run in parts, each part's report from dumpRun with the option part
  // set, in the order of their records, as the whole dump's lines.
  function mergeNotices(name, parts) {
    const status = withString(JSON.stringify({ name, parts }),
      (s) => M._msbin_web_merge_notices(s));
    if (status !== 0) throw failure();
    return JSON.parse(resultText());
  }

  // The bytes of arrays one after another in the module's memory: their pointer and size.
  function placed(arrays) {
    const size = arrays.reduce((n, bytes) => n + bytes.length, 0);
    const at = blockFor(size);
    let offset = at;
    for (const bytes of arrays) {
      M.HEAPU8.set(bytes, offset);
      offset += bytes.length;
    }
    return [at, size];
  }

  // Where the text of arrays one after another, in the format, may be cut for a worker of its
  // own (safe_cut): the bytes before the cut; atEnd when the text ends the input.
  function cutText(format, arrays, atEnd) {
    const [at, size] = placed(arrays);
    return M._msbin_web_safe_cut(msbinFormats[format], at, size, atEnd ? 1 : 0);
  }

  // The lines of the text of arrays one after another, as the row readers count them.
  function countLines(...arrays) {
    const [at, size] = placed(arrays);
    return M._msbin_web_count_lines(at, size);
  }

  // The message of a part's failure (error.failure from loadRun with the option part) as the
  // load of the whole text says it: firstLine lines before the part, the header row excepted;
  // head, the text's first bytes.
  function partFailure(format, name, head, firstLine, failed) {
    withString(JSON.stringify({ format, name, head, firstLine, failure: failed }),
      (s) => M._msbin_web_part_failure(s));
    return resultText();
  }

  function joined(parts) {
    const all = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    let offset = 0;
    for (const part of parts) {
      all.set(part, offset);
      offset += part.length;
    }
    return all;
  }

  // Whole records of bytes as rows, in one go, with the notices: {rows, notices}.
  function dumpWithNotices(input, layoutText, options) {
    const bytes = bytesOf(input);
    const o = msbinOptions(options);
    const parts = [];
    const notices = dumpRun(layoutText, o, bytes.length, reader(bytes), (part) => parts.push(part.slice()));
    return { rows: decoder.decode(joined(parts)), notices };
  }

  // Whole records of bytes as rows, in one go.
  function dump(input, layoutText, options) {
    return dumpWithNotices(input, layoutText, options).rows;
  }

  // Rows of text as records, in one go.
  function load(input, layoutText, options) {
    const bytes = typeof input === "string" ? encoder.encode(input) : bytesOf(input);
    const o = msbinOptions(options);
    const parts = [];
    loadRun(layoutText, o, reader(bytes), (part) => parts.push(part.slice()));
    return joined(parts);
  }

  // The table's cells for whole records of bytes, the first the firstRecord-th after o.skip
  // bytes (from 1); a cell's message names its record as GET numbers it.
  function preview(layoutText, o, bytes, firstRecord) {
    const at = blockFor(bytes.length);
    M.HEAPU8.set(bytes, at);
    const status = withStrings([layoutText, o.encoding, o.name], (l, e, n) =>
      M._msbin_web_preview(l, e, n, at, bytes.length, firstRecord, o.skip || 0),
    );
    if (status !== 0) throw failure();
    return JSON.parse(resultText());
  }

  // Every step-th value of a number field of whole records of bytes, at most room of them.
  function column(layoutText, fieldIndex, bytes, step, room) {
    const at = blockFor(bytes.length);
    M.HEAPU8.set(bytes, at);
    const out = M._malloc(room * 8);
    try {
      const count = withString(layoutText, (l) =>
        M._msbin_web_column(l, fieldIndex, at, bytes.length, step, out, room),
      );
      return Float64Array.from(M.HEAPF64.subarray(out / 8, out / 8 + count));
    } finally {
      M._free(out);
    }
  }

  // Layouts proposed from the bytes of a whole record file, as mbf guess proposes them:
  // {candidates: [{rank, layout, record_length, skip, header, records, trailing, confidence,
  // score, reason}], confidence, note, message}, best first. Options: skip (0), top (4), name.
  function guess(input, options) {
    const bytes = bytesOf(input);
    const o = Object.assign({ skip: 0, top: 4, name: "standard input" }, options || {});
    const skip = Number(o.skip);
    if (!Number.isSafeInteger(skip) || skip < 0) {
      throw new Error("mbf: skip: must be a whole number of bytes, not " + JSON.stringify(o.skip));
    }
    const at = blockFor(bytes.length);
    M.HEAPU8.set(bytes, at);
    const status = withString(String(o.name), (n) => M._msbin_web_guess(at, bytes.length, skip, Number(o.top), n));
    if (status !== 0) throw failure();
    return JSON.parse(resultText());
  }

  // Bytes read as a BASIC program, with its listing decoded from encoding (program_glue.cpp):
  // {program: false} for bytes that are none, else {program: true, form, listing, views, notes}.
  // The file's name counts as migrate counts it: any file named .BAS is read as a program.
  function program(input, encoding, name) {
    const bytes = bytesOf(input);
    const at = blockFor(bytes.length);
    M.HEAPU8.set(bytes, at);
    const status = withStrings([encoding || "CP437", String(name || "")],
      (e, n) => M._msbin_web_program(at, bytes.length, e, n));
    const result = M._msbin_web_program_text();
    const text = decoder.decode(M.HEAPU8.subarray(result, result + M._msbin_web_program_text_size()));
    if (status !== 0) throw new Error(text);
    return JSON.parse(text);
  }

  // The layout types as the layout reader spells them: ["mbf4", ..., "sN", "hN", "xN"].
  function types() {
    return JSON.parse(M.UTF8ToString(M._msbin_web_types()));
  }

  // A folder migrated as mbf migrate migrates it (migrate_glue.cpp): files is [{path, bytes}]
  // or a function giving the files one by one (null after the last), o the options of
  // msbinOptions with the table options of dumpRun; write(bytes) takes the
  // zip of the outputs a part at a time, bytes of the module's memory that it copies before it
  // returns; progress(done) hears of the folder's bytes done. Returns {summary, words, outputs:
  // [path...]}, or throws mbf's failure.
  function migrateRun(files, o, write, progress) {
    const next = typeof files === "function" ? files : ((list) => () => list.shift() || null)(Array.from(files));
    const textOf = () => {
      const at = M._msbin_web_migrate_text();
      return decoder.decode(M.HEAPU8.subarray(at, at + M._msbin_web_migrate_text_size()));
    };
    M._msbin_web_migrate_clear();
    for (let f = next(); f; f = next()) {
      const bytes = bytesOf(f.bytes);
      const at = withString(String(f.path), (p) => M._msbin_web_migrate_add(p, bytes.length));
      if (!at) {
        M._msbin_web_migrate_clear();
        throw new Error("mbf: out of memory: the folder is too large for the page; use mbf migrate");
      }
      M.HEAPU8.set(bytes, at);
    }
    const port = nextPort++;
    sinks.set(port, { write, progress: progress || (() => {}) });
    try {
      const status = withString(JSON.stringify(o), (s) => M._msbin_web_migrate(s, port));
      if (status !== 0) throw new Error(textOf());
      return JSON.parse(textOf());
    } finally {
      sinks.delete(port);
    }
  }

  // A folder's files migrated in one go: {zip: Uint8Array, summary, words, outputs}.
  function migrate(files, options) {
    const o = msbinOptions(options);
    const parts = [];
    const result = migrateRun(files, o, (part) => parts.push(part.slice()));
    return Object.assign({ zip: joined(parts) }, result);
  }

  return {
    layout, checkSize, dumpRun, loadRun, dump, dumpWithNotices, load, preview, column, guess,
    program, types, migrateRun, migrate, dumpPlan, mergeNotices, cutText, countLines,
    partFailure,
  };
}
