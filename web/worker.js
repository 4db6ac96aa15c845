// The page's worker: converts whole files in chunks, reading them a slice at a time, so that
// files of hundreds of megabytes neither freeze the page nor sit in memory twice. Posts
// {progress: [done, total]} as it goes, then {result: Blob, notices: [line...]} or
// {error: message}; a folder's migration adds summary to its result.
"use strict";

const msbinWorker = msbinBinding(createMsbinModule());
const chunkBytes = 4 << 20;

function readSlice(file, start, end) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(start, end)));
}

// The file's bytes a slice at a time, however few the module asks for at once.
function fileReader(file) {
  let at = 0;
  let pending = new Uint8Array(0);
  return (size) => {
    if (pending.length === 0 && at < file.size) {
      pending = readSlice(file, at, Math.min(file.size, at + Math.max(size, chunkBytes)));
      at += pending.length;
    }
    const part = pending.subarray(0, Math.min(pending.length, size));
    pending = pending.subarray(part.length);
    return part;
  };
}

function dumpFile(file, layoutText, o) {
  const parts = [];
  const notices = msbinWorker.dumpRun(layoutText, o, file.size, fileReader(file),
    (part) => parts.push(part), (done) => postMessage({ progress: [done, file.size] }));
  return { result: new Blob(parts), notices };
}

function loadFile(file, layoutText, o) {
  const parts = [];
  const read = fileReader(file);
  let done = 0;
  msbinWorker.loadRun(layoutText, o, (size) => {
    const part = read(size);
    done += part.length;
    return part;
  }, (part) => parts.push(part), () => postMessage({ progress: [done, file.size] }));
  return { result: new Blob(parts), notices: [] };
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
  const result = msbinWorker.migrateRun(next, o, (part) => parts.push(part),
    (done) => postMessage({ progress: [done, total] }));
  return { result: new Blob(parts, { type: "application/zip" }), notices: [], summary: result };
}

onmessage = (event) => {
  const { kind, file, layout, options } = event.data;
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
    // notices: the lines mbf prints on standard error for a run that succeeds.
    postMessage(kind === "dump" ? dumpFile(file, layout, o) : loadFile(file, layout, o));
  } catch (error) {
    // The module's failures are mbf's lines; the browser's own (a file changed or removed since
    // it was chosen) get the same form.
    const message = String(error.message);
    postMessage({ error: message.startsWith("mbf: ") ? message : "mbf: " + file.name + ": " + message });
  }
};
