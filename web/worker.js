// The page's worker: converts whole files, or the parts of one that the page hands to several
// workers, in chunks, reading them a slice at a time, so that files of hundreds of megabytes
// neither freeze the page nor sit in memory twice. Posts {progress: [done, total]} as it goes,
// then {result: Blob, notices: [line...]} or {error: message}.
"use strict";

const msbinWorker = msbinBinding(createMsbinModule());
const chunkBytes = 4 << 20;

function readSlice(file, start, end) {
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(start, end)));
}

// The bytes of prefix, then the file's, a slice at a time, however few the module asks for at
// once; passes over bytes unread when asked to.
function fileReader(file, prefix) {
  let at = 0;
  let pending = prefix || new Uint8Array(0);
  const read = (size) => {
    if (pending.length === 0 && at < file.size) {
      pending = readSlice(file, at, Math.min(file.size, at + Math.max(size, chunkBytes)));
      at += pending.length;
    }
    const part = pending.subarray(0, Math.min(pending.length, size));
    pending = pending.subarray(part.length);
    return part;
  };
  read.skip = (count) => {
    const held = Math.min(count, pending.length);
    pending = pending.subarray(held);
    const passed = Math.min(count - held, file.size - at);
    at += passed;
    return held + passed;
  };
  return read;
}

// A dump of the file; with options.part, of the records options.firstRecord and count picks,
// its notices left for the page to add up over the parts.
function dumpFile(file, layoutText, o) {
  const parts = [];
  const notices = msbinWorker.dumpRun(layoutText, o, file.size, fileReader(file),
    (part) => parts.push(part), (done) => postMessage({ progress: [done, file.size] }));
  return { result: new Blob(parts), notices };
}

// A load of prefix and the file's text: the whole text, or a part of it that follows
// options.firstLine lines, prefix its header row.
function loadFile(file, prefix, layoutText, o) {
  const parts = [];
  const read = fileReader(file, prefix);
  let done = 0;
  msbinWorker.loadRun(layoutText, o, (size) => {
    const part = read(size);
    done += part.length;
    return part;
  }, (part) => parts.push(part), () => postMessage({ progress: [done, file.size] }));
  return { result: new Blob(parts), notices: [] };
}

// A part of a text comes as the bytes from start to end of its file.
onmessage = (event) => {
  const { kind, file, start, end, prefix, layout, options } = event.data;
  try {
    const o = msbinOptions(options);
    const text = start === undefined ? file : file.slice(start, end);
    // notices: the lines mbf prints on standard error for a run that succeeds.
    postMessage(kind === "dump" ? dumpFile(file, layout, o) : loadFile(text, prefix, layout, o));
  } catch (error) {
    // The module's failures are mbf's lines; the browser's own (a file changed or removed since
    // it was chosen) get the same form.
    const message = String(error.message);
    postMessage({ error: message.startsWith("mbf: ") ? message : "mbf: " + file.name + ": " + message });
  }
};
