// The page's worker: converts whole files, or the parts of one that the page hands to several
// workers, in chunks, reading them a slice at a time, so that files of hundreds of megabytes
// neither freeze the page nor sit in memory twice. Posts {progress: [done, total]} as it goes,
// then {result: Blob, notices: [line...]} or {error: message}; a part of a dump's notices are
// its report instead, which the page adds up; a folder's migration adds summary to its result.
"use strict";

const msbinWorker = msbinBinding(createMsbinModule());
const chunkBytes = 4 << 20;

function readSlice(file, start, end) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(start, end)));
}

// The bytes of the arrays first, then the file's, a slice at a time, however few the module
// asks for at once; passes over bytes unread when asked to.
function fileReader(file, arrays) {
  let at = 0;
  const first = (arrays || []).filter((bytes) => bytes && bytes.length > 0);
  let pending = first.shift() || new Uint8Array(0);
  const read = (size) => {
    if (pending.length === 0 && first.length > 0) pending = first.shift();
    if (pending.length === 0 && at < file.size) {
      pending = readSlice(file, at, Math.min(file.size, at + Math.max(size, chunkBytes)));
      at += pending.length;
    }
    const part = pending.subarray(0, Math.min(pending.length, size));
    pending = pending.subarray(part.length);
    return part;
  };
  read.skip = (count) => {
    let passed = 0;
    while (passed < count && (pending.length > 0 || first.length > 0)) {
      if (pending.length === 0) pending = first.shift();
      const held = Math.min(count - passed, pending.length);
      pending = pending.subarray(held);
      passed += held;
    }
    const more = Math.min(count - passed, file.size - at);
    at += more;
    return passed + more;
  };
  return read;
}

// A dump of the file; with options.part, of the records options.firstRecord and count picks,
// its notices as the dump's report, for the page to add up over the parts.
function dumpFile(file, layoutText, o) {
  const parts = [];
  const notices = msbinWorker.dumpRun(layoutText, o, file.size, fileReader(file),
    (part) => parts.push(part.slice()), (done) => postMessage({ progress: [done, file.size] }));
  return { result: new Blob(parts), notices };
}

// A load of the file's text, or of a part of it: the bytes of prefix (its header row, then the
// end of a line before the part) and bytes, or of prefix and the file from start on. A part's
// result says its lines (the header row excepted), and a failure of its text comes as the
// module's parts of it, for the page to say with the lines before it.
function loadFile(file, prefix, bytes, headerSize, layoutText, o) {
  const parts = [];
  const read = fileReader(file, [prefix, bytes]);
  let done = 0;
  try {
    msbinWorker.loadRun(layoutText, o, (size) => {
      const part = read(size);
      done += part.length;
      return part;
    }, (part) => parts.push(part.slice()), () => postMessage({ progress: [done, file.size] }));
  } catch (error) {
    if (error.failure) return { failure: error.failure };
    throw error;
  }
  const lines = o.part && bytes ? msbinWorker.countLines(prefix.subarray(headerSize), bytes) : 0;
  return { result: new Blob(parts), notices: [], lines };
}

// A folder's files, [{path, file}], migrated into one zip: each file read whole as its turn
// comes, so that it sits in the page's memory once.
function migrateFolder(files, o) {
  const parts = [];
  const total = files.reduce((n, f) => n + f.file.size, 0);
  let at = 0;
  const next = () => {
    if (at === files.length) return null;
    const { path, file } = files[at++];
    return { path, bytes: readSlice(file, 0, file.size) };
  };
  const result = msbinWorker.migrateRun(next, o, (part) => parts.push(part.slice()),
    (done) => postMessage({ progress: [done, total] }));
  return { result: new Blob(parts, { type: "application/zip" }), notices: [], summary: result };
}

onmessage = (event) => {
  const { kind, file, start, prefix, bytes, headerSize, layout, options, name } = event.data;
  if (kind === "migrate") {
    try {
      postMessage(migrateFolder(event.data.files, msbinOptions(options)));
    } catch (error) {
      const message = String(error.message);
      postMessage({ error: message.startsWith("mbf: ") ? message : "mbf: " + options.name + ": " + message });
    }
    return;
  }
  try {
    const o = msbinOptions(options);
    const text = start === undefined ? file : file.slice(start);
    // notices: the lines mbf prints on standard error for a run that succeeds (a part's report).
    postMessage(kind === "dump" ? dumpFile(file, layout, o) :
      loadFile(text, prefix, bytes, headerSize || 0, layout, o));
  } catch (error) {
    // The module's failures are mbf's lines; the browser's own (a file changed or removed since
    // it was chosen) get the same form.
    const message = String(error.message);
    postMessage({ error: message.startsWith("mbf: ") ? message : "mbf: " + (name || file.name) + ": " + message });
  }
};
