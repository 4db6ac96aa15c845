// The page: wires the controls to the module. Conversions, messages and output all come from
// the module (binding.js); this script reads files, draws the table and the chart, and hands
// whole files to the worker.
"use strict";

(() => {
  const module = createMsbinModule();
  const binding = msbinBinding(module);
  const $ = (id) => document.getElementById(id);
  const previewRecords = 200;
  const chartPoints = 2000;
  const chartBytes = 64 << 20;

  // window.msbin: the scripting entry point, documented in docs/web.md.
  let layoutGuesser = null;
  window.msbin = {
    dump: (bytes, layout, options) => binding.dump(bytes, layout, options),
    load: (text, layout, options) => binding.load(text, layout, options),
    layout: (text) => binding.layout(text),
    guess: (bytes, options) => binding.guess(bytes, options),
    // The layout guess behind "Suggest a layout": guess(bytes, {skip, encoding, name}) -> what
    // msbin.guess returns, or a layout text, or null (or a promise of one). The default is
    // msbin.guess; null hides the button.
    set guessLayout(guess) {
      layoutGuesser = typeof guess === "function" ? guess : null;
      showSuggest();
    },
    get guessLayout() {
      return layoutGuesser;
    },
  };

  function showSuggest() {
    $("suggest").hidden = layoutGuesser === null || !state.file;
  }

  const state = {
    file: null, // the record file
    head: null, // its first bytes after skip, for the table
    chartData: null, // up to chartBytes of it, for the chart
    layout: null, // the parsed layout, or null
    textFile: null,
  };

  function options() {
    return {
      skip: Number($("skip").value || 0),
      encoding: $("encoding").value.trim(),
      ignoreTrailing: $("ignore-trailing").checked,
      name: state.file ? state.file.name : "standard input",
    };
  }

  function say(element, text, kind) {
    element.textContent = text;
    element.className = "message" + (kind ? " " + kind : "");
  }

  function sizeText(bytes) {
    if (bytes < 1024) return bytes + " bytes";
    const units = ["KiB", "MiB", "GiB"];
    let value = bytes / 1024;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit++;
    }
    return value.toFixed(value < 10 ? 1 : 0) + " " + units[unit] + " (" + bytes.toLocaleString("en") + " bytes)";
  }

  // The layout field: the module's message under it, and a caret at the column it names.
  function checkLayout() {
    const text = $("layout").value;
    const input = $("layout");
    try {
      state.layout = binding.layout(text);
      input.classList.remove("bad");
      input.removeAttribute("aria-invalid");
      $("layout-pointer").textContent = "";
      const shown = state.layout.fields.filter((f) => f.visible).length;
      say($("layout-message"), state.layout.fields.length + " fields, " + shown + " shown; records of " +
        state.layout.record_size + " bytes", "good");
    } catch (error) {
      state.layout = null;
      input.classList.add("bad");
      input.setAttribute("aria-invalid", "true");
      const column = error.column || 0;
      $("layout-pointer").textContent = column > 0 && !text.includes("\n") ? " ".repeat(column - 1) + "^" : "";
      say($("layout-message"), error.message, "bad");
    }
  }

  function checkSize() {
    const box = $("size-message");
    box.replaceChildren();
    box.className = "message";
    if (!state.file || !state.layout) return true;
    try {
      binding.checkSize($("layout").value, state.file.size, options());
      return true;
    } catch (error) {
      box.className = "message bad";
      box.append(error.message);
      if (/ after record \d+ do(es)? not make a whole record/.test(error.message)) {
        const ignore = document.createElement("button");
        ignore.type = "button";
        ignore.textContent = "Ignore them";
        ignore.style.marginLeft = "0.8rem";
        ignore.addEventListener("click", () => {
          $("ignore-trailing").checked = true;
          refresh();
        });
        box.append(ignore);
      }
      return false;
    }
  }

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0").toUpperCase()).join(" ");
  }

  let activeCell = null;
  function showBytes(cell) {
    if (!cell || !cell.dataset.offset) return;
    if (activeCell) activeCell.classList.remove("active");
    activeCell = cell;
    cell.classList.add("active");
    const record = Number(cell.dataset.record);
    const field = state.layout.fields[Number(cell.dataset.field)];
    const start = (record - 1) * state.layout.record_size + field.offset;
    const bytes = state.head.subarray(start, start + field.size);
    $("cell-bytes").textContent = "record " + record + ", field " + field.name + " (" + field.type + ", offset " +
      (Number($("skip").value || 0) + (record - 1) * state.layout.record_size + field.offset) + "): " + hex(bytes);
  }

  function drawTable() {
    const table = $("records");
    table.replaceChildren();
    activeCell = null;
    if (!state.file || !state.layout || !state.head) {
      $("table-info").textContent = state.file ? "" : "No file yet.";
      return;
    }
    const o = options();
    let rows;
    try {
      rows = binding.preview($("layout").value, o, state.head, 1);
    } catch (error) {
      $("table-info").textContent = error.message;
      return;
    }
    const visible = state.layout.fields.map((f, i) => [f, i]).filter(([f]) => f.visible);
    const head = table.createTHead().insertRow();
    const corner = document.createElement("th");
    corner.className = "rec";
    corner.textContent = "#";
    head.append(corner);
    for (const [f] of visible) {
      const th = document.createElement("th");
      th.scope = "col";
      th.append(f.name);
      const type = document.createElement("span");
      type.className = "type";
      type.textContent = f.type;
      th.append(type);
      head.append(th);
    }
    const body = table.createTBody();
    let firstError = null;
    rows.forEach((cells, r) => {
      const tr = body.insertRow();
      const number = document.createElement("td");
      number.className = "rec";
      number.textContent = String(r + 1);
      tr.append(number);
      cells.forEach((cell, c) => {
        const [f, index] = visible[c];
        const td = tr.insertCell();
        td.tabIndex = -1;
        td.dataset.record = String(r + 1);
        td.dataset.field = String(index);
        td.dataset.offset = String(f.offset);
        if ("error" in cell) {
          td.className = "bad";
          td.textContent = "error";
          td.title = cell.error;
          firstError = firstError || cell.error;
        } else {
          td.className = f.numeric ? "num" : "";
          td.textContent = cell.text;
          const start = r * state.layout.record_size + f.offset;
          td.title = f.name + ": " + hex(state.head.subarray(start, start + f.size));
        }
      });
    });
    const records = Math.floor(Math.max(0, state.file.size - o.skip) / state.layout.record_size);
    $("table-info").textContent = (records > rows.length ? "The first " + rows.length + " of " : "All ") +
      records.toLocaleString("en") + " records." + (firstError ? " " + firstError : "");
  }

  function drawChart() {
    const chart = $("chart");
    const select = $("chart-field");
    chart.replaceChildren();
    $("chart-info").textContent = "";
    const numeric = state.layout ? state.layout.fields.map((f, i) => [f, i]).filter(([f]) => f.visible && f.numeric) : [];
    const previous = select.value;
    select.replaceChildren(...numeric.map(([f, i]) => new Option(f.name + " (" + f.type + ")", String(i))));
    if (numeric.some(([, i]) => String(i) === previous)) select.value = previous;
    if (!state.chartData || numeric.length === 0) return;
    const recordSize = state.layout.record_size;
    const records = Math.floor(state.chartData.length / recordSize);
    if (records === 0) return;
    const step = Math.max(1, Math.ceil(records / chartPoints));
    const values = binding.column($("layout").value, Number(select.value), state.chartData, step, chartPoints);
    const finite = values.filter(Number.isFinite);
    if (finite.length === 0) return;
    let low = Math.min(...finite);
    let high = Math.max(...finite);
    if (low === high) {
      low -= 1;
      high += 1;
    }
    const width = 1000;
    const height = 300;
    const left = 80;
    const bottom = 24;
    const x = (i) => left + ((width - left - 10) * i) / Math.max(1, values.length - 1);
    const y = (v) => 10 + (height - bottom - 10) * (1 - (v - low) / (high - low));
    let path = "";
    values.forEach((v, i) => {
      if (Number.isFinite(v)) path += (path === "" || !Number.isFinite(values[i - 1]) ? "M" : "L") + x(i).toFixed(1) + " " + y(v).toFixed(1);
    });
    const svgNS = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(svgNS, "svg");
    svg.setAttribute("viewBox", "0 0 " + width + " " + height);
    svg.setAttribute("preserveAspectRatio", "none");
    const add = (name, attributes, text) => {
      const e = document.createElementNS(svgNS, name);
      for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
      if (text !== undefined) e.textContent = text;
      svg.append(e);
      return e;
    };
    const label = (v) => (Math.abs(v) >= 1e6 || (Math.abs(v) < 1e-3 && v !== 0) ? v.toExponential(3) : String(Number(v.toPrecision(6))));
    // Grid lines at round steps of 1, 2 or 5 times a power of ten, three to six of them.
    const rough = (high - low) / 6;
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    const tick = [1, 2, 5, 10].map((m) => m * power).find((t) => t >= rough);
    for (let v = Math.ceil(low / tick) * tick; v <= high; v += tick) {
      add("line", { class: "grid", x1: left, x2: width - 10, y1: y(v), y2: y(v) });
      add("text", { x: left - 6, y: y(v) + 4, "text-anchor": "end" }, label(Number(v.toPrecision(12))));
    }
    add("line", { class: "axis", x1: left, x2: left, y1: 10, y2: height - bottom });
    add("line", { class: "axis", x1: left, x2: width - 10, y1: height - bottom, y2: height - bottom });
    add("text", { x: left, y: height - 6 }, "record 1");
    add("text", { x: width - 10, y: height - 6, "text-anchor": "end" }, "record " + ((values.length - 1) * step + 1).toLocaleString("en"));
    add("path", { class: "line", d: path });
    chart.append(svg);
    const f = state.layout.fields[Number(select.value)];
    $("chart").setAttribute("aria-label", "Chart of " + f.name + " from " + label(Math.min(...finite)) + " to " + label(Math.max(...finite)));
    const all = Math.floor(Math.max(0, state.file.size - options().skip) / recordSize);
    $("chart-info").textContent = (step > 1 ? "Every " + step + "th of " : "All of ") + records.toLocaleString("en") +
      " records" + (records < all ? " (the first " + sizeText(state.chartData.length) + ")" : "") + ".";
  }

  function updateButtons(sizeOk) {
    $("download").disabled = !(state.file && state.layout && sizeOk);
    $("make-records").disabled = !(state.textFile && state.layout);
  }

  function refresh() {
    checkLayout();
    const sizeOk = checkSize();
    drawTable();
    drawChart();
    updateButtons(sizeOk);
  }

  // Reads what the table and the chart need; the downloads read the whole file in the worker.
  let reading = 0;
  async function readHead() {
    const ticket = ++reading;
    if (!state.file) return;
    const skip = Number($("skip").value || 0);
    const recordSize = state.layout ? state.layout.record_size : 1;
    const headEnd = Math.min(state.file.size, skip + previewRecords * recordSize);
    const chartEnd = Math.min(state.file.size, skip + chartBytes);
    // The chart's bytes stay as long as the file and the skip do, however the layout changes.
    const chartKey = [state.file, skip];
    const keep = state.chartKey && state.chartKey[0] === chartKey[0] && state.chartKey[1] === skip;
    const [head, chart] = await Promise.all([
      state.file.slice(Math.min(skip, state.file.size), headEnd).arrayBuffer(),
      keep ? null : state.file.slice(Math.min(skip, state.file.size), chartEnd).arrayBuffer(),
    ]);
    if (ticket !== reading) return;
    state.head = new Uint8Array(head);
    if (!keep) {
      state.chartData = new Uint8Array(chart);
      state.chartKey = chartKey;
    }
    refresh();
  }

  function takeFile(file) {
    state.file = file;
    $("file-info").textContent = file.name + ": " + sizeText(file.size);
    $("ignore-trailing").checked = false;
    $("suggestion").hidden = true;
    showSuggest();
    readHead();
  }

  function takeTextFile(file) {
    state.textFile = file;
    const name = file.name.toLowerCase();
    if (name.endsWith(".tsv")) $("text-format").value = "tsv";
    else if (name.endsWith(".jsonl") || name.endsWith(".json")) $("text-format").value = "jsonl";
    else if (name.endsWith(".csv")) $("text-format").value = "csv";
    say($("load-message"), file.name + ": " + sizeText(file.size));
    refresh();
  }

  function dropZone(zone, input, take) {
    zone.addEventListener("click", (event) => {
      if (event.target !== input) input.click();
    });
    zone.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        input.click();
      }
    });
    input.addEventListener("change", () => {
      if (input.files.length > 0) take(input.files[0]);
    });
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("over");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("over"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("over");
      if (event.dataTransfer.files.length > 0) take(event.dataTransfer.files[0]);
    });
  }

  // The worker, made from the module's, the binding's and its own script in this page, so that
  // the page needs no other file and no server.
  let workerSource = null;
  function startWorker() {
    if (!workerSource) {
      const text = ["msbin-module", "msbin-binding", "msbin-worker"].map((id) => $(id).textContent).join("\n");
      workerSource = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    }
    return new Worker(workerSource);
  }

  function saveAs(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function baseName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // Runs a whole-file conversion in a worker with a progress bar and a cancel button.
  function convert(kind, file, layoutText, o, parts, done) {
    const worker = startWorker();
    parts.box.hidden = false;
    parts.bar.value = 0;
    parts.status.textContent = "Starting";
    say(parts.message, "");
    const started = performance.now();
    const finish = () => {
      worker.terminate();
      parts.box.hidden = true;
      parts.button.disabled = false;
    };
    parts.button.disabled = true;
    parts.cancel.onclick = () => {
      finish();
      say(parts.message, "Cancelled.");
    };
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.progress) {
        const [at, total] = m.progress;
        parts.bar.value = total > 0 ? at / total : 1;
        parts.status.textContent = sizeText(at) + " of " + sizeText(total);
      } else if (m.error !== undefined) {
        finish();
        say(parts.message, m.error, "bad");
      } else {
        finish();
        const seconds = (performance.now() - started) / 1000;
        done(m.result, seconds);
      }
    };
    worker.onerror = (event) => {
      finish();
      say(parts.message, "mbf: " + (event.message || "the worker stopped"), "bad");
    };
    worker.postMessage({ kind, file, layout: layoutText, options: o });
  }

  $("download").addEventListener("click", () => {
    const format = $("format").value;
    const o = Object.assign(options(), { format, header: $("header").checked });
    const extension = { csv: ".csv", tsv: ".tsv", jsonl: ".jsonl" }[format];
    const parts = { box: $("download-progress"), bar: $("download-bar"), status: $("download-status"),
      cancel: $("download-cancel"), message: $("download-message"), button: $("download") };
    convert("dump", state.file, $("layout").value, o, parts, (blob, seconds) => {
      const name = baseName(state.file.name) + extension;
      say(parts.message, name + ": " + sizeText(blob.size) + " in " + seconds.toFixed(1) + " s", "good");
      saveAs(blob, name);
    });
  });

  $("make-records").addEventListener("click", () => {
    const o = Object.assign(options(), {
      format: $("text-format").value,
      header: $("text-header").checked,
      truncate: $("truncate").checked,
      name: state.textFile.name,
    });
    const parts = { box: $("load-progress"), bar: $("load-bar"), status: $("load-status"),
      cancel: $("load-cancel"), message: $("load-message"), button: $("make-records") };
    convert("load", state.textFile, $("layout").value, o, parts, (blob, seconds) => {
      const name = baseName(state.textFile.name) + ".dat";
      say(parts.message, name + ": " + sizeText(blob.size) + " in " + seconds.toFixed(1) + " s", "good");
      saveAs(blob, name);
    });
  });

  // Candidate index of the guess's result into the layout and skip fields, with its confidence
  // and reason, after mbf guess's line on a guess that is not strong.
  function useCandidate(result, index) {
    const candidate = result.candidates[index];
    $("layout").value = candidate.layout;
    $("skip").value = String(candidate.skip);
    const buttons = $("suggestion-list").querySelectorAll("button");
    buttons.forEach((b, i) => b.setAttribute("aria-pressed", String(i === index)));
    say($("suggestion-message"), (result.message ? result.message + "\n" : "") +
      (index === 0 ? "Suggested: " : "Alternative " + (index + 1) + ": ") + candidate.confidence + ", " +
      candidate.reason, candidate.confidence === "strong" ? "good" : "warn");
    // The table's bytes are read for the new record length.
    checkLayout();
    readHead();
  }

  // The guess under the layout field: the best candidate goes into the fields, the others are
  // offered in a list; no candidate leaves the fields as they are and says why.
  function showGuess(result) {
    const list = $("suggestion-list");
    list.replaceChildren();
    $("suggestion").hidden = false;
    const choices = result.candidates.length > 1;
    $("suggestion-title").hidden = !choices;
    list.hidden = !choices;
    if (result.candidates.length === 0) {
      say($("suggestion-message"), result.message, "bad");
      return;
    }
    result.candidates.forEach((candidate, index) => {
      const button = document.createElement("button");
      button.type = "button";
      const layout = document.createElement("code");
      layout.textContent = candidate.layout;
      const why = document.createElement("span");
      why.className = "why";
      why.textContent = candidate.confidence + ", " + candidate.reason +
        (candidate.skip > 0 ? " (skip " + candidate.skip + ")" : "");
      button.append(layout, why);
      button.addEventListener("click", () => useCandidate(result, index));
      list.append(document.createElement("li"));
      list.lastChild.append(button);
    });
    useCandidate(result, 0);
  }

  $("suggest").addEventListener("click", async () => {
    if (!layoutGuesser || !state.file) return;
    const file = state.file;
    const o = options();
    let guess;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      guess = await layoutGuesser(bytes, o);
    } catch (error) {
      showGuess({ candidates: [], message: error.message });
      return;
    }
    if (file !== state.file) return;
    if (typeof guess === "string" && guess !== "") {
      $("suggestion").hidden = true;
      $("layout").value = guess;
      checkLayout();
      readHead();
    } else if (guess && Array.isArray(guess.candidates)) {
      showGuess(guess);
    }
  });

  // Arrow keys move through the table's cells; each shows its bytes.
  $("records").addEventListener("keydown", (event) => {
    const moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
    if (!(event.key in moves)) return;
    const rows = $("records").tBodies[0] ? $("records").tBodies[0].rows : [];
    if (rows.length === 0) return;
    event.preventDefault();
    let r = activeCell ? activeCell.parentElement.sectionRowIndex : 0;
    let c = activeCell ? activeCell.cellIndex : 1;
    if (activeCell) {
      r = Math.min(rows.length - 1, Math.max(0, r + moves[event.key][0]));
      c = Math.min(rows[r].cells.length - 1, Math.max(1, c + moves[event.key][1]));
    }
    const cell = rows[r].cells[c];
    showBytes(cell);
    cell.scrollIntoView({ block: "nearest", inline: "nearest" });
  });
  $("records").addEventListener("mouseover", (event) => {
    const cell = event.target.closest("td");
    if (cell) showBytes(cell);
  });

  dropZone($("drop"), $("file"), takeFile);
  dropZone($("text-drop"), $("text-file"), takeTextFile);
  let typing = 0;
  $("layout").addEventListener("input", () => {
    clearTimeout(typing);
    typing = setTimeout(readHead, 120);
    checkLayout();
    updateButtons(false);
  });
  for (const id of ["skip", "encoding"]) $(id).addEventListener("input", () => readHead());
  $("ignore-trailing").addEventListener("change", refresh);
  $("chart-field").addEventListener("change", drawChart);
  $("text-format").addEventListener("change", refresh);
  window.msbin.guessLayout = window.msbin.guess;
  refresh();
  document.documentElement.dataset.ready = "true";
})();
