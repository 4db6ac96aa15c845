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
  // Text sources of load sessions, by number: each copies its next bytes into the module's memory.
  const sources = new Map();
  let nextSource = 1;
  M.msbinReadText = (source, pointer, size) => sources.get(source)(pointer, size);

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

  // A dump of records, fed whole records in chunks; output() takes the rows written so far.
  function dumpSession(layoutText, o) {
    const session = withStrings([layoutText, o.encoding, o.name], (l, e, n) =>
      M._msbin_web_dump_begin(l, e, msbinFormats[o.format], o.header ? 1 : 0, n),
    );
    if (session === 0) throw failure();
    return {
      feed(bytes) {
        const at = blockFor(bytes.length);
        M.HEAPU8.set(bytes, at);
        if (M._msbin_web_dump_chunk(session, at, bytes.length) !== 0) throw failure();
      },
      output() {
        const at = M._msbin_web_dump_output(session);
        const rows = M.HEAPU8.slice(at, at + M._msbin_web_dump_output_size(session));
        M._msbin_web_dump_clear(session);
        return rows;
      },
      end() {
        M._msbin_web_dump_end(session);
      },
    };
  }

  // A load of rows from read(size) -> Uint8Array (empty at the end), run a number of records at
  // a time; output() takes the records made so far.
  function loadSession(layoutText, o, read) {
    const source = nextSource++;
    sources.set(source, (pointer, size) => {
      const bytes = read(size);
      M.HEAPU8.set(bytes, pointer);
      return bytes.length;
    });
    const session = withStrings([layoutText, o.encoding, o.name], (l, e, n) =>
      M._msbin_web_load_begin(
        l, e, msbinFormats[o.format], o.header ? 1 : 0, o.truncate ? 1 : 0, source, n,
      ),
    );
    if (session === 0) {
      sources.delete(source);
      throw failure();
    }
    return {
      // Returns true while there may be more.
      run(records) {
        const status = M._msbin_web_load_run(session, records);
        if (status < 0) throw failure();
        return status === 1;
      },
      output() {
        const at = M._msbin_web_load_output(session);
        const records = M.HEAPU8.slice(at, at + M._msbin_web_load_output_size(session));
        M._msbin_web_load_clear(session);
        return records;
      },
      end() {
        M._msbin_web_load_end(session);
        sources.delete(source);
      },
    };
  }

  // Whole records of bytes as rows, in one go.
  function dump(input, layoutText, options) {
    const bytes = bytesOf(input);
    const o = msbinOptions(options);
    const session = dumpSession(layoutText, o);
    try {
      checkSize(layoutText, bytes.length, o);
      const recordSize = layout(layoutText).record_size;
      const body = bytes.subarray(o.skip);
      const whole = body.length - (body.length % recordSize);
      const chunk = Math.max(1, Math.floor((4 << 20) / recordSize)) * recordSize;
      const parts = [];
      for (let at = 0; at < whole; at += chunk) {
        session.feed(body.subarray(at, Math.min(whole, at + chunk)));
        parts.push(decoder.decode(session.output()));
      }
      parts.push(decoder.decode(session.output()));
      return parts.join("");
    } finally {
      session.end();
    }
  }

  // Rows of text as records, in one go.
  function load(input, layoutText, options) {
    const bytes = typeof input === "string" ? encoder.encode(input) : bytesOf(input);
    const o = msbinOptions(options);
    let at = 0;
    const session = loadSession(layoutText, o, (size) => {
      const part = bytes.subarray(at, Math.min(bytes.length, at + size));
      at += part.length;
      return part;
    });
    try {
      const parts = [];
      let size = 0;
      for (let more = true; more; ) {
        more = session.run(1 << 16);
        const records = session.output();
        parts.push(records);
        size += records.length;
      }
      const records = new Uint8Array(size);
      let offset = 0;
      for (const part of parts) {
        records.set(part, offset);
        offset += part.length;
      }
      return records;
    } finally {
      session.end();
    }
  }

  // The table's cells for whole records of bytes, the first numbered firstRecord.
  function preview(layoutText, o, bytes, firstRecord) {
    const at = blockFor(bytes.length);
    M.HEAPU8.set(bytes, at);
    const status = withStrings([layoutText, o.encoding, o.name], (l, e, n) =>
      M._msbin_web_preview(l, e, n, at, bytes.length, firstRecord),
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
  function program(input, encoding) {
    const bytes = bytesOf(input);
    const at = blockFor(bytes.length);
    M.HEAPU8.set(bytes, at);
    const status = withString(encoding || "CP437", (e) => M._msbin_web_program(at, bytes.length, e));
    const result = M._msbin_web_program_text();
    const text = decoder.decode(M.HEAPU8.subarray(result, result + M._msbin_web_program_text_size()));
    if (status !== 0) throw new Error(text);
    return JSON.parse(text);
  }

  // The layout types as the layout reader spells them: ["mbf4", ..., "sN", "hN", "xN"].
  function types() {
    return JSON.parse(M.UTF8ToString(M._msbin_web_types()));
  }

  return { layout, checkSize, dumpSession, loadSession, dump, load, preview, column, guess, program, types };
}
