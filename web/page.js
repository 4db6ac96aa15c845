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
    migrate: (files, options) => binding.migrate(files, options),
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
    head: null, // bytes of the records in the table, from record index state.first on
    headerBytes: null, // the bytes skipped before the first record
    first: 0, // index (from 0, after skip) of the first record in the table
    chartData: null, // up to chartBytes of it, for the chart
    layout: null, // the parsed layout, or null
    textFile: null,
    set: [], // the dropped files: {file, name, key, kind, program, claims, note}
    current: null, // the entry of state.file
    view: null, // the program view in use, if any
    headerView: null, // the view of the program's header records, read apart, if any
    touched: false, // the layout was changed by hand since the file was opened
    sort: null, // {column, descending}
    dumping: null, // the download running: its cancel function
    folder: [], // every file dropped or chosen into the list, as migrated: {path, file}
    migrating: null, // the migration running: its cancel function
  };

  // Skip as a count of bytes, or NaN when the field holds anything else (said at the field).
  function skipValue() {
    const text = $("skip").value.trim();
    if (text === "") return 0;
    const value = Number(text);
    return Number.isSafeInteger(value) && value >= 0 ? value : NaN;
  }

  function options() {
    return {
      skip: skipValue() || 0,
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

  function count(n, noun) {
    return n.toLocaleString("en") + " " + noun + (n === 1 ? "" : "s");
  }

  // The command names its options where the page has controls: the message says the control.
  const controls = [
    [/--ignore-trailing/g, "the box \u201cIgnore bytes after the last whole record\u201d"],
    // The page shows whole records only; the command keeps a short last one.
    [/--pad-last/g, "mbf dump --pad-last"],
    [/\(see iconv --list\)/g, "(choose one from the Code page list)"],
    [/--skip/g, "Skip"],
    [/--encoding/g, "Code page"],
    [/--truncate/g, "the box \u201cCut text too long for its field\u201d"],
    [/--no-header/g, "the box \u201cFirst row is the header\u201d"],
    [/--numbers shortest/g, "clearing the box \u201cNumbers as BASIC prints them\u201d"],
    [/--numbers basic/g, "the box \u201cNumbers as BASIC prints them\u201d"],
  ];
  function pageWords(message) {
    return controls.reduce((text, [pattern, words]) => text.replace(pattern, words), String(message));
  }

  // The line of the layout that a column (1-based, over the whole text) falls in, cut to what
  // fits the width of the caret's line around it, with a caret under the column: it shows on any
  // width of field.
  function pointerAt(text, column) {
    if (column <= 0) return "";
    const before = text.slice(0, column - 1);
    const lineStart = before.lastIndexOf("\n") + 1;
    const lineEnd = text.indexOf("\n", lineStart) < 0 ? text.length : text.indexOf("\n", lineStart);
    const line = text.slice(lineStart, lineEnd);
    const at = column - 1 - lineStart;
    const lineNumber = text.slice(0, lineStart).split("\n").length;
    const pointer = $("layout-pointer");
    const room = Math.max(20, Math.floor(pointer.clientWidth / (parseFloat(getComputedStyle(pointer).fontSize) * 0.62)) - 12);
    const from = Math.max(0, at - Math.floor(room * 0.65));
    const to = Math.min(line.length, from + room);
    const lead = (lineNumber > 1 ? "line " + lineNumber + ": " : "") + (from > 0 ? "\u2026" : "");
    return lead + line.slice(from, to) + (to < line.length ? "\u2026" : "") + "\n" + " ".repeat(lead.length + at - from) + "^";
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
      say($("layout-message"), count(state.layout.fields.length, "field") + ", " + shown + " shown; records of " +
        count(state.layout.record_size, "byte"), "good");
    } catch (error) {
      state.layout = null;
      input.classList.add("bad");
      input.setAttribute("aria-invalid", "true");
      $("layout-pointer").textContent = pointerAt(text, error.column || 0);
      say($("layout-message"), pageWords(error.message), "bad");
    }
  }

  // Skip and code page are checked at their own fields; a bad one stops the table and downloads.
  function checkFields() {
    let ok = true;
    const skip = $("skip");
    if (Number.isNaN(skipValue())) {
      skip.setAttribute("aria-invalid", "true");
      say($("skip-message"), "Skip must be a whole number of bytes, 0 or more, not " + JSON.stringify(skip.value), "bad");
      ok = false;
    } else {
      skip.removeAttribute("aria-invalid");
      say($("skip-message"), "", "bad");
    }
    const encoding = $("encoding");
    try {
      binding.preview("s1", { encoding: encoding.value.trim(), name: "" }, new Uint8Array([32]), 1);
      encoding.removeAttribute("aria-invalid");
      say($("encoding-message"), "", "bad");
    } catch (error) {
      encoding.setAttribute("aria-invalid", "true");
      say($("encoding-message"), pageWords(error.message).replace(/^mbf: encoding: /, "Code page: "), "bad");
      ok = false;
    }
    return ok;
  }

  function checkSize() {
    const box = $("size-message");
    box.replaceChildren();
    box.className = "message";
    if (!state.file || !state.layout) return true;
    if (state.file.size === 0) {
      box.className = "message bad";
      box.append(state.file.name + " is empty: it holds no records.");
      return false;
    }
    try {
      binding.checkSize($("layout").value, state.file.size, options());
      return true;
    } catch (error) {
      box.className = "message bad";
      box.append(pageWords(error.message));
      if (/--ignore-trailing/.test(error.message)) {
        const ignore = document.createElement("button");
        ignore.type = "button";
        ignore.textContent = "Ignore them";
        ignore.style.marginLeft = "0.8rem";
        ignore.addEventListener("click", () => {
          $("ignore-trailing").checked = true;
          changed();
        });
        box.append(ignore);
      }
      return false;
    }
  }

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0").toUpperCase()).join(" ");
  }

  // BASIC's number of the first record after skip: records before it are the skipped ones when
  // skip is a whole number of records.
  function recordBase() {
    const size = state.layout ? state.layout.record_size : 1;
    const skip = options().skip;
    return skip % size === 0 ? skip / size + 1 : 1;
  }

  let activeCell = null;
  const cellHint = $("cell-bytes").textContent;
  function showBytes(cell) {
    if (!cell || !cell.dataset.offset) return;
    if (activeCell) activeCell.classList.remove("active");
    activeCell = cell;
    cell.classList.add("active");
    $("copy-cell").disabled = false;
    $("copy-row").disabled = false;
    const index = Number(cell.dataset.index);
    const field = state.layout.fields[Number(cell.dataset.field)];
    const start = index * state.layout.record_size + field.offset;
    const bytes = state.head.subarray(start, start + field.size);
    const offset = options().skip + (state.first + index) * state.layout.record_size + field.offset;
    $("cell-bytes").textContent = "record " + cell.dataset.record + ", field " + field.name + " (" + field.type +
      ", offset " + offset + "): " + cell.textContent + " = " + hex(bytes);
  }

  function numberOf(text) {
    const n = Number(text);
    return text.trim() !== "" && !Number.isNaN(n) ? n : null;
  }

  function drawHeader() {
    const skip = options().skip;
    const table = $("header-records");
    table.replaceChildren();
    const bytes = state.headerBytes;
    const shown = !!(state.file && state.layout && bytes && bytes.length > 0 && skip > 0);
    $("header-info").hidden = !shown;
    $("header-wrap").hidden = !shown;
    if (!shown) return;
    const size = state.layout.record_size;
    const whole = skip % size === 0;
    const pieces = whole ? skip / size : 1;
    const pieceSize = whole ? size : skip;
    if (whole && drawHeaderView(table, bytes, pieces, size)) return;
    $("header-info").textContent = whole
      ? count(pieces, "header record") + " before the data (Skip " + skip + "), shown apart as characters and bytes:"
      : "The " + count(skip, "skipped byte") + " before the first record, as characters and bytes:";
    const caption = table.createCaption();
    caption.className = "visually-hidden";
    caption.textContent = "Header records";
    const head = table.createTHead().insertRow();
    for (const name of ["#", "characters", "bytes"]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = name;
      head.append(th);
    }
    const body = table.createTBody();
    for (let i = 0; i < pieces; i++) {
      const part = bytes.subarray(i * pieceSize, (i + 1) * pieceSize);
      let text;
      try {
        text = binding.preview("s" + part.length, options(), part, 1)[0][0].text;
      } catch (error) {
        text = "";
      }
      const tr = body.insertRow();
      for (const value of [whole ? String(i + 1) : "", text, hex(part)]) tr.insertCell().textContent = value;
      tr.cells[0].className = "rec";
    }
  }

  // The header records as the program's own view of them reads them, one row each, when that
  // view's records are as long as the data's; false when there is no such view.
  function drawHeaderView(table, bytes, pieces, size) {
    const view = state.headerView;
    if (!view || view.record_length !== size) return false;
    let fields;
    let rows;
    try {
      fields = binding.layout(view.layout).fields.filter((f) => f.visible);
      rows = binding.preview(view.layout, Object.assign(options(), { skip: 0 }), bytes.subarray(0, pieces * size), 1);
    } catch (error) {
      return false;
    }
    const numbers = pieces === 1 ? "Record 1" : "Records 1 to " + pieces;
    $("header-info").textContent = numbers + " (Skip " + options().skip + "), read apart with the program’s header view " +
      view.layout + " (lines " + view.lines.join(", ") + "); the table below has the records after " +
      (pieces === 1 ? "it" : "them") + ":";
    const caption = table.createCaption();
    caption.className = "visually-hidden";
    caption.textContent = "Header records, read with " + view.layout;
    const head = table.createTHead().insertRow();
    for (const name of ["#", ...fields.map((f) => f.name)]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = name;
      head.append(th);
    }
    const body = table.createTBody();
    rows.forEach((cells, i) => {
      const tr = body.insertRow();
      tr.insertCell().textContent = String(i + 1);
      tr.cells[0].className = "rec";
      cells.forEach((cell, c) => {
        const td = tr.insertCell();
        const f = fields[c];
        const part = bytes.subarray(i * size + f.offset, i * size + f.offset + f.size);
        td.title = f.name + ": " + hex(part);
        if ("error" in cell) {
          td.className = "bad";
          td.textContent = "error";
          td.title = pageWords(cell.error);
        } else {
          td.className = f.numeric ? "num" : "";
          td.textContent = cell.text;
        }
      });
    });
    return true;
  }

  // The characters of the 256 bytes in a code page, as string fields decode them; a byte that
  // is none, or a space or control byte, shows as a middle dot.
  let characters = null;
  function characterTable() {
    const page = options().encoding;
    if (characters && characters.page === page) return characters.table;
    const table = [];
    for (let b = 0; b < 256; b++) {
      let text = "";
      try {
        text = binding.preview("s1", { encoding: page, name: "" }, new Uint8Array([b]), 1)[0][0].text || "";
      } catch (error) {
        text = "";
      }
      table.push(b > 32 && b !== 127 && /^\S$/u.test(text) ? text : "\u00b7");
    }
    characters = { page, table };
    return table;
  }

  // The records as a hex viewer shows them: offset, bytes, characters.
  function drawBytes(table) {
    const size = state.layout.record_size;
    const chars = characterTable();
    const caption = table.createCaption();
    caption.className = "visually-hidden";
    caption.textContent = "Bytes of the records of " + state.file.name;
    const head = table.createTHead().insertRow();
    for (const name of ["#", "offset", "bytes", "characters"]) {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = name;
      head.append(th);
    }
    const body = table.createTBody();
    const base = recordBase();
    const count = Math.floor(state.head.length / size);
    for (let r = 0; r < count; r++) {
      const bytes = state.head.subarray(r * size, (r + 1) * size);
      const tr = body.insertRow();
      const number = document.createElement("th");
      number.scope = "row";
      number.className = "rec";
      number.textContent = String(base + state.first + r);
      tr.append(number);
      tr.insertCell().textContent = String(options().skip + (state.first + r) * size);
      tr.insertCell().textContent = hex(bytes);
      tr.insertCell().textContent = Array.from(bytes, (b) => chars[b]).join("");
    }
    $("table-info").textContent = "Records " + (base + state.first) + " to " + (base + state.first + count - 1) +
      " as bytes and characters (" + options().encoding + ").";
  }

  function drawTable() {
    const table = $("records");
    table.replaceChildren();
    activeCell = null;
    $("cell-bytes").textContent = cellHint;
    $("copy-cell").disabled = true;
    $("copy-row").disabled = true;
    drawHeader();
    if (!state.file || !state.layout || !state.head || !checkFields()) {
      $("table-info").textContent = state.file ? "" : "No file yet.";
      return;
    }
    if ($("show-bytes").checked) {
      drawBytes(table);
      return;
    }
    const o = options();
    let rows;
    const base = recordBase();
    try {
      rows = binding.preview($("layout").value, o, state.head, base + state.first);
    } catch (error) {
      $("table-info").textContent = pageWords(error.message);
      return;
    }
    const visible = state.layout.fields.map((f, i) => [f, i]).filter(([f]) => f.visible);
    const caption = table.createCaption();
    caption.className = "visually-hidden";
    caption.textContent = "Records of " + state.file.name;
    const head = table.createTHead().insertRow();
    const corner = document.createElement("th");
    corner.className = "rec";
    corner.scope = "col";
    corner.textContent = "#";
    corner.title = "BASIC's record number";
    head.append(corner);
    visible.forEach(([f], c) => {
      const th = document.createElement("th");
      th.scope = "col";
      const button = document.createElement("button");
      button.type = "button";
      button.className = "sort";
      const name = document.createElement("span");
      name.textContent = f.name;
      const gap = document.createElement("span");
      gap.className = "visually-hidden";
      gap.textContent = ", type ";
      const type = document.createElement("span");
      type.className = "type";
      type.textContent = f.type;
      button.append(name, gap, type);
      button.addEventListener("click", () => {
        state.sort = state.sort && state.sort.column === c ? { column: c, descending: !state.sort.descending } : { column: c, descending: false };
        drawTable();
      });
      th.append(button);
      if (state.sort && state.sort.column === c) th.setAttribute("aria-sort", state.sort.descending ? "descending" : "ascending");
      head.append(th);
    });
    let order = rows.map((cells, r) => r);
    if (state.sort && state.sort.column < visible.length) {
      const c = state.sort.column;
      const key = (r) => ("text" in rows[r][c] ? rows[r][c].text : "");
      const numeric = visible[c][0].numeric;
      order.sort((a, b) => {
        const x = key(a);
        const y = key(b);
        const d = numeric ? (numberOf(x) ?? -Infinity) - (numberOf(y) ?? -Infinity) : x.localeCompare(y);
        return (state.sort.descending ? -d : d) || a - b;
      });
    }
    const wanted = $("search").value.trim().toLowerCase();
    if (wanted !== "") {
      order = order.filter((r) => rows[r].some((cell) => "text" in cell && cell.text.toLowerCase().includes(wanted)));
    }
    const body = table.createTBody();
    let firstError = null;
    for (const r of order) {
      const cells = rows[r];
      const tr = body.insertRow();
      const number = document.createElement("th");
      number.scope = "row";
      number.className = "rec";
      const record = String(base + state.first + r);
      number.textContent = record;
      tr.append(number);
      cells.forEach((cell, c) => {
        const [f, index] = visible[c];
        const td = tr.insertCell();
        td.tabIndex = -1;
        td.dataset.record = record;
        td.dataset.index = String(r);
        td.dataset.field = String(index);
        td.dataset.offset = String(f.offset);
        if ("error" in cell) {
          td.className = "bad";
          td.textContent = "error";
          td.title = pageWords(cell.error);
          firstError = firstError || td.title;
        } else {
          td.className = f.numeric ? "num" : "";
          td.textContent = cell.text;
          const start = r * state.layout.record_size + f.offset;
          td.title = f.name + ": " + hex(state.head.subarray(start, start + f.size));
        }
      });
    }
    const records = totalRecords();
    const last = base + state.first + rows.length - 1;
    let info = records > rows.length
      ? "Records " + (base + state.first).toLocaleString("en") + " to " + last.toLocaleString("en") + " of " +
        (base + records - 1).toLocaleString("en") + "."
      : "All " + count(records, "record") + (base > 1 ? ", numbered from " + base : "") + ".";
    if (wanted !== "") info += " " + count(order.length, "shown record") + " contain \u201c" + $("search").value.trim() + "\u201d.";
    $("table-info").textContent = info + hiddenVarying(rows.length) + (firstError ? " " + firstError : "");
  }

  // A hidden field (xN) whose bytes differ between the records in the table hides data: said,
  // with the hN that would show them.
  function hiddenVarying(records) {
    const size = state.layout.record_size;
    const varying = state.layout.fields.filter((f) => {
      if (f.visible) return false;
      for (let r = 1; r < records; r++) {
        for (let b = 0; b < f.size; b++) {
          if (state.head[r * size + f.offset + b] !== state.head[f.offset + b]) return true;
        }
      }
      return false;
    });
    if (varying.length === 0) return "";
    const where = varying.map((f) => (f.size === 1 ? "byte " + (f.offset + 1) : "bytes " + (f.offset + 1) + "\u2013" + (f.offset + f.size)) + " (" + f.type + ")");
    const list = where.length === 1 ? where[0] : where.slice(0, -1).join(", ") + " and " + where[where.length - 1];
    return " The layout hides " + list + " of each record, which differ from record to record: hN in place of xN would show them.";
  }

  function totalRecords() {
    return state.layout ? Math.floor(Math.max(0, state.file.size - options().skip) / state.layout.record_size) : 0;
  }

  // An identifier counts up or down by one step record after record: a poor chart.
  function looksLikeIdentifier(field, values) {
    if (/^(id|no|nr|num|number|rec|record|key|index|n)\d*$/i.test(field.name) || /_?id$/i.test(field.name)) return true;
    if (values.length < 3) return false;
    const step = values[1] - values[0];
    return step !== 0 && values.every((v, i) => i === 0 || v - values[i - 1] === step);
  }

  // Low and high ends of an axis that outliers do not flatten: the middle of the values,
  // widened by three times its spread, within the values' own range.
  function robustRange(finite) {
    const sorted = Float64Array.from(finite).sort();
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))];
    const q1 = at(0.25);
    const q3 = at(0.75);
    const spread = q3 - q1 || Math.abs(q3) * 0.1 || 1;
    let low = Math.max(sorted[0], q1 - 3 * spread);
    let high = Math.min(sorted[sorted.length - 1], q3 + 3 * spread);
    if (low === high) {
      low -= 1;
      high += 1;
    }
    return [low, high];
  }

  function drawChart() {
    const chart = $("chart");
    const select = $("chart-field");
    chart.replaceChildren();
    $("chart-info").textContent = "";
    $("chart-value").textContent = "";
    const numeric = state.layout ? state.layout.fields.map((f, i) => [f, i]).filter(([f]) => f.visible && f.numeric) : [];
    const previous = select.value;
    select.replaceChildren(...numeric.map(([f, i]) => new Option(f.name + " (" + f.type + ")", String(i))));
    if (!state.chartData || numeric.length === 0 || !checkFields()) return;
    const recordSize = state.layout.record_size;
    const records = Math.floor(state.chartData.length / recordSize);
    if (records === 0) return;
    const step = Math.max(1, Math.ceil(records / chartPoints));
    const valuesOf = (i) => binding.column($("layout").value, i, state.chartData, step, chartPoints);
    if (numeric.some(([, i]) => String(i) === previous) && state.chartChosen) {
      select.value = previous;
    } else {
      const good = numeric.find(([f, i]) => !looksLikeIdentifier(f, valuesOf(i)));
      select.value = String((good || numeric[0])[1]);
    }
    const values = valuesOf(Number(select.value));
    const finite = values.filter(Number.isFinite);
    if (finite.length === 0) return;
    const [low, high] = robustRange(finite);
    const width = Math.max(300, Math.round(chart.clientWidth || 1000));
    const height = Math.max(160, Math.round(chart.clientHeight || 240));
    const small = width < 600;
    const left = small ? 62 : 84;
    const bottom = 26;
    const x = (i) => left + ((width - left - 10) * i) / Math.max(1, values.length - 1);
    const clamp = (v) => Math.min(high, Math.max(low, v));
    const y = (v) => 10 + (height - bottom - 10) * (1 - (clamp(v) - low) / (high - low));
    let path = "";
    let off = 0;
    values.forEach((v, i) => {
      if (!Number.isFinite(v)) return;
      if (v < low || v > high) off++;
      path += (path === "" || !Number.isFinite(values[i - 1]) ? "M" : "L") + x(i).toFixed(1) + " " + y(v).toFixed(1);
    });
    const svgNS = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(svgNS, "svg");
    svg.setAttribute("viewBox", "0 0 " + width + " " + height);
    svg.setAttribute("aria-hidden", "true");
    const add = (name, attributes, text) => {
      const e = document.createElementNS(svgNS, name);
      for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
      if (text !== undefined) e.textContent = text;
      svg.append(e);
      return e;
    };
    const label = (v) => (Math.abs(v) >= 1e6 || (Math.abs(v) < 1e-3 && v !== 0) ? v.toExponential(small ? 1 : 3) : String(Number(v.toPrecision(6))));
    // Grid lines at whole multiples of 1, 2 or 5 times a power of ten, three to six of them.
    const rough = (high - low) / (small ? 4 : 6);
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    const tick = [1, 2, 5, 10].map((m) => m * power).find((t) => t >= rough);
    for (let k = Math.ceil(low / tick); k * tick <= high; k++) {
      const v = k === 0 ? 0 : Number((k * tick).toPrecision(12));
      add("line", { class: "grid", x1: left, x2: width - 10, y1: y(v), y2: y(v) });
      add("text", { x: left - 6, y: y(v) + 4, "text-anchor": "end" }, label(v));
    }
    const base = recordBase();
    add("line", { class: "axis", x1: left, x2: left, y1: 10, y2: height - bottom });
    add("line", { class: "axis", x1: left, x2: width - 10, y1: height - bottom, y2: height - bottom });
    add("text", { x: left, y: height - 6 }, "record " + base);
    add("text", { x: width - 10, y: height - 6, "text-anchor": "end" }, "record " + ((values.length - 1) * step + base).toLocaleString("en"));
    add("path", { class: "line", d: path });
    const dot = add("circle", { class: "dot", r: 4, cx: -10, cy: -10 });
    chart.append(svg);
    const f = state.layout.fields[Number(select.value)];
    chart.setAttribute("aria-label", "Chart of " + f.name + " from " + label(Math.min(...finite)) + " to " + label(Math.max(...finite)));
    svg.addEventListener("pointermove", (event) => {
      const box = svg.getBoundingClientRect();
      const px = ((event.clientX - box.left) / box.width) * width;
      const i = Math.round(((px - left) / (width - left - 10)) * Math.max(1, values.length - 1));
      if (i < 0 || i >= values.length) return;
      dot.setAttribute("cx", x(i).toFixed(1));
      dot.setAttribute("cy", Number.isFinite(values[i]) ? y(values[i]).toFixed(1) : -10);
      $("chart-value").textContent = "record " + (i * step + base).toLocaleString("en") + ", " + f.name + ": " + String(values[i]);
    });
    const all = totalRecords();
    $("chart-info").textContent = (step > 1 ? "Every " + step + "th of " : "All of ") + records.toLocaleString("en") +
      " records" + (records < all ? " (the first " + sizeText(state.chartData.length) + ")" : "") + "." +
      (off > 0 ? " " + count(off, "value") + " off scale, drawn at the edge: from " + label(Math.min(...finite)) + " to " +
        label(Math.max(...finite)) + " in all." : "");
  }

  function updateButtons(sizeOk) {
    const fieldsOk = checkFields();
    $("download").disabled = !(state.file && state.layout && sizeOk && fieldsOk && state.file.size > 0);
    $("make-records").disabled = !(state.textFile && state.layout && fieldsOk);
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
    checkLayout();
    const skip = options().skip;
    const recordSize = state.layout ? state.layout.record_size : 1;
    const start = Math.min(state.file.size, skip + state.first * recordSize);
    const headEnd = Math.min(state.file.size, start + previewRecords * recordSize);
    const chartEnd = Math.min(state.file.size, skip + chartBytes);
    // The chart's bytes stay as long as the file and the skip do, however the layout changes.
    const chartKey = [state.file, skip];
    const keep = state.chartKey && state.chartKey[0] === chartKey[0] && state.chartKey[1] === skip;
    const [head, chart, header] = await Promise.all([
      state.file.slice(start, headEnd).arrayBuffer(),
      keep ? null : state.file.slice(Math.min(skip, state.file.size), chartEnd).arrayBuffer(),
      state.file.slice(0, Math.min(skip, state.file.size, 1 << 16)).arrayBuffer(),
    ]);
    if (ticket !== reading) return;
    state.head = new Uint8Array(head);
    state.headerBytes = new Uint8Array(header);
    if (!keep) {
      state.chartData = new Uint8Array(chart);
      state.chartKey = chartKey;
    }
    refresh();
  }

  // Any change to what a download would write: a download under way is stopped, for its file
  // would no longer be what the page shows.
  function stopDownload() {
    if (state.dumping) state.dumping("Cancelled: the layout, skip or code page changed after Download was pressed. Press Download again.");
  }
  function changed() {
    stopDownload();
    remember();
    readHead();
  }

  // The last layout, skip and code page used for a file name, kept in this browser.
  const storeKey = "msbin.layouts";
  function stored() {
    try {
      return JSON.parse(localStorage.getItem(storeKey) || "{}") || {};
    } catch (error) {
      return {};
    }
  }
  function remember() {
    if (!state.file || !state.touched || !state.layout || Number.isNaN(skipValue())) return;
    const all = stored();
    all[nameKey(state.file.name)] = { layout: $("layout").value, skip: options().skip, encoding: $("encoding").value.trim() };
    try {
      localStorage.setItem(storeKey, JSON.stringify(all));
    } catch (error) {
      return;
    }
    showRemembered(true);
  }
  function showRemembered(shown) {
    $("remembered").hidden = !shown;
    if (shown) $("remembered-text").textContent = "The layout for " + state.file.name + " is remembered in this browser.";
  }
  $("forget").addEventListener("click", () => {
    const all = stored();
    delete all[nameKey(state.file.name)];
    try {
      localStorage.setItem(storeKey, JSON.stringify(all));
    } catch (error) {
      return;
    }
    state.touched = false;
    showRemembered(false);
    say($("file-info"), "Forgotten: the layout for " + state.file.name + ".", "good");
  });

  // A file name as BASIC programs name it: without drive letter or folders, in any case.
  function nameKey(name) {
    return String(name).trim().replace(/^[A-Za-z]:/, "").replace(/^.*[\\/]/, "").toLowerCase();
  }

  // The names a view's file may have, as the program reader folds them ("B:GRADES.DAT" and
  // F$="A:\DATA\GRADES.DAT" both give GRADES.DAT), matched without drive, folder or case.
  function viewNames(view) {
    const names = new Set((view.names || []).map((n) => nameKey(n.name)));
    names.delete("");
    return names;
  }

  // The record a view's records start from ("from 2"), or null.
  function fromRecord(view) {
    for (const r of view.records || []) {
      const m = /^from (\d+)$/.exec(r);
      if (m) return Number(m[1]);
    }
    return null;
  }

  // The records of a view that are all given by number ("1"), or null.
  function fixedRecords(view) {
    const records = view.records || [];
    return records.length > 0 && records.every((r) => /^\d+$/.test(r)) ? records.map(Number) : null;
  }

  // A program's views as the page applies them: a view of records from N on takes as its header
  // view one of the same file and record length read only at records before N.
  function pairViews(views) {
    const headers = new Set();
    const pairs = views.map((view) => {
      const from = fromRecord(view);
      if (!(from > 1)) return { view, header: null };
      const header = views.find((h) => h !== view && h.file === view.file && h.record_length === view.record_length &&
        fixedRecords(h) && fixedRecords(h).every((r) => r < from));
      if (header) headers.add(header);
      return { view, header: header || null };
    });
    return pairs.filter((p) => !headers.has(p.view));
  }

  // Which records a view applies to, in words, after "Layout from ...".
  function recordsWords(view, header) {
    const from = fromRecord(view);
    const records = view.records || [];
    if (header) {
      const before = from === 2 ? "record 1" : "records 1 to " + (from - 1);
      return " It applies to records " + from + " on (Skip " + (from - 1) * view.record_length + " passes " + before +
        "); " + before + ", the header, " + (from === 2 ? "is" : "are") + " read with the program’s view " + header.layout + " (lines " +
        header.lines.join(", ") + "), shown apart above the records.";
    }
    if (from > 1 && view.record_length) {
      return " It applies to records " + from + " on (Skip " + (from - 1) * view.record_length + " passes the records before them).";
    }
    const unfolded = records.filter((r) => r === "next" || r.startsWith("by "));
    if (unfolded.length > 0) {
      const how = unfolded.map((r) => (r === "next" ? "reads them in turn (GET or PUT without a record number)" : "chooses them " + r));
      return " It is applied to all records: the program " + how.join(" and ") + ", which gives no record numbers the page can follow.";
    }
    const fixed = fixedRecords(view);
    if (fixed) {
      return " The program reads " + (fixed.length === 1 ? "record " : "records ") + fixed.join(", ") + " with it; the table applies it to all records.";
    }
    return "";
  }

  const signatures = [
    [[0x89, 0x50, 0x4e, 0x47], "a PNG image"],
    [[0xff, 0xd8, 0xff], "a JPEG image"],
    [[0x47, 0x49, 0x46, 0x38], "a GIF image"],
    [[0x25, 0x50, 0x44, 0x46], "a PDF document"],
    [[0x50, 0x4b, 0x03, 0x04], "a ZIP archive"],
  ];
  const programLimit = 1 << 18;

  // Lines of printable ASCII: a document or a listing rather than records (which seldom hold
  // a line end in their first 4 KiB and nothing but text).
  function looksLikeText(bytes) {
    const start = bytes.subarray(0, 4096);
    let lineEnds = 0;
    for (const b of start) {
      if (b === 10 || b === 13) lineEnds++;
      else if (!(b === 9 || b === 0x1a || (b >= 32 && b < 127))) return false;
    }
    return lineEnds > 0;
  }

  // What a dropped file is: a program (read with basic/), a text file for section 6, or data.
  async function classify(file) {
    const entry = { file, name: file.webkitRelativePath || file.name, key: nameKey(file.name), kind: "data", claims: [] };
    if (/\.(csv|tsv|jsonl)$/i.test(file.name)) entry.kind = "text";
    if (file.size === 0) {
      entry.kind = "empty";
      return entry;
    }
    const start = new Uint8Array(await file.slice(0, Math.min(file.size, programLimit)).arrayBuffer());
    const signature = signatures.find(([magic]) => magic.every((b, i) => start[i] === b));
    if (signature) {
      entry.kind = "other";
      entry.note = signature[1];
      return entry;
    }
    if (file.size <= programLimit) entry.bytes = start;
    entry.text = looksLikeText(start);
    if (entry.kind === "text" || file.size > programLimit) return entry;
    try {
      const program = binding.program(start, $("encoding").value.trim() || "CP437", file.name);
      if (program.program) {
        entry.kind = "program";
        entry.program = program;
      } else if (program.error && start[0] >= 0xfe) {
        entry.note = "starts as a BASIC program but does not list: " + program.error;
      }
    } catch (error) {
      entry.note = pageWords(error.message);
    }
    return entry;
  }

  // Takes dropped or chosen files: one data file opens at once; a set is listed, its programs'
  // views matched to its data files by name, and the first data file opened.
  async function takeFiles(files) {
    const list = Array.from(files);
    if (list.length === 0) return;
    const entries = await Promise.all(list.map(classify));
    const texts = entries.filter((e) => e.kind === "text");
    if (texts.length > 0 && texts.length === entries.length) {
      takeTextFile(texts[0].file);
      return;
    }
    // A drop adds to the files already here, so that a program and its data files may come one
    // after another; a file of the same name (in any case) replaces the one before.
    const added = entries.filter((e) => e.kind !== "text");
    addToFolder(list);
    const replaced = new Set(added.map((e) => e.name.toLowerCase()));
    state.set = state.set.filter((e) => !replaced.has(e.name.toLowerCase())).concat(added);
    if (texts.length > 0) takeTextFile(texts[0].file);
    matchViews();
    drawFileSet();
    const data = added.filter((e) => e.kind === "data");
    const programs = added.filter((e) => e.kind === "program");
    const open = state.current && state.current.kind === "data" && state.set.includes(state.current) ? state.current : null;
    if (data.length > 0) {
      openEntry(data.find((e) => e.claims.length > 0) || data.find((e) => !e.text) || data[0]);
    } else if (programs.length > 0 && open) {
      // The data file open stays; it takes the new program's view unless its layout was chosen.
      if (open.claims.length > 0 && !state.touched) openEntry(open);
      showListing(programs[0]);
      say($("file-info"), programs.map((e) => e.name).join(", ") + (programs.length === 1 ? " is a BASIC program" : " are BASIC programs") +
        ", listed below; " + open.file.name + (open.claims.length > 0 ? " now opens with its view." : " is not among the files it opens."));
    } else if (added.length > 0) {
      openEntry(added[0]);
    }
  }

  // Each program's views claim the data files they name, or, named by a variable, those their
  // record length divides.
  function matchViews() {
    for (const e of state.set) {
      e.claims = [];
      e.ranked = false;
    }
    for (const program of state.set.filter((e) => e.kind === "program")) {
      pairViews(program.program.views).forEach(({ view, header }) => {
        const names = viewNames(view);
        const byName = state.set.filter((e) => e.kind === "data" && names.has(e.key));
        const bySize = names.size > 0 || !(view.record_length > 1) ? [] :
          state.set.filter((e) => e.kind === "data" && !e.text && e.file.size % view.record_length === 0);
        for (const e of byName.length > 0 ? byName : bySize) {
          // The same view from two copies of a program (FOO.BAS and its listing) is one choice.
          const same = e.claims.find((c) => c.view.layout === view.layout && c.view.record_length === view.record_length &&
            (c.header ? c.header.layout : null) === (header ? header.layout : null) && fromRecord(c.view) === fromRecord(view));
          if (same) {
            if (!same.programs.includes(program.name)) same.programs.push(program.name);
            same.byName = same.byName || byName.length > 0;
          } else {
            e.claims.push({ program: program.name, programs: [program.name], view, header, byName: byName.length > 0 });
          }
        }
      });
    }
  }

  $("clear-files").addEventListener("click", () => {
    state.set = [];
    state.folder = [];
    if (state.migrating) state.migrating("Cancelled: the list was cleared.");
    drawFileSet();
    $("listing-box").hidden = true;
    say($("file-info"), state.file ? "The list is empty; " + state.file.name + " stays open." : "");
  });

  function drawFileSet() {
    const programs = state.set.filter((e) => e.kind === "program");
    const others = state.set.filter((e) => e.kind !== "program");
    $("file-set").hidden = state.set.length < 2 && programs.length === 0;
    $("clear-files").hidden = $("file-set").hidden;
    $("migrate-box").hidden = $("file-set").hidden;
    $("programs").replaceChildren(...programs.map((e) => {
      const li = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = "List " + e.name;
      button.addEventListener("click", () => showListing(e));
      const views = e.program.views.length;
      const what = document.createElement("span");
      what.className = "why";
      what.textContent = " " + e.program.form + " program, " + count(e.program.listing.length, "line") + ", " +
        count(views, "record view") + (views > 0 ? ": " + e.program.views.map((v) => v.file).join(", ") : "");
      li.append(button, what);
      return li;
    }));
    $("programs-title").hidden = programs.length === 0;
    $("data-files").replaceChildren(...others.map((e) => {
      const li = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = "Open " + e.name;
      button.disabled = e.kind === "empty" || e.kind === "other";
      button.addEventListener("click", () => openEntry(e));
      const what = document.createElement("span");
      what.className = "why";
      what.textContent = " " + sizeText(e.file.size) + ": " + describe(e);
      li.append(button, what);
      return li;
    }));
  }

  function describe(entry) {
    if (entry.kind === "empty") return "empty, no records";
    if (entry.kind === "other") return entry.note + ", not a BASIC data file";
    if (entry.claims.length === 0) {
      if (entry.note) return entry.note;
      return entry.text ? "lines of text, more likely a document than records" : "no program opens it; the page guesses its layout";
    }
    return "opened by " + Array.from(new Set(entry.claims.flatMap((c) => c.programs))).join(", ") +
      (entry.claims.every((c) => !c.byName) ? " (by its record length only)" : "");
  }

  // The listing of a program, the lines numbered in marked (a view's lines) picked out and the
  // first of them scrolled to.
  function showListing(entry, marked) {
    const wanted = new Set(marked || []);
    const listing = $("listing");
    $("listing-box").hidden = false;
    $("listing-title").textContent = "Listing of " + entry.name;
    const parts = [];
    let first = null;
    entry.program.listing.forEach((line, i) => {
      if (i > 0) parts.push("\n");
      const number = /^\d+/.exec(line);
      if (number && wanted.has(Number(number[0]))) {
        const mark = document.createElement("mark");
        mark.textContent = line;
        first = first || mark;
        parts.push(mark);
      } else {
        parts.push(line);
      }
    });
    listing.replaceChildren(...parts);
    $("listing-box").scrollIntoView({ block: "nearest" });
    if (first) listing.scrollTop = first.offsetTop - listing.offsetTop - listing.clientHeight / 3;
  }

  // A file opened: its own skip, layout and code page, from what this browser remembers for its
  // name, else the view of a program that opens it, else the guess.
  function openEntry(entry) {
    if (state.dumping) state.dumping("Cancelled: another file was opened.");
    state.current = entry;
    state.file = entry.file;
    state.view = null;
    state.headerView = null;
    state.touched = false;
    state.first = 0;
    state.sort = null;
    state.chartChosen = false;
    state.chartKey = null;
    $("search").value = "";
    $("goto").value = "";
    $("layout").value = "mbf4";
    $("skip").value = "0";
    $("encoding").value = "CP437";
    $("ignore-trailing").checked = false;
    $("suggestion").hidden = true;
    $("views").hidden = true;
    showRemembered(false);
    say($("open-file"), "");
    if (entry.kind === "empty") {
      say($("file-info"), entry.name + " is empty: it holds no records.", "bad");
    } else if (entry.kind === "other") {
      say($("file-info"), entry.name + " is " + entry.note + ", not a BASIC data file.", "bad");
      state.file = null;
    } else if (entry.kind === "program") {
      say($("file-info"), entry.name + " is a BASIC program (" + entry.program.form + "), not a data file: its listing is below; drop its data files too, and they open with its layouts.", "warn");
      showListing(entry);
      state.file = null;
    } else {
      say($("file-info"), entry.name + ": " + sizeText(entry.file.size) + (entry.note ? "; " + entry.note : ""));
    }
    showSuggest();
    if (!state.file) {
      state.head = null;
      state.chartData = null;
      refresh();
      return;
    }
    const remembered = stored()[entry.key];
    if (remembered) {
      $("layout").value = remembered.layout;
      $("skip").value = String(remembered.skip || 0);
      $("encoding").value = remembered.encoding || "CP437";
      state.touched = true;
      showRemembered(true);
      say($("open-file"), "The layout you used last for " + entry.file.name + ".");
    } else if (entry.claims.length > 0) {
      rankBySize(entry);
      showViews(entry);
    } else if (entry.kind !== "empty") {
      autoGuess(entry);
    }
    fitLayoutField();
    readHead();
  }

  // Views that claim a file by its size alone, of several record lengths: the one whose length
  // the guess puts first leads, for the file's name cannot tell them apart.
  function rankBySize(entry) {
    if (entry.claims.some((c) => c.byName) || entry.ranked) return;
    entry.ranked = true;
    const lengths = new Set(entry.claims.map((c) => c.view.record_length));
    if (lengths.size < 2 || entry.file.size > chartBytes || !entry.bytes) return;
    let best;
    try {
      best = binding.guess(entry.bytes, { name: entry.file.name, top: 8 }).candidates;
    } catch (error) {
      return;
    }
    const rank = (claim) => {
      const at = best.findIndex((c) => c.skip === 0 && c.record_length === claim.view.record_length);
      return at < 0 ? best.length : at;
    };
    entry.claims.sort((a, b) => rank(a) - rank(b));
  }

  // The views of the programs that open a file, the first in use.
  function showViews(entry) {
    const list = $("views-list");
    list.replaceChildren();
    $("views").hidden = entry.claims.length < 2;
    entry.claims.forEach((claim, index) => {
      const button = document.createElement("button");
      button.type = "button";
      const layout = document.createElement("code");
      layout.textContent = claim.view.layout;
      const why = document.createElement("span");
      why.className = "why";
      why.textContent = claim.programs.join(", ") + ", lines " + claim.view.lines.join(", ") +
        (claim.header ? "; records from " + fromRecord(claim.view) + ", the header read with " + claim.header.layout : "") +
        (claim.view.notes.length ? ": " + claim.view.notes.join("; ") : "");
      button.append(layout, why);
      button.addEventListener("click", () => useView(entry, index, true));
      list.append(document.createElement("li"));
      list.lastChild.append(button);
    });
    useView(entry, 0, false);
  }

  function useView(entry, index, chosen) {
    const claim = entry.claims[index];
    state.view = claim.view;
    state.headerView = claim.header || null;
    $("layout").value = claim.view.layout;
    const length = claim.view.record_length || 0;
    const from = fromRecord(claim.view);
    $("skip").value = String(from > 1 && length ? (from - 1) * length : 0);
    $("views-list").querySelectorAll("button").forEach((b, i) => b.setAttribute("aria-pressed", String(i === index)));
    const notes = claim.view.notes.length ? " Notes: " + claim.view.notes.join("; ") + "." : "";
    say($("open-file"), "Layout from " + claim.programs.join(", ") + " (lines " + claim.view.lines.join(", ") + ", " +
      claim.view.file + ")." + recordsWords(claim.view, claim.header) + notes +
      (claim.byName ? "" : " No program names this file; its record length fits."));
    const program = state.set.find((e) => e.name === claim.programs[0]);
    if (program) {
      const show = document.createElement("button");
      show.type = "button";
      show.className = "inline";
      show.textContent = "Show these lines";
      show.addEventListener("click", () => showListing(program, claim.view.lines.concat(claim.header ? claim.header.lines : [])));
      $("open-file").append(" ", show);
    }
    if (chosen) {
      state.touched = true;
      changed();
    }
  }

  // A file no program opens: the guess's best layout, with its verdict; a file too large to read
  // at once waits for "Suggest a layout".
  async function autoGuess(entry) {
    if (!layoutGuesser || entry.file.size > chartBytes) {
      say($("open-file"), "No program opens this file: press \u201cSuggest a layout\u201d, or type its layout.", "warn");
      return;
    }
    await suggestLayout(true);
  }

  function fitLayoutField() {
    const lines = $("layout").value.split("\n").length;
    $("layout").rows = Math.min(12, Math.max(1, lines));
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

  // Files dropped anywhere on the page; on the text area of section 6 they are text to load.
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    const zone = event.target.closest && event.target.closest("#text-drop") ? $("text-drop") : $("drop");
    zone.classList.add("over");
  });
  document.addEventListener("dragleave", () => {
    $("drop").classList.remove("over");
    $("text-drop").classList.remove("over");
  });
  document.addEventListener("drop", async (event) => {
    event.preventDefault();
    $("drop").classList.remove("over");
    $("text-drop").classList.remove("over");
    const onText = event.target.closest && event.target.closest("#text-drop");
    const files = await droppedFiles(event.dataTransfer);
    if (files.length === 0) return;
    if (onText) takeTextFile(files[0]);
    else takeFiles(files);
  });

  // The paths of files dropped inside folders, which their File objects lack.
  const droppedPaths = new WeakMap();

  // The files of a drop, the files inside dropped folders among them.
  async function droppedFiles(transfer) {
    const entries = Array.from(transfer.items || [], (item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    if (!entries.some((e) => e && e.isDirectory)) return Array.from(transfer.files);
    const files = [];
    const walk = async (entry) => {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        droppedPaths.set(file, entry.fullPath.replace(/^\//, ""));
        files.push(file);
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (batch.length === 0) break;
          for (const child of batch) await walk(child);
        }
      }
    };
    for (const entry of entries) if (entry) await walk(entry);
    return files;
  }

  $("choose-files").addEventListener("click", () => $("file").click());
  $("choose-folder").hidden = !("webkitdirectory" in $("folder"));
  $("choose-folder").addEventListener("click", () => $("folder").click());
  $("choose-text").addEventListener("click", () => $("text-file").click());
  $("file").addEventListener("change", () => takeFiles($("file").files));
  $("folder").addEventListener("change", () => takeFiles($("folder").files));
  $("text-file").addEventListener("change", () => {
    if ($("text-file").files.length > 0) takeTextFile($("text-file").files[0]);
  });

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

  // Workers of a conversion that ended well wait a while for the next one, their modules ready.
  const spareWorkers = [];
  let spareTimer = 0;
  function takeWorker() {
    return spareWorkers.pop() || startWorker();
  }
  function keepWorkers(workers) {
    spareWorkers.push(...workers);
    clearTimeout(spareTimer);
    spareTimer = setTimeout(() => {
      for (const worker of spareWorkers.splice(0)) worker.terminate();
    }, 30000);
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

  // Whole-file conversions run on several workers, each with a module of its own, in parts of
  // about partBytes of the input, finished in the file's order: as many workers as the browser
  // says the machine has processors, at most eight, unless window.msbin.workers says otherwise.
  // A file of one part runs on one worker.
  const runs = { workers: null, partBytes: 4 << 20, last: null };
  function workerCount() {
    const wanted = runs.workers === null ? navigator.hardwareConcurrency || 1 : runs.workers;
    return Math.max(1, Math.min(runs.workers === null ? 8 : 64, Math.floor(wanted) || 1));
  }
  Object.defineProperties(window.msbin, {
    workers: {
      get: () => workerCount(),
      set: (count) => { runs.workers = count === null ? null : Number(count); },
    },
    partBytes: {
      get: () => runs.partBytes,
      set: (bytes) => { runs.partBytes = Math.max(1, Math.floor(Number(bytes)) || (4 << 20)); },
    },
    // The last whole-file conversion: {kind, workers, parts, hardwareConcurrency}.
    lastRun: { get: () => runs.last },
  });

  // Parts of a conversion on up to count workers (into started, for the caller to stop), their
  // results taken in the order they were added: add(message, transfer) gives a part to a
  // worker, end() says there are no more. on.part(result) takes each part's result in turn,
  // on.error(result) the first failure in that order, {error} or {failure} (a later part's
  // waits for the earlier ones), on.end() follows the last part.
  function orderedParts(count, started, on) {
    const queue = [];
    const results = [];
    const idle = [];
    let added = 0;
    let finished = 0;
    let ended = false;
    let failed = false;
    const give = () => {
      while (idle.length > 0 && queue.length > 0) {
        const worker = idle.pop();
        const { index, message, transfer } = queue.shift();
        worker.part = index;
        worker.postMessage(message, transfer);
      }
    };
    const settle = () => {
      while (!failed && finished < added && results[finished]) {
        const result = results[finished];
        results[finished] = null;
        if (result.error !== undefined || result.failure) {
          failed = true;
          on.error(result);
          return;
        }
        finished++;
        on.part(result);
      }
      if (!failed && ended && finished === added) {
        failed = true; // nothing more to hear
        on.end();
      }
    };
    const start = () => {
      const worker = takeWorker();
      started.push(worker);
      worker.onmessage = (event) => {
        if (event.data.progress) return;
        results[worker.part] = event.data;
        idle.push(worker);
        give();
        settle();
      };
      worker.onerror = (event) => {
        if (failed) return;
        failed = true;
        on.error({ error: "mbf: " + (event.message || "the worker stopped") });
      };
      idle.push(worker);
    };
    return {
      add(message, transfer) {
        if (idle.length === 0 && started.length < count) start();
        queue.push({ index: added++, message, transfer: transfer || [] });
        give();
      },
      end() {
        ended = true;
        settle();
      },
      get parts() {
        return added;
      },
    };
  }

  function joinedBytes(a, b) {
    const all = new Uint8Array(a.length + b.length);
    all.set(a);
    all.set(b, a.length);
    return all;
  }

  // The parts of a dump: runs of whole records, the header row with the first, each after the
  // records before it passed over unread. false when the file makes one part.
  function dumpParts(file, layoutText, o, pool, progress) {
    const plan = binding.dumpPlan(layoutText, o, file.size);
    const recordSize = binding.layout(layoutText).record_size;
    const per = Math.max(1, Math.floor(runs.partBytes / recordSize));
    if (plan.records <= per) return false;
    for (let done = 0; done < plan.records; done += per) {
      const count = Math.min(per, plan.records - done);
      pool.add({ kind: "dump", file, layout: layoutText, options: Object.assign({}, o, {
        firstRecord: plan.first + done, lastRecord: null, count, header: o.header !== false && done === 0,
        part: true }) });
      progress.push(count * recordSize);
    }
    pool.end();
    return true;
  }

  // The parts of a load: the text read a block at a time (the next one read meanwhile) and cut
  // where the row readers say it cuts safely (safe_cut), as mbf load cuts it for several jobs:
  // each part whole lines, after the header row when there is one; from the first block that
  // does not cut safely on, the rest of the text is one part. scan.head takes the text's start,
  // which a failure's hints look at.
  async function loadParts(file, layoutText, o, pool, progress, stopped, scan) {
    const headerRow = o.header !== false && o.format !== "jsonl";
    const block = runs.partBytes;
    const read = async (start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer());
    const none = new Uint8Array(0);
    const readFrom = (start) => (start < file.size ? read(start, Math.min(file.size, start + block)) : null);
    let at = 0; // of the file, after the block in hand
    let next = readFrom(0);
    let rest = none; // the text after the last cut, before the block in hand
    let headerText = none;
    let first = true;
    const options = () => Object.assign({}, o, { skip: pool.parts === 0 ? o.skip : 0, part: true });
    for (;;) {
      let bytes = next ? await next : none;
      if (stopped()) return;
      at += bytes.length;
      next = readFrom(at);
      const ended = at >= file.size;
      if (first) {
        scan.head = Array.from(bytes.subarray(0, 4096));
        const end = headerRow ? bytes.indexOf(10) : -1;
        if (end >= 0 && binding.countLines(bytes.subarray(0, end + 1)) === 1) {
          headerText = bytes.slice(0, end + 1);
          bytes = bytes.subarray(end + 1);
        }
      }
      if (ended && rest.length + bytes.length === 0) break;
      const cut = binding.cutText(o.format, [rest, bytes], ended);
      const safe = cut > 0 && (!headerRow || headerText.length > 0) &&
        binding.cutText(o.format, [headerText], true) === headerText.length;
      first = false;
      if (!safe) {
        // The rest, the block in hand and then the file from there, read by the worker itself.
        const prefix = new Uint8Array(headerText.length + rest.length + bytes.length);
        prefix.set(headerText);
        prefix.set(rest, headerText.length);
        prefix.set(bytes, headerText.length + rest.length);
        pool.add({ kind: "load", file, start: at, prefix, headerSize: headerText.length, layout: layoutText,
          options: options() });
        progress.push(file.size - at + rest.length + bytes.length);
        break;
      }
      // The part's bytes: the rest and the block's start, handed over to the worker.
      const split = Math.max(0, cut - rest.length);
      const prefix = new Uint8Array(headerText.length + Math.min(cut, rest.length));
      prefix.set(headerText);
      prefix.set(rest.subarray(0, cut), headerText.length);
      const after = cut < rest.length ? joinedBytes(rest.subarray(cut), bytes) : bytes.slice(split);
      const part = bytes.subarray(0, split);
      pool.add({ kind: "load", file: new Blob(), prefix, bytes: part, headerSize: headerText.length,
        layout: layoutText, options: options(), name: file.name }, [part.buffer]);
      progress.push(cut);
      rest = after;
    }
    pool.end();
  }

  // Runs a whole-file conversion in workers with a progress bar and a cancel button; returns
  // the function that cancels it with a message.
  function convert(kind, file, layoutText, o, parts, done) {
    const workers = [];
    parts.box.hidden = false;
    parts.bar.value = 0;
    parts.status.textContent = "Starting";
    say(parts.message, "");
    const started = performance.now();
    let stopped = false;
    // A run that ends well leaves its workers for the next; any other stops them.
    const finish = (ended) => {
      stopped = true;
      if (ended) keepWorkers(workers);
      else for (const worker of workers) worker.terminate();
      parts.box.hidden = true;
      parts.button.disabled = false;
      if (kind === "dump") state.dumping = null;
    };
    parts.button.disabled = true;
    const cancel = (why) => {
      if (stopped) return;
      finish();
      say(parts.message, why || "Cancelled.", why ? "warn" : "");
    };
    parts.cancel.onclick = () => cancel();
    const showProgress = (at, total) => {
      parts.bar.value = total > 0 ? at / total : 1;
      parts.status.textContent = sizeText(at) + " of " + sizeText(total);
    };
    const failed = (message) => {
      if (stopped) return;
      finish();
      say(parts.message, pageWords(message), "bad");
    };
    const succeeded = (result, notices) => {
      if (stopped) return;
      finish(true);
      const seconds = (performance.now() - started) / 1000;
      done(result, seconds);
      // What mbf says on standard error of a run that succeeds: stray zeros, lost bits.
      if (notices && notices.length > 0) {
        const said = parts.message.textContent;
        say(parts.message, (said ? said + " " : "") + notices.map(pageWords).join(" "), "warn");
      }
    };
    const count = workerCount();
    runs.last = { kind, workers: 1, parts: 1, hardwareConcurrency: navigator.hardwareConcurrency || 0 };

    // One worker for the whole file.
    const whole = () => {
      const worker = takeWorker();
      workers.push(worker);
      worker.onmessage = (event) => {
        const m = event.data;
        if (m.progress) showProgress(...m.progress);
        else if (m.error !== undefined) failed(m.error);
        else succeeded(m.result, m.notices);
      };
      worker.onerror = (event) => failed("mbf: " + (event.message || "the worker stopped"));
      worker.postMessage({ kind, file, layout: layoutText, options: o });
    };
    if (count === 1 || file.size <= runs.partBytes) {
      whole();
      return cancel;
    }

    // Several: the results in order, the progress as the parts finish.
    const results = [];
    const notices = [];
    const sizes = [];
    const scan = { head: [] };
    let at = 0;
    let lines = 0; // of the parts' text so far, header rows excepted
    const pool = orderedParts(count, workers, {
      part(m) {
        results.push(m.result);
        if (kind === "dump") notices.push(m.notices);
        lines += m.lines || 0;
        at += sizes[results.length - 1];
        showProgress(Math.min(at, file.size), file.size);
      },
      error(m) {
        runs.last.workers = workers.length;
        runs.last.parts = pool.parts;
        failed(m.failure ? binding.partFailure(o.format, o.name, scan.head, lines, m.failure) : m.error);
      },
      end() {
        runs.last.workers = workers.length;
        runs.last.parts = results.length;
        showProgress(file.size, file.size);
        let said = [];
        if (kind === "dump") {
          try {
            said = binding.mergeNotices(o.name, notices);
          } catch (error) {
            failed(error.message);
            return;
          }
        }
        succeeded(new Blob(results), said);
      },
    });
    try {
      if (kind === "dump") {
        if (!dumpParts(file, layoutText, o, pool, sizes)) whole();
      } else {
        loadParts(file, layoutText, o, pool, sizes, () => stopped, scan).catch((error) =>
          failed(String(error.message).startsWith("mbf: ") ? error.message : "mbf: " + file.name + ": " + error.message));
      }
    } catch (error) {
      failed(error.message);
    }
    return cancel;
  }

  // How the download and the migration write MBF numbers: mbf's --numbers.
  function numbersChosen() {
    return $("basic-numbers").checked ? "basic" : "shortest";
  }

  $("download").addEventListener("click", () => {
    const format = $("format").value;
    const o = Object.assign(options(), { format, header: $("header").checked, trim: $("trim").checked,
      numbers: numbersChosen() });
    const extension = { csv: ".csv", tsv: ".tsv", jsonl: ".jsonl" }[format];
    const parts = { box: $("download-progress"), bar: $("download-bar"), status: $("download-status"),
      cancel: $("download-cancel"), message: $("download-message"), button: $("download") };
    const file = state.file;
    state.touched = true;
    remember();
    state.dumping = convert("dump", file, $("layout").value, o, parts, (blob, seconds) => {
      const name = baseName(file.name) + extension;
      say(parts.message, name + ": " + sizeText(blob.size) + " in " + seconds.toFixed(1) + " s", "good");
      saveAs(blob, name);
    });
  });

  // Files join the folder to migrate by their paths: the folder's own name first, as a chosen
  // or dropped folder gives them; a file of the same path replaces the one before. Paths that
  // differ in case only are two files, as mbf migrate has them; their outputs get apart names.
  function addToFolder(files) {
    if (state.migrating) state.migrating("Cancelled: the list of files changed.");
    const added = files.map((file) => ({ path: file.webkitRelativePath || droppedPaths.get(file) || file.name, file }));
    const replaced = new Set(added.map((f) => f.path));
    state.folder = state.folder.filter((f) => !replaced.has(f.path)).concat(added);
  }

  // The folder's name and its files by their paths inside it, as mbf migrate FOLDER names them:
  // the first part of the paths, when every file shares it, is the folder.
  function folderFiles() {
    const tops = new Set(state.folder.map((f) => (f.path.includes("/") ? f.path.split("/")[0] : "")));
    const [top] = tops;
    if (tops.size !== 1 || top === "") return { name: "files", files: state.folder.slice() };
    return { name: top, files: state.folder.map((f) => ({ path: f.path.slice(top.length + 1), file: f.file })) };
  }

  // Migrates the folder in a worker, as mbf migrate does, with the format, header row, trim,
  // numbers and code page of the page, and downloads the outputs as one zip; progress and
  // cancel as for the download.
  $("migrate").addEventListener("click", () => {
    const folder = folderFiles();
    const o = { format: $("format").value, header: $("header").checked, trim: $("trim").checked,
      numbers: numbersChosen(), encoding: $("encoding").value.trim(), name: folder.name };
    const box = $("migrate-progress");
    const message = $("migrate-message");
    const button = $("migrate");
    const worker = startWorker();
    const started = performance.now();
    box.hidden = false;
    $("migrate-bar").value = 0;
    $("migrate-status").textContent = "Starting";
    say(message, "");
    button.disabled = true;
    const finish = () => {
      worker.terminate();
      box.hidden = true;
      button.disabled = false;
      state.migrating = null;
    };
    state.migrating = (why) => {
      finish();
      say(message, why || "Cancelled.", why ? "warn" : "");
    };
    $("migrate-cancel").onclick = () => state.migrating();
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.progress) {
        const [at, total] = m.progress;
        $("migrate-bar").value = total > 0 ? at / total : 1;
        $("migrate-status").textContent = sizeText(at) + " of " + sizeText(total);
      } else if (m.error !== undefined) {
        finish();
        say(message, pageWords(m.error), "bad");
      } else {
        finish();
        const name = folder.name + ".zip";
        const seconds = (performance.now() - started) / 1000;
        say(message, name + ": " + m.summary.words + "; " + count(m.summary.outputs.length, "file") +
          ", REPORT.md among them saying what was decided, " + sizeText(m.result.size) + " in " + seconds.toFixed(1) + " s", "good");
        saveAs(m.result, name);
      }
    };
    worker.onerror = (event) => {
      finish();
      say(message, "mbf: " + (event.message || "the worker stopped"), "bad");
    };
    worker.postMessage({ kind: "migrate", files: folder.files, options: o });
  });

  $("header-source").addEventListener("change", () => {
    $("header-text-label").hidden = $("header-source").value !== "text";
  });

  // The bytes before the records that the text becomes: the open data file's own first Skip
  // bytes, or the header text in a string field of Skip bytes, as LSET pads it.
  async function headerRecords(o) {
    const skip = o.skip;
    if (skip === 0) return { bytes: new Uint8Array(0), from: "" };
    if ($("header-source").value === "text") {
      const text = $("header-text").value;
      const bytes = binding.load('"' + text.replace(/"/g, '""') + '"\n', "h:s" + skip, { header: false, encoding: o.encoding, name: "the header text" });
      return { bytes, from: "your text" };
    }
    if (!state.file || state.file.size < skip) {
      throw new Error("Skip is " + skip + " bytes, but no data file of that many bytes is open to take the header records from: open it, or choose \u201cfrom this text\u201d.");
    }
    return { bytes: new Uint8Array(await state.file.slice(0, skip).arrayBuffer()), from: state.file.name };
  }

  $("make-records").addEventListener("click", async () => {
    const o = Object.assign(options(), {
      format: $("text-format").value,
      header: $("text-header").checked,
      truncate: $("truncate").checked,
      name: state.textFile.name,
    });
    const parts = { box: $("load-progress"), bar: $("load-bar"), status: $("load-status"),
      cancel: $("load-cancel"), message: $("load-message"), button: $("make-records") };
    let header;
    try {
      header = await headerRecords(o);
    } catch (error) {
      say(parts.message, pageWords(error.message), "bad");
      return;
    }
    const recordSize = state.layout.record_size;
    convert("load", state.textFile, $("layout").value, o, parts, (written, seconds) => {
      const name = baseName(state.textFile.name) + ".dat";
      // The load writes Skip's bytes as zeros first, as mbf load does: the header takes their place.
      const blob = written.slice(o.skip);
      const records = blob.size / recordSize;
      const headerPart = header.bytes.length === 0 ? "no header records (Skip is 0), " :
        (o.skip % recordSize === 0 ? count(o.skip / recordSize, "header record") : count(o.skip, "header byte")) +
        " from " + header.from + ", then ";
      say(parts.message, name + ": " + headerPart + count(records, "record") + " of " + count(recordSize, "byte") +
        ", " + sizeText(blob.size + header.bytes.length) + " in " + seconds.toFixed(1) + " s", "good");
      saveAs(new Blob([header.bytes, blob]), name);
    });
  });

  // Candidate index of the guess's result into the layout and skip fields, with its confidence
  // and reason, after mbf guess's line on a guess that is not strong.
  function useCandidate(result, index, chosen) {
    const candidate = result.candidates[index];
    $("layout").value = candidate.layout;
    $("skip").value = String(candidate.skip);
    const buttons = $("suggestion-list").querySelectorAll("button");
    buttons.forEach((b, i) => b.setAttribute("aria-pressed", String(i === index)));
    say($("suggestion-message"), (result.message ? pageWords(result.message) + "\n" : "") +
      (index === 0 ? "Suggested: " : "Alternative " + (index + 1) + ": ") + candidate.confidence + ", " +
      candidate.reason, candidate.confidence === "strong" ? "good" : "warn");
    showEvidence(candidate.fields || []);
    if (chosen) state.touched = true;
    fitLayoutField();
    // The table's bytes are read for the new record length.
    checkLayout();
    changed();
  }

  // The evidence for each field of the candidate in use, a line each as mbf guess prints it:
  // "? " before a field whose bytes do not bear its type out, which is why a guess is weak.
  function showEvidence(fields) {
    const list = $("evidence-list");
    list.replaceChildren();
    for (const f of fields) {
      const item = document.createElement("li");
      const where = f.size === 1 ? "byte " + (f.offset + 1) : "bytes " + (f.offset + 1) + "-" + (f.offset + f.size);
      item.textContent = (f.evident ? "" : "? ") + f.name + " " + f.type + ", " + where + ": " + f.evidence;
      if (!f.evident) item.className = "doubt";
      list.append(item);
    }
    list.hidden = fields.length === 0;
    $("evidence-title").hidden = fields.length === 0;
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
      showEvidence([]);
      say($("suggestion-message"), pageWords(result.message) +
        ($("layout").value.trim() === "mbf4" ? "\nThe layout mbf4 is only where the page starts: nothing says this file holds singles." : ""), "bad");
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
      button.addEventListener("click", () => useCandidate(result, index, true));
      list.append(document.createElement("li"));
      list.lastChild.append(button);
    });
    useCandidate(result, 0, false);
  }

  // The guess for the open file; automatic on opening a file no program claims, where a layout
  // the person typed meanwhile is left alone.
  async function suggestLayout(automatic) {
    if (!layoutGuesser || !state.file) return;
    const file = state.file;
    const o = options();
    let guess;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      guess = await layoutGuesser(bytes, o);
    } catch (error) {
      if (file === state.file) showGuess({ candidates: [], message: error.message });
      return;
    }
    if (file !== state.file || (automatic && state.touched)) return;
    if (typeof guess === "string" && guess !== "") {
      $("suggestion").hidden = true;
      $("layout").value = guess;
      checkLayout();
      changed();
    } else if (guess && Array.isArray(guess.candidates)) {
      showGuess(guess);
    }
  }
  $("suggest").addEventListener("click", () => suggestLayout(false));

  // Arrow keys move through the table's cells; each shows its value and bytes. Ctrl+C copies
  // the cell.
  $("records").addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === "c" && activeCell) {
      event.preventDefault();
      copyCell();
      return;
    }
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
  $("records").addEventListener("click", (event) => {
    const cell = event.target.closest("td");
    if (cell) showBytes(cell);
  });

  async function copy(text, what) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      const area = document.createElement("textarea");
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand("copy");
      area.remove();
    }
    $("cell-bytes").textContent = "Copied " + what + ": " + text;
  }
  function copyCell() {
    if (activeCell) copy(activeCell.textContent, "record " + activeCell.dataset.record + ", field " + state.layout.fields[Number(activeCell.dataset.field)].name);
  }
  $("copy-cell").addEventListener("click", copyCell);
  $("copy-row").addEventListener("click", () => {
    if (!activeCell) return;
    const cells = Array.from(activeCell.parentElement.cells).slice(1, undefined).map((td) => td.textContent);
    copy(cells.join("\t"), "record " + activeCell.dataset.record);
  });

  $("search").addEventListener("input", drawTable);
  $("show-bytes").addEventListener("change", drawTable);
  $("goto").addEventListener("change", () => {
    const wanted = Number($("goto").value);
    if (!state.layout || !Number.isSafeInteger(wanted)) return;
    const index = wanted - recordBase();
    const total = totalRecords();
    if (index < 0 || index >= total) {
      $("table-info").textContent = "There is no record " + wanted + ": the records are " + recordBase() + " to " + (recordBase() + total - 1) + ".";
      return;
    }
    state.first = Math.max(0, Math.min(index, total - previewRecords));
    readHead().then(() => {
      const row = Array.from($("records").tBodies[0].rows).find((tr) => tr.cells[0].textContent === String(wanted));
      if (row) {
        showBytes(row.cells[1]);
        row.cells[1].scrollIntoView({ block: "nearest" });
      }
    });
  });

  // The help's types, from the layout reader's own list; what each is comes from the page.
  const typeWords = {
    mbf4: "MBF single (MKS$)", mbf8: "MBF double (MKD$)", f4: "IEEE single", f8: "IEEE double",
    i1: "integer, 1 byte", i2: "integer, 2 bytes (MKI$)", i4: "integer, 4 bytes (MKL$)", u1: "unsigned, 1 byte",
    u2: "unsigned, 2 bytes", u4: "unsigned, 4 bytes", sN: "text of N bytes", hN: "N bytes shown as hex digits",
    xN: "N bytes not shown",
  };
  $("type-help").replaceChildren(...binding.types().flatMap((t) => {
    const code = document.createElement("code");
    code.textContent = t;
    return [code, " " + (typeWords[t] || "") + "; "];
  }));

  let typing = 0;
  $("layout").addEventListener("input", () => {
    clearTimeout(typing);
    state.touched = true;
    state.view = null;
    stopDownload(); // at once: the wait below is for the typing, not for the download
    typing = setTimeout(changed, 120);
    fitLayoutField();
    checkLayout();
    updateButtons(false);
  });
  for (const id of ["skip", "encoding"]) {
    $(id).addEventListener("input", () => {
      state.touched = true;
      state.first = 0;
      changed();
    });
  }
  $("ignore-trailing").addEventListener("change", () => {
    stopDownload();
    refresh();
  });
  $("chart-field").addEventListener("change", () => {
    state.chartChosen = true;
    drawChart();
  });
  window.addEventListener("resize", () => drawChart());
  $("text-format").addEventListener("change", refresh);
  window.msbin.guessLayout = window.msbin.guess;
  refresh();
  document.documentElement.dataset.ready = "true";
})();
