// The page's worker: converts whole files in chunks, reading them a slice at a time, so that
// files of hundreds of megabytes neither freeze the page nor sit in memory twice. Posts
// {progress: [done, total]} as it goes, then {result: Blob} or {error: message}.
"use strict";

const msbinWorker = msbinBinding(createMsbinModule());
const chunkBytes = 4 << 20;

function readSlice(file, start, end) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(start, end)));
}

function dumpFile(file, layoutText, o) {
  const session = msbinWorker.dumpSession(layoutText, o);
  try {
    msbinWorker.checkSize(layoutText, file.size, o);
    const recordSize = msbinWorker.layout(layoutText).record_size;
    const body = file.size - o.skip;
    const end = o.skip + (body - (body % recordSize));
    const chunk = Math.max(1, Math.floor(chunkBytes / recordSize)) * recordSize;
    const parts = [];
    for (let at = o.skip; at < end; at += chunk) {
      session.feed(readSlice(file, at, Math.min(end, at + chunk)));
      parts.push(session.output());
      postMessage({ progress: [Math.min(end, at + chunk), file.size] });
    }
    parts.push(session.output());
    return new Blob(parts);
  } finally {
    session.end();
  }
}

function loadFile(file, layoutText, o) {
  let at = 0;
  const session = msbinWorker.loadSession(layoutText, o, (size) => {
    const part = readSlice(file, at, Math.min(file.size, at + size));
    at += part.length;
    return part;
  });
  try {
    const parts = [];
    const recordsPerRun = 1 << 15;
    for (let more = true; more; ) {
      more = session.run(recordsPerRun);
      parts.push(session.output());
      postMessage({ progress: [at, file.size] });
    }
    return new Blob(parts);
  } finally {
    session.end();
  }
}

onmessage = (event) => {
  const { kind, file, layout, options } = event.data;
  try {
    const o = msbinOptions(options);
    const result = kind === "dump" ? dumpFile(file, layout, o) : loadFile(file, layout, o);
    postMessage({ result });
  } catch (error) {
    // The module's failures are mbf's lines; the browser's own (a file changed or removed since
    // it was chosen) get the same form.
    const message = String(error.message);
    postMessage({ error: message.startsWith("mbf: ") ? message : "mbf: " + file.name + ": " + message });
  }
};
