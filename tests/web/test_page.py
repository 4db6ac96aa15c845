"""The web page in Chromium, against the mbf command: window.msbin.dump and load, the downloads
the page makes, its table, its messages, its worker on a larger file, and a screenshot."""

import base64
import json
import pathlib
import random
import re
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import ARTEFACTS, run_mbf

# A record of every field type: 53 bytes.
EVERY_TYPE = ("when:mbf4,total:mbf8,ratio:f4,exact:f8,a:i1,b:i2,c:i4,d:u1,e:u2,f:u4,"
              "name:s12,x3")
EVERY_TYPE_SIZE = 53


def random_records(count, seed, size=EVERY_TYPE_SIZE):
    """Records of random bytes: every bit pattern of every number field is a value mbf dumps
    (NaNs with payloads, MBF zeros with stray bits), and every byte decodes in CP437."""
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(count * size))


def in_page(driver, script, *args):
    """Runs script with its arguments; bytes travel as base64 and come back as a dict with
    either "value" or "error" (the Error's message)."""
    wrapped = """
      const decode = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
      const args = arguments[0].map((a) => (a && a.b64 !== undefined ? decode(a.b64) : a));
      try {
        let value = (function () { %s }).apply(null, args);
        if (value instanceof Uint8Array) {
          let s = ""; for (const b of value) s += String.fromCharCode(b);
          value = {b64: btoa(s)};
        }
        return {value};
      } catch (e) { return {error: e.message, isError: e instanceof Error}; }
    """ % script
    packed = [{"b64": base64.b64encode(a).decode()} if isinstance(a, bytes) else a for a in args]
    result = driver.execute_script(wrapped, packed)
    value = result.get("value")
    if isinstance(value, dict) and "b64" in value:
        result["value"] = base64.b64decode(value["b64"])
    return result


def dump_in_page(driver, data, layout, options):
    return in_page(driver, "return window.msbin.dump(arguments[0], arguments[1], arguments[2]);",
                   data, layout, options)


def load_in_page(driver, text, layout, options):
    return in_page(driver, "return window.msbin.load(arguments[0], arguments[1], arguments[2]);",
                   text, layout, options)


def mbf_options(options, command):
    args = []
    if "format" in options:
        args += ["--format", options["format"]]
    if options.get("header") is False:
        args.append("--no-header")
    if options.get("skip"):
        args += ["--skip", str(options["skip"])]
    if "encoding" in options:
        args += ["--encoding", options["encoding"]]
    if options.get("ignoreTrailing"):
        args.append("--ignore-trailing")
    if options.get("truncate") and command == "load":
        args.append("--truncate")
    return args


def mbf_dump(data, layout, options, tmp_path):
    """mbf dump of data read from standard input, as window.msbin.dump names its input."""
    return run_mbf("dump", "--layout", layout, *mbf_options(options, "dump"), stdin=data)


def mbf_load(text, layout, options, tmp_path):
    out = tmp_path / "loaded.dat"
    if out.exists():
        out.unlink()
    status, _, error = run_mbf("load", "--layout", layout, *mbf_options(options, "load"),
                               "-o", str(out), stdin=text)
    return status, out.read_bytes() if status == 0 else b"", error


@pytest.mark.parametrize("options", [
    {},
    {"format": "tsv"},
    {"format": "jsonl"},
    {"format": "csv", "header": False},
    {"format": "tsv", "header": False, "skip": 7},
    {"format": "jsonl", "skip": 3, "ignoreTrailing": True},
], ids=["csv", "tsv", "jsonl", "csv-no-header", "tsv-skip", "jsonl-trailing"])
def test_dump_equals_mbf_dump(page, tmp_path, options):
    data = random_records(400, seed=len(json.dumps(options)))
    if options.get("skip"):
        data = bytes(range(options["skip"])) + data
    if options.get("ignoreTrailing"):
        data += b"\x01\x02\x03\x04\x05"
    status, expected, error = mbf_dump(data, EVERY_TYPE, options, tmp_path)
    assert status == 0, error
    got = dump_in_page(page, data, EVERY_TYPE, options)
    assert "error" not in got, got
    assert got["value"].encode() == expected


@pytest.mark.parametrize("fmt", ["csv", "tsv", "jsonl"])
def test_load_equals_mbf_load(page, tmp_path, fmt):
    """Text that mbf dump wrote from random records, NaN payloads and all, loads back into the
    same bytes in the page as with mbf load (hidden fields as zeros)."""
    data = random_records(300, seed=99)
    status, text, error = mbf_dump(data, EVERY_TYPE, {"format": fmt}, tmp_path)
    assert status == 0, error
    status, expected, error = mbf_load(text, EVERY_TYPE, {"format": fmt}, tmp_path)
    assert status == 0, error
    got = load_in_page(page, text.decode(), EVERY_TYPE, {"format": fmt})
    assert "error" not in got, got
    assert got["value"] == expected


def number_texts(seed):
    """Decimal texts that reach the parsers' hard cases: long mantissas, exponents near the
    edges of every type, subnormal IEEE values, ties written out."""
    rng = random.Random(seed)
    texts = ["0", "-0", "+0.000", "1", "-1", "0.1", "3.15149", "1.5e-39", "2.9387359e-39",
             "1.7014117e38", "16777217", "9007199254740993", "0.30000000000000004",
             "1.00000005960464477539062500000000000000000000000000001",
             "1.000000059604644775390625", "1." + "0" * 900 + "1",
             "4.9406564584124654e-324", "2.2250738585072011e-308", "1e-45", "1.17549435e-38",
             "nan", "-inf", "nan(0x1)", "123456789012345678901234567890e-20"]
    for _ in range(150):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 28)))
        texts.append(f"{rng.choice(['', '-'])}{digits}e{rng.randint(-37, 30)}")
    return texts


def test_hard_numbers_load_as_with_mbf(page, tmp_path):
    """Each text in every float field: the page's own exact reading and IEEE text (no GMP, no
    std::from_chars in WebAssembly) must give mbf's bytes, or mbf's very message."""
    for field in ("mbf4", "mbf8", "f4", "f8"):
        for text in number_texts(seed=len(field)):
            csv = f"v\n{text}\n"
            status, expected, error = mbf_load(csv.encode(), f"v:{field}", {}, tmp_path)
            got = load_in_page(page, csv, f"v:{field}", {})
            if status == 0:
                assert got.get("value") == expected, (field, text, got)
                dumped = dump_in_page(page, expected, f"v:{field}", {})
                assert dumped["value"].encode() == mbf_dump(expected, f"v:{field}", {}, tmp_path)[1]
            else:
                assert got.get("error") == error.rstrip("\n"), (field, text)


# (command, input, layout, options): each must fail in the page with mbf's own line.
ERROR_CASES = [
    ("dump", b"\0" * 8, "date:mbf3", {}),
    ("dump", b"\0" * 8, "a:mbf4,a:mbf4", {}),
    ("dump", b"\0" * 8, "x4,x4", {}),
    ("dump", b"\0" * 8, "name:s0", {}),
    ("dump", b"\0" * 8, "mbf4,", {}),
    ("dump", b"\0" * 8, "mbf4", {"encoding": "NO-SUCH-PAGE"}),
    ("dump", b"\0" * 8, "mbf4", {"encoding": ""}),
    ("dump", b"\0" * 8, "mbf4", {"skip": 9}),
    ("dump", b"\0" * 9, "mbf4", {}),
    ("dump", b"\0" * 11, "mbf4", {}),
    ("dump", b"\0" * 11, "mbf4", {"skip": 2, "format": "jsonl"}),
    ("dump", b"ab\x81d", "s:s4", {"encoding": "CP1252"}),
    ("dump", b"ab\x80d", "s:s4", {"encoding": "ASCII"}),
    ("load", "v\n1e39\n", "v:mbf4", {}),
    ("load", "v\n1x\n", "v:mbf8", {}),
    ("load", "v\n70000\n", "v:i2", {}),
    ("load", "v,w\n1\n", "v:i2,w:i2", {}),
    ("load", "w\n1\n", "v:i2", {}),
    ("load", "v\n\"1\n", "v:i2", {}),
    ("load", "s\ntoo long for it\n", "s:s4", {}),
    ("load", "s\n\u20ac\n", "s:s4", {}),
    ("load", "s\n\u0416\n", "s:s4", {"encoding": "ISO-8859-1"}),
    ("load", "{\"v\": 1, \"w\": 2}\n", "v:i2", {"format": "jsonl"}),
    ("load", "v\\q\n", "v:s2", {"format": "tsv", "header": False}),
    ("load", "\ufeffv\n1\n".encode("utf-16"), "v:i2", {}),
]


@pytest.mark.parametrize("case", ERROR_CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(ERROR_CASES)])
def test_errors_are_mbf_messages(page, tmp_path, case):
    command, data, layout, options = case
    raw = data if isinstance(data, bytes) else data.encode()
    if command == "dump":
        status, _, expected = mbf_dump(raw, layout, options, tmp_path)
        got = dump_in_page(page, raw, layout, options)
    else:
        status, _, expected = mbf_load(raw, layout, options, tmp_path)
        got = load_in_page(page, raw, layout, options)
    assert status == 1, expected
    assert expected.endswith("\n") and expected.count("\n") == 1
    assert got.get("isError") is True, got
    assert got["error"] == expected.rstrip("\n")


# Single-byte code pages that musl's iconv (emscripten's) knows, with the bytes each leaves
# undefined.
CODE_PAGES = {
    "CP437": [], "CP850": [], "CP866": [], "ISO-8859-1": [], "ISO-8859-15": [], "KOI8-R": [],
    "CP1252": [0x81, 0x8D, 0x8F, 0x90, 0x9D], "WINDOWS-1251": [0x98],
}


@pytest.mark.parametrize("encoding", CODE_PAGES)
def test_code_pages_decode_and_encode_as_mbf(page, tmp_path, encoding):
    """Every defined byte of the page, through a string field, both ways, in every format."""
    defined = bytes(b for b in range(256) if b not in CODE_PAGES[encoding])
    records = defined + b" " * (-len(defined) % 16)
    for fmt in ("csv", "tsv", "jsonl"):
        options = {"encoding": encoding, "format": fmt}
        status, expected, error = mbf_dump(records, "s:s16", options, tmp_path)
        assert status == 0, error
        got = dump_in_page(page, records, "s:s16", options)
        assert got.get("value", "").encode() == expected, (fmt, got.get("error"))
        status, loaded, error = mbf_load(expected, "s:s16", options, tmp_path)
        assert status == 0, error
        back = load_in_page(page, expected, "s:s16", options)
        assert back.get("value") == loaded == records


def choose_file(driver, input_id, path):
    driver.find_element(By.ID, input_id).send_keys(str(path))


def drop_file(driver, zone_id, name, data):
    """Drops a file on a drop zone, as a person dragging it from the desktop would."""
    driver.execute_script("""
      const bytes = Uint8Array.from(atob(arguments[2]), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], arguments[1]));
      const zone = document.getElementById(arguments[0]);
      zone.dispatchEvent(new DragEvent("dragover", {dataTransfer: transfer, bubbles: true}));
      zone.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true}));
    """, zone_id, name, base64.b64encode(data).decode())


def set_layout(driver, layout):
    field = driver.find_element(By.ID, "layout")
    field.clear()
    field.send_keys(layout)


# A column's name in the table's head, without its type.
HEAD_NAME = "(th) => (th.querySelector('.sort > span') || th).textContent"


def wait_for_table(driver, rows):
    """Waits for the table of the layout in the field: its columns and its number of rows."""
    layout = driver.find_element(By.ID, "layout").get_attribute("value")
    names = [f.split(":")[0] for f in layout.split(",") if not f.startswith("x")]
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("""const HEAD_NAME = """ + HEAD_NAME + """;
      const heads = Array.from(document.querySelectorAll('#records thead th'), HEAD_NAME);
      return JSON.stringify(heads.slice(1)) === arguments[0]
        && document.querySelectorAll('#records tbody tr').length === arguments[1];""",
        json.dumps(names, separators=(",", ":")), rows))


def wait_for_download(downloads, name, timeout=120):
    path = downloads / name
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and not (downloads / (name + ".crdownload")).exists():
            return path.read_bytes()
        time.sleep(0.1)
    raise AssertionError(f"{name} was not downloaded")


def clear_downloads(downloads):
    for old in downloads.iterdir():
        old.unlink()


def test_dropped_file_shows_table_and_downloads_as_mbf(page, tmp_path, downloads):
    clear_downloads(downloads)
    data = random_records(30, seed=5)
    drop_file(page, "drop", "every.dat", data)
    set_layout(page, EVERY_TYPE)
    wait_for_table(page, 30)

    # Each cell is what mbf dump --format tsv writes for it.
    status, tsv, _ = mbf_dump(data, EVERY_TYPE, {"format": "tsv", "header": False}, tmp_path)
    expected_rows = [line.split("\t") for line in tsv.decode().split("\n")[:-1]]
    rows = page.execute_script("""
      return Array.from(document.querySelectorAll('#records tbody tr'),
        (tr) => Array.from(tr.cells).slice(1).map((td) => td.textContent));""")
    assert rows == expected_rows

    # Hovering a cell shows its bytes.
    cell = page.find_elements(By.CSS_SELECTOR, "#records tbody tr")[2].find_elements(By.CSS_SELECTOR, "th, td")[2]
    ActionChains(page).move_to_element(cell).perform()
    shown = page.find_element(By.ID, "cell-bytes").text
    record = data[2 * EVERY_TYPE_SIZE:3 * EVERY_TYPE_SIZE]
    assert shown == ("record 3, field total (mbf8, offset 110): " + expected_rows[2][1] + " = " +
                     " ".join(f"{b:02X}" for b in record[4:12]))

    for fmt, extension in (("tsv", ".tsv"), ("jsonl", ".jsonl"), ("csv", ".csv")):
        Select(page.find_element(By.ID, "format")).select_by_value(fmt)
        page.find_element(By.ID, "download").click()
        got = wait_for_download(downloads, "every" + extension)
        assert got == mbf_dump(data, EVERY_TYPE, {"format": fmt}, tmp_path)[1], fmt


def test_keyboard_reaches_files_and_cells(page):
    """The file button opens the file chooser from the keyboard; the arrow keys walk the table."""
    opened = page.execute_script("""
      window.chooserOpened = 0;
      document.getElementById('file').addEventListener('click', () => window.chooserOpened++);
      return true;""")
    assert opened
    page.find_element(By.ID, "choose-files").send_keys(" ")
    assert page.execute_script("return window.chooserOpened") == 1
    data = random_records(3, seed=4, size=8)
    drop_file(page, "drop", "keys.dat", data)
    set_layout(page, "a:mbf4,b:i2,c:u2")
    wait_for_table(page, 3)
    table = page.find_element(By.ID, "records")
    table.send_keys(Keys.ARROW_DOWN)  # the first cell
    table.send_keys(Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    value = int.from_bytes(data[14:16], "little")
    expected = f"record 2, field c (u2, offset 14): {value} = " + " ".join(f"{b:02X}" for b in data[14:16])
    assert page.find_element(By.ID, "cell-bytes").text == expected


def test_layout_error_points_at_its_column(page, tmp_path):
    drop_file(page, "drop", "prices.dat", random_records(4, seed=1, size=8))
    for layout in ("date:mbf4,close:mbf3", "date:mbf4,,close:mbf4", "a:s", "x8"):
        set_layout(page, layout)
        WebDriverWait(page, 5).until(lambda d: "bad" in d.find_element(By.ID, "layout-message").get_attribute("class"))
        _, _, expected = mbf_dump(b"\0" * 8, layout, {}, tmp_path)
        assert page.find_element(By.ID, "layout-message").text == expected.rstrip("\n")
        pointer = page.find_element(By.ID, "layout-pointer").get_attribute("textContent")
        if "column" in expected:
            column = int(expected.split("column ")[1].split(":")[0])
            assert pointer == layout + "\n" + " " * (column - 1) + "^"
        assert page.find_element(By.ID, "download").get_attribute("disabled") == "true"


def test_short_file_says_so_and_offers_to_ignore_the_tail(page, tmp_path, downloads):
    clear_downloads(downloads)
    data = random_records(10, seed=3, size=8) + b"\x7f\x01\x02"
    path = tmp_path / "short.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, "open:mbf4,close:mbf4")
    _, _, expected = run_mbf("dump", "--layout", "open:mbf4,close:mbf4", str(path))
    # The page shows whole records only: it names the command for keeping a short last one.
    expected = expected.rstrip("\n").replace(str(path), "short.dat").replace(
        "--ignore-trailing", "the box \u201cIgnore bytes after the last whole record\u201d").replace(
        "--pad-last", "mbf dump --pad-last")
    # The message of the whole layout, once typed in, then the offer.
    WebDriverWait(page, 10).until(
        lambda d: d.find_element(By.ID, "size-message").text == expected + "Ignore them")
    message = page.find_element(By.ID, "size-message")
    assert page.find_element(By.ID, "download").get_attribute("disabled") == "true"
    message.find_element(By.TAG_NAME, "button").click()
    assert page.find_element(By.ID, "ignore-trailing").is_selected()
    wait_for_table(page, 10)
    page.find_element(By.ID, "download").click()
    got = wait_for_download(downloads, "short.csv")
    assert got == run_mbf("dump", "--layout", "open:mbf4,close:mbf4", "--ignore-trailing", str(path))[1]


def test_text_file_becomes_records_as_with_mbf_load(page, tmp_path, downloads):
    clear_downloads(downloads)
    data = random_records(50, seed=8)
    status, tsv, _ = mbf_dump(data, EVERY_TYPE, {"format": "tsv"}, tmp_path)
    path = tmp_path / "ledger.tsv"
    path.write_bytes(tsv)
    set_layout(page, EVERY_TYPE)
    choose_file(page, "text-file", path)
    assert Select(page.find_element(By.ID, "text-format")).first_selected_option.get_attribute("value") == "tsv"
    page.find_element(By.ID, "make-records").click()
    got = wait_for_download(downloads, "ledger.dat")
    assert got == mbf_load(tsv, EVERY_TYPE, {"format": "tsv"}, tmp_path)[1]

    # A bad row gets mbf's line, naming the file.
    bad = tmp_path / "bad.csv"
    bad.write_text("a\n1\n99999\n")
    set_layout(page, "a:i2")
    choose_file(page, "text-file", bad)
    page.find_element(By.ID, "make-records").click()
    WebDriverWait(page, 20).until(lambda d: "bad" in d.find_element(By.ID, "load-message").get_attribute("class"))
    _, _, expected = run_mbf("load", "--layout", "a:i2", "-o", str(tmp_path / "x.dat"), str(bad))
    assert page.find_element(By.ID, "load-message").text == expected.rstrip("\n").replace(str(bad), "bad.csv")


def test_large_file_converts_in_the_worker_with_progress(page, tmp_path, downloads):
    """A file of many chunks goes through the worker; the page keeps answering meanwhile."""
    clear_downloads(downloads)
    layout = "date:mbf4,open:mbf4,high:mbf4,low:mbf4,close:mbf4,volume:mbf8"
    record_size = 28
    rng = random.Random(12)
    one = bytes(rng.getrandbits(8) for _ in range(record_size * 4096))
    data = one * 96  # 10.5 MiB: three chunks of the worker
    path = tmp_path / "big.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, layout)
    wait_for_table(page, 200)
    page.execute_script("""
      window.seenProgress = [];
      new MutationObserver(() => window.seenProgress.push(document.getElementById('download-bar').value))
        .observe(document.getElementById('download-status'), {childList: true, characterData: true, subtree: true});
    """)
    page.find_element(By.ID, "download").click()
    # The main thread still runs while the worker converts.
    assert page.execute_script("return 1 + 1") == 2
    got = wait_for_download(downloads, "big.csv")
    assert got == run_mbf("dump", "--layout", layout, str(path))[1]
    seen = page.execute_script("return window.seenProgress")
    assert len(seen) >= 2 and max(seen) == 1, seen


def test_layout_guess_hook_shows_its_control(page):
    button = page.find_element(By.ID, "suggest")
    assert not button.is_displayed()
    drop_file(page, "drop", "g.dat", random_records(5, seed=2, size=8))
    page.execute_script("window.msbin.guessLayout = () => 'first:mbf4,second:mbf4';")
    assert button.is_displayed()
    button.click()
    WebDriverWait(page, 5).until(lambda d: d.find_element(By.ID, "layout").get_attribute("value") == "first:mbf4,second:mbf4")
    wait_for_table(page, 5)
    page.execute_script("window.msbin.guessLayout = null;")
    assert not button.is_displayed()


GUESS_LAYOUT = "name:s12,count:i2,price:mbf4"
GUESS_WORDS = ["APPLES", "PEARS", "WIDGETS", "BOLTS", "NUTS", "PAPER", "INK", "GLUE"]


def stock_records(tmp_path, count, seed):
    """count records of text, an MKI$ integer and an MKS$ single, as mbf load writes them."""
    rng = random.Random(seed)
    rows = [f"{rng.choice(GUESS_WORDS)} {i},{rng.randint(0, 500)},{round(rng.uniform(0.5, 300), 2)}"
            for i in range(count)]
    status, records, error = mbf_load("\n".join(rows).encode() + b"\n", GUESS_LAYOUT,
                                      {"header": False}, tmp_path)
    assert status == 0, error
    return records


def two_kinds(tmp_path):
    """60 records of 18 bytes, then 44 of 25 (a date, a double and a note): no one length fits,
    so the guess is weak and has alternatives."""
    rng = random.Random(4)
    rows = [f"{870101 + i},{rng.uniform(1, 1000)},{rng.choice(GUESS_WORDS)}" for i in range(44)]
    status, second, error = mbf_load("\n".join(rows).encode() + b"\n",
                                     "date:mbf4,value:mbf8,note:s13", {"header": False}, tmp_path)
    assert status == 0, error
    return stock_records(tmp_path, 60, seed=4) + second


def mbf_guess(tmp_path, name, data, *args):
    """mbf guess --format jsonl of data in a file called name: (status, candidates, stderr with
    the file's name as the page gives it)."""
    path = tmp_path / name
    path.write_bytes(data)
    status, out, error = run_mbf("guess", "--format", "jsonl", *args, str(path))
    return status, [json.loads(line) for line in out.splitlines()], error.replace(str(path), name)


def suggest(driver, skip=0):
    """Sets the skip field, then presses Enter on "Suggest a layout", and waits for the verdict."""
    field = driver.find_element(By.ID, "skip")
    field.clear()
    field.send_keys(str(skip))
    driver.find_element(By.ID, "suggest").send_keys(Keys.ENTER)
    WebDriverWait(driver, 20).until(lambda d: d.find_element(By.ID, "suggestion-message").text != "")


def suggestion(driver):
    """What the suggestion shows: its message and class, and per choice its two lines and
    whether it is the one in use."""
    return driver.execute_script("""
      const message = document.getElementById('suggestion-message');
      return {message: message.textContent, kind: message.className,
        choices: Array.from(document.querySelectorAll('#suggestion-list button'), (b) =>
          [b.querySelector('code').textContent, b.querySelector('.why').textContent,
           b.getAttribute('aria-pressed')])};""")


def shown_choice(candidate):
    """A candidate's two lines as mbf guess prints them, the skip as the page's own field."""
    why = candidate["confidence"] + ", " + candidate["reason"]
    return [candidate["layout"], why + (f" (skip {candidate['skip']})" if candidate["skip"] else "")]


@pytest.mark.parametrize("header", [b"", b"STOCK LIST 1987   "], ids=["plain", "title-record"])
def test_suggestion_is_the_best_of_mbf_guess(page, tmp_path, header):
    """A file of text, an i2 and an mbf4 gets the layout mbf guess puts first, with its skip,
    confidence and reason; the table follows it."""
    data = header + stock_records(tmp_path, 60, seed=1)
    status, expected, error = mbf_guess(tmp_path, "stock.dat", data)
    assert status == 0 and expected, error
    best = expected[0]
    assert (best["layout"], best["skip"]) == ("f1:s12,f2:i2,f3:mbf4", len(header))
    drop_file(page, "drop", "stock.dat", data)
    suggest(page)
    assert page.find_element(By.ID, "layout").get_attribute("value") == best["layout"]
    assert page.find_element(By.ID, "skip").get_attribute("value") == str(best["skip"])
    shown = suggestion(page)
    assert shown["message"] == "Suggested: strong, " + best["reason"]
    assert shown["kind"] == "message good"
    assert [c[:2] for c in shown["choices"]] == [shown_choice(c) for c in expected]
    assert shown["choices"][0][2] == "true"
    # A list of one is not offered.
    assert page.find_element(By.ID, "suggestion-list").is_displayed() == (len(expected) > 1)
    wait_for_table(page, 60)
    if header:
        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        page.save_screenshot(str(ARTEFACTS / "page-guess.png"))


@pytest.mark.parametrize("options, args", [
    ({"name": "two.dat"}, []),
    ({"name": "two.dat", "top": 1}, ["--top", "1"]),
    ({"name": "two.dat", "skip": 18}, ["--skip", "18"]),
], ids=["default", "top", "skip"])
def test_msbin_guess_equals_mbf_guess_jsonl(page, tmp_path, options, args):
    data = two_kinds(tmp_path)
    status, expected, error = mbf_guess(tmp_path, "two.dat", data, *args)
    got = in_page(page, "return window.msbin.guess(arguments[0], arguments[1]);", data, options)
    assert "error" not in got, got
    result = got["value"]
    assert result["candidates"] == expected
    assert result["message"] == error.rstrip("\n")
    assert result["confidence"] == ("strong" if status == 0 else "weak")


def test_weak_guess_says_so_and_an_alternative_fills_the_fields(page, tmp_path):
    data = two_kinds(tmp_path)
    status, expected, error = mbf_guess(tmp_path, "two.dat", data)
    assert status == 1 and len(expected) >= 2, error
    drop_file(page, "drop", "two.dat", data)
    suggest(page)
    shown = suggestion(page)
    assert shown["message"] == error.rstrip("\n") + "\nSuggested: weak, " + expected[0]["reason"]
    assert shown["kind"] == "message warn"
    assert [c[:2] for c in shown["choices"]] == [shown_choice(c) for c in expected]
    # The keyboard reaches the second choice; it goes into the fields and the table.
    choice = page.find_elements(By.CSS_SELECTOR, "#suggestion-list button")[1]
    choice.send_keys(Keys.ENTER)
    assert page.find_element(By.ID, "layout").get_attribute("value") == expected[1]["layout"]
    assert page.find_element(By.ID, "skip").get_attribute("value") == str(expected[1]["skip"])
    shown = suggestion(page)
    assert [c[2] for c in shown["choices"]][:2] == ["false", "true"]
    assert shown["message"] == error.rstrip("\n") + "\nAlternative 2: weak, " + expected[1]["reason"]
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    page.save_screenshot(str(ARTEFACTS / "page-guess-weak.png"))
    WebDriverWait(page, 20).until(lambda d: d.execute_script("""
      const HEAD_NAME = """ + HEAD_NAME + """;
      const shown = msbin.layout(arguments[0]).fields.filter((f) => f.visible).map((f) => f.name);
      const heads = Array.from(document.querySelectorAll('#records thead th'), HEAD_NAME);
      return JSON.stringify(heads.slice(1)) === JSON.stringify(shown)
        && document.querySelectorAll('#records tbody tr').length === arguments[1];""",
        expected[1]["layout"], expected[1]["records"]))


def field_lines(text):
    """Per candidate of mbf guess's text, its fields' evidence lines without the "#   " (and
    the two spaces before a field that has evidence)."""
    blocks = []
    for line in text.splitlines():
        if line.startswith("#   ? ") or line.startswith("#     "):
            blocks[-1].append(line[len("#   "):].removeprefix("  "))
        elif not line.startswith("#   ") and line != "# alternatives:":
            blocks.append([])
    return blocks


def test_each_fields_evidence_is_shown_as_mbf_guess_prints_it(page, tmp_path):
    """Under the verdict, the evidence for each field of the candidate in use, a "?" before
    those without it, in the words of mbf guess; choosing another candidate shows its own."""
    data = two_kinds(tmp_path)
    path = tmp_path / "two.dat"
    path.write_bytes(data)
    status, out, error = run_mbf("guess", str(path))
    out = out.decode()
    expected = field_lines(out)
    assert status == 1 and len(expected) >= 2 and all(expected), out
    assert any(line.startswith("? ") for block in expected for line in block), out
    drop_file(page, "drop", "two.dat", data)
    suggest(page)
    shown = lambda: page.execute_script(
        "return Array.from(document.querySelectorAll('#evidence-list li'), (li) => li.textContent);")
    assert page.find_element(By.ID, "evidence-list").is_displayed()
    assert shown() == expected[0]
    page.find_elements(By.CSS_SELECTOR, "#suggestion-list button")[1].send_keys(Keys.ENTER)
    assert shown() == expected[1]
    # The list scrolls when long: it takes the keyboard's focus, as axe-core asks.
    assert audit(page) == []


@pytest.mark.parametrize("data, skip", [
    (random.Random(5).randbytes(4000), 0),
    (b"\x20" * 600, 0),
    (b"\x01\x02\x03\x04\x05", 0),
    (b"\x01\x02\x03\x04\x05", 10),
    (b"\xfd\x00\xb8\x00\x00\x40\x00" + b"A\x07" * 32 + b"\x1a", 0),
], ids=["random-bytes", "one-byte-value", "too-few-bytes", "shorter-than-skip", "bsave-image"])
def test_nothing_convincing_says_so_as_mbf_guess(page, tmp_path, data, skip):
    status, expected, error = mbf_guess(tmp_path, "noise.dat", data, "--skip", str(skip))
    assert (status, expected) == (1, []), error
    drop_file(page, "drop", "noise.dat", data)
    suggest(page, skip)
    shown = suggestion(page)
    starting_point = "\nThe layout mbf4 is only where the page starts: nothing says this file holds singles."
    assert (shown["message"], shown["kind"], shown["choices"]) == (
        error.rstrip("\n") + starting_point, "message bad", [])
    assert page.find_element(By.ID, "layout").get_attribute("value") == "mbf4"


def test_screenshot_with_a_file_loaded(page, tmp_path):
    """Kept under build/web/artefacts: a price file in the table and the chart, wide and narrow."""
    rows = ["date,open,close,volume,name"]
    price = 31.5
    for day in range(240):
        price = round(price * (1 + random.Random(day).uniform(-0.03, 0.031)), 2)
        rows.append(f"{870101 + day},{price},{round(price * 1.01, 2)},{1000 + 37 * day},LEDGER {day % 7}")
    layout = "date:mbf4,open:mbf4,close:mbf4,volume:mbf8,name:s10"
    status, records, error = mbf_load("\n".join(rows).encode() + b"\n", layout, {}, tmp_path)
    assert status == 0, error
    drop_file(page, "drop", "prices.dat", records)
    set_layout(page, layout)
    wait_for_table(page, 200)
    Select(page.find_element(By.ID, "chart-field")).select_by_visible_text("close (mbf4)")
    cell = page.find_elements(By.CSS_SELECTOR, "#records tbody tr")[1].find_elements(By.CSS_SELECTOR, "th, td")[3]
    ActionChains(page).move_to_element(cell).perform()
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    page.save_screenshot(str(ARTEFACTS / "page.png"))
    page.set_window_size(420, 1400)
    page.save_screenshot(str(ARTEFACTS / "page-narrow.png"))
    page.set_window_size(1280, 1700)
    assert page.find_element(By.ID, "chart").find_elements(By.TAG_NAME, "path")


FIXTURES = pathlib.Path(__file__).resolve().parent / "fixtures"
STOCK_LAYOUT = "nr:i2,nm:s20,pr:mbf4,tt:mbf8,rm:s30r"  # what mbf layout reads in RANDFILE.BAS
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(64))


def drop_files(driver, zone_id, files):
    """Drops several files at once, as from a file manager: [(name, bytes)]."""
    driver.execute_script("""
      const transfer = new DataTransfer();
      for (const [name, b64] of arguments[1]) {
        transfer.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
      }
      const zone = document.getElementById(arguments[0]);
      zone.dispatchEvent(new DragEvent("dragover", {dataTransfer: transfer, bubbles: true}));
      zone.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true}));
    """, zone_id, [[name, base64.b64encode(data).decode()] for name, data in files])


def stock_file(tmp_path, count):
    rows = [f"{i},ITEM {i},{i * 1.25},{i * 1000.125},note {i}" for i in range(1, count + 1)]
    status, records, error = mbf_load("\n".join(rows).encode() + b"\n", STOCK_LAYOUT,
                                      {"header": False}, tmp_path)
    assert status == 0, error
    return records


def table_rows(driver):
    return driver.execute_script("""
      return Array.from(document.querySelectorAll('#records tbody tr'),
        (tr) => Array.from(tr.cells).map((c) => c.textContent));""")


def layout_value(driver):
    return driver.find_element(By.ID, "layout").get_attribute("value")


def wait_text(driver, element_id, test, timeout=20):
    WebDriverWait(driver, timeout).until(lambda d: test(d.find_element(By.ID, element_id).text))
    return driver.find_element(By.ID, element_id).text


def test_folder_of_a_program_and_its_data_files(page, tmp_path):
    """A folder as a person keeps it: a tokenised program, the file it opens under another case
    and a drive letter in the program, a file no program opens, an empty file, a picture."""
    stock = stock_file(tmp_path, 250)  # more than the table's 200, read at the view's length
    notes = stock_records(tmp_path, 60, seed=2)
    folder = tmp_path / "GRADES"
    folder.mkdir()
    (folder / "RANDFILE.BAS").write_bytes((FIXTURES / "RANDFILE.BAS").read_bytes())
    (folder / "stock.dat").write_bytes(stock)
    (folder / "NOTES.DAT").write_bytes(notes)
    (folder / "EMPTY.DAT").write_bytes(b"")
    (folder / "LOGO.PNG").write_bytes(PNG)
    (folder / "AAREADME.TXT").write_bytes(b"Grade book\r\n\r\nRun RANDFILE to see the stock.\r\n")
    # A program saved as text, ending in a blank line, and naming no file.
    (folder / "DOW.BAS").write_bytes(b'10 INPUT "Date";D$\r\n20 PRINT D$\r\n30 GOTO 10\r\n\r\n')
    # A program saved as text under another name, as SAVE "X.ASC",A leaves it; and records whose
    # first integer, -1, starts FF as a tokenised program does.
    (folder / "TIME.ASC").write_bytes(b'10 PRINT TIME$\r\n20 GOTO 10\r\n\x1a')
    (folder / "COUNTS.DAT").write_bytes(b"".join(
        (n & 0xFFFF).to_bytes(2, "little") + b"\x00\x00\x00\x81" for n in range(-1, 39)))
    page.find_element(By.ID, "folder").send_keys(str(folder))
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == STOCK_LAYOUT)
    wait_for_table(page, 200)

    # The program's view of stock.dat is in use; the table is what mbf dump writes with it.
    _, tsv, _ = mbf_dump(stock, STOCK_LAYOUT, {"format": "tsv", "header": False}, tmp_path)
    assert [row[1:] for row in table_rows(page)] == [line.split("\t") for line in tsv.decode().splitlines()[:200]]
    said = page.find_element(By.ID, "open-file").text
    assert "Layout from GRADES/RANDFILE.BAS (lines" in said
    # Records chosen by an expression (PUT #1,N+I) leave the view over all of them, as said.
    assert "It is applied to all records: the program chooses them by N+I" in said
    # The lines the view comes from, picked out in the listing.
    page.find_element(By.XPATH, "//button[text()='Show these lines']").click()
    marked = [m.text for m in page.find_elements(By.CSS_SELECTOR, "#listing mark")]
    assert marked[:2] == ['20 OPEN "R",#1,"STOCK.DAT",64',
                          "30 FIELD #1, 2 AS NR$, 20 AS NM$, 4 AS PR$, 8 AS TT$, 30 AS RM$"]

    listed = {li.find_element(By.TAG_NAME, "button").text: li.text
              for li in page.find_elements(By.CSS_SELECTOR, "#data-files li")}
    assert "opened by GRADES/RANDFILE.BAS" in listed["Open GRADES/stock.dat"]
    assert "no program opens it" in listed["Open GRADES/NOTES.DAT"]
    assert "empty" in listed["Open GRADES/EMPTY.DAT"]
    assert "a PNG image, not a BASIC data file" in listed["Open GRADES/LOGO.PNG"]
    assert "lines of text, more likely a document than records" in listed["Open GRADES/AAREADME.TXT"]
    programs = [li.text for li in page.find_elements(By.CSS_SELECTOR, "#programs li")]
    assert sorted(p.split("\n")[0] for p in programs) == [
        "List GRADES/DOW.BAS", "List GRADES/RANDFILE.BAS", "List GRADES/TIME.ASC"]
    assert "no program opens it" in listed["Open GRADES/COUNTS.DAT"]
    assert not page.find_element(By.XPATH, "//button[text()='Open GRADES/LOGO.PNG']").is_enabled()

    # The listing is one click away, as mbf list prints it.
    page.find_element(By.XPATH, "//button[text()='List GRADES/RANDFILE.BAS']").click()
    _, listing, _ = run_mbf("list", str(FIXTURES / "RANDFILE.BAS"))
    assert page.find_element(By.ID, "listing").get_attribute("textContent") == listing.decode().rstrip("\n")

    # The file no program claims gets the guess, with its verdict.
    page.find_element(By.XPATH, "//button[text()='Open GRADES/NOTES.DAT']").click()
    _, expected, _ = mbf_guess(tmp_path, "NOTES.DAT", notes)
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == expected[0]["layout"])
    assert suggestion(page)["message"] == "Suggested: strong, " + expected[0]["reason"]


def test_a_program_dropped_as_data_is_offered_as_a_program(page):
    for name in ("RANDFILE.BAS", "RANDFILE.PRO.BAS"):
        drop_files(page, "drop", [(name, (FIXTURES / name).read_bytes())])
        message = wait_text(page, "file-info", lambda t: name in t)
        assert message.startswith(name + " is a BASIC program (")
        assert page.find_element(By.ID, "listing").get_attribute("textContent").startswith(
            "10 REM random-access file with a 64-byte record\n20 OPEN \"R\",#1,\"STOCK.DAT\",64")
        assert page.find_element(By.ID, "download").get_attribute("disabled") == "true"
        assert page.find_elements(By.CSS_SELECTOR, "#records tbody tr") == []


def test_header_record_apart_and_basic_record_numbers(page, tmp_path):
    """A title record before 18-byte records: the guess skips it, it shows apart with its
    characters and bytes, and the data records carry BASIC's numbers from 2."""
    header = b"STOCK LIST 1987   "
    data = header + stock_records(tmp_path, 30, seed=1)
    drop_file(page, "drop", "stock.dat", data)
    WebDriverWait(page, 20).until(lambda d: d.find_element(By.ID, "skip").get_attribute("value") == "18")
    wait_for_table(page, 30)
    heads = page.execute_script("""
      return Array.from(document.querySelectorAll('#header-records tbody tr'),
        (tr) => Array.from(tr.cells).map((c) => c.textContent));""")
    assert heads == [["1", header.decode().rstrip(" "), " ".join(f"{b:02X}" for b in header)]]
    numbers = [row[0] for row in table_rows(page)]
    assert numbers == [str(n) for n in range(2, 32)]
    assert page.find_element(By.ID, "table-info").text == "All 30 records, numbered from 2."


def test_each_file_has_its_own_settings_and_the_last_layout_is_remembered(page, tmp_path):
    first = random_records(20, seed=6, size=16)
    second = random_records(7, seed=7, size=8)
    drop_file(page, "drop", "first.dat", first)
    set_layout(page, "a:mbf8,b:mbf8")
    for id_, value in (("skip", "32"), ("encoding", "CP850")):
        page.find_element(By.ID, id_).clear()
        page.find_element(By.ID, id_).send_keys(value)
    wait_for_table(page, 18)
    assert "remembered" in page.find_element(By.ID, "remembered").text
    page.find_element(By.ID, "records").send_keys(Keys.ARROW_DOWN)
    assert page.find_element(By.ID, "cell-bytes").text.startswith("record 3, field a")

    # A new file starts afresh: no skip of 32 bytes that would leave it short.
    drop_file(page, "drop", "B:\\DATA\\SECOND.DAT".split("\\")[-1], second)
    WebDriverWait(page, 20).until(lambda d: d.find_element(By.ID, "skip").get_attribute("value") == "0")
    assert page.find_element(By.ID, "encoding").get_attribute("value") == "CP437"
    assert layout_value(page) == "mbf4"
    assert page.find_element(By.ID, "size-message").text == ""
    assert not page.find_element(By.ID, "remembered").is_displayed()
    # The bytes line no longer speaks of a cell of the other file.
    assert page.find_element(By.ID, "cell-bytes").text.startswith("Point at a cell")

    # The first file, dropped again (in another case), comes back as it was left.
    drop_file(page, "drop", "FIRST.DAT", first)
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == "a:mbf8,b:mbf8")
    assert page.find_element(By.ID, "skip").get_attribute("value") == "32"
    assert page.find_element(By.ID, "encoding").get_attribute("value") == "CP850"
    page.find_element(By.ID, "forget").click()
    drop_file(page, "drop", "first.dat", first)
    WebDriverWait(page, 20).until(lambda d: d.find_element(By.ID, "skip").get_attribute("value") == "0")
    assert layout_value(page) == "mbf4"


def test_a_layout_change_cancels_the_download(page, tmp_path, downloads):
    clear_downloads(downloads)
    layout = "date:mbf4,open:mbf4,high:mbf4,low:mbf4,close:mbf4,volume:mbf8"
    rng = random.Random(13)
    data = bytes(rng.getrandbits(8) for _ in range(28 * 4096)) * 200  # 22 MiB
    path = tmp_path / "long.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, layout)
    wait_for_table(page, 200)
    # Pressed and edited in one step of the page, so that the download cannot end in between on
    # a fast machine; any edit, even a bad one, stops it.
    page.execute_script("""
      document.getElementById('download').click();
      const layout = document.getElementById('layout');
      layout.value += ',x0';
      layout.dispatchEvent(new Event('input'));""")
    message = wait_text(page, "download-message", lambda t: t != "")
    assert message.startswith("Cancelled: the layout, skip or code page changed")
    time.sleep(1)
    assert not (downloads / "long.csv").exists()


def test_text_back_to_records_writes_the_header_records(page, tmp_path, downloads):
    clear_downloads(downloads)
    header = b"GRADE BOOK 1989".ljust(16)
    records = random_records(10, seed=9, size=16)
    drop_file(page, "drop", "grades.dat", header + records)
    set_layout(page, "a:mbf8,b:f8")
    page.find_element(By.ID, "skip").clear()
    page.find_element(By.ID, "skip").send_keys("16")
    wait_for_table(page, 10)
    _, csv, _ = mbf_dump(records, "a:mbf8,b:f8", {}, tmp_path)
    text = tmp_path / "grades.csv"
    text.write_bytes(csv)
    choose_file(page, "text-file", text)
    page.find_element(By.ID, "make-records").click()
    got = wait_for_download(downloads, "grades.dat")
    assert got == header + mbf_load(csv, "a:mbf8,b:f8", {}, tmp_path)[1]
    assert page.find_element(By.ID, "load-message").text.startswith(
        "grades.dat: 1 header record from grades.dat, then 10 records of 16 bytes")

    # Or from text of its own, padded as LSET pads it.
    clear_downloads(downloads)
    Select(page.find_element(By.ID, "header-source")).select_by_value("text")
    page.find_element(By.ID, "header-text").send_keys("NEW BOOK")
    page.find_element(By.ID, "make-records").click()
    got = wait_for_download(downloads, "grades.dat")
    assert got[:16] == b"NEW BOOK".ljust(16) and got[16:] == records
    assert "1 header record from your text" in page.find_element(By.ID, "load-message").text


def test_layout_caret_far_right_and_multi_line_layouts(page):
    drop_file(page, "drop", "wide.dat", random_records(4, seed=1, size=8))
    fields = ",".join(f"field{i:02}:u1" for i in range(16))  # 16 x 10 characters, then ','
    layout = fields + ",bad:mbf3"
    column = layout.index("mbf3") + 1
    assert column > 150
    for width in (1280, 390):
        page.set_window_size(width, 1400)
        set_layout(page, layout)
        wait_text(page, "layout-message", lambda t: f"column {column}" in t)
        # The caret is under the 'm' of mbf3, and inside the field's width.
        caret, mark = page.execute_script("""
          const pointer = document.getElementById('layout-pointer');
          const [line, carets] = pointer.textContent.split('\\n');
          const range = document.createRange();
          range.setStart(pointer.firstChild, line.length + 1 + carets.indexOf('^'));
          range.setEnd(pointer.firstChild, line.length + 2 + carets.indexOf('^'));
          const box = range.getBoundingClientRect(), area = pointer.getBoundingClientRect();
          return [box.right <= area.right && box.left >= area.left, line.slice(carets.indexOf('^'), carets.indexOf('^') + 4)];""")
        assert (caret, mark) == (True, "mbf3"), width
    page.set_window_size(1280, 1700)

    # A layout file pasted whole, one field a line with notes, is the whole layout.
    page.execute_script("""
      const field = document.getElementById('layout');
      field.value = '# prices\\ndate:mbf4   # the day\\n\\nclose:mbf4  # at the bell\\n';
      field.dispatchEvent(new Event('input'));""")
    assert wait_text(page, "layout-message", lambda t: "fields" in t) == "2 fields, 2 shown; records of 8 bytes"
    wait_for_table_names(page, ["date", "close"], 4)
    set_layout(page, "x4,only:mbf4")
    assert wait_text(page, "layout-message", lambda t: "field" in t) == "2 fields, 1 shown; records of 8 bytes"
    set_layout(page, "d:mbf8")
    assert wait_text(page, "layout-message", lambda t: "1 field" in t) == "1 field, 1 shown; records of 8 bytes"


def wait_for_table_names(driver, names, rows):
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("""
      const HEAD_NAME = """ + HEAD_NAME + """;
      const heads = Array.from(document.querySelectorAll('#records thead th'), HEAD_NAME);
      return JSON.stringify(heads.slice(1)) === arguments[0]
        && document.querySelectorAll('#records tbody tr').length === arguments[1];""",
        json.dumps(names, separators=(",", ":")), rows))


def test_help_lists_every_type_of_the_layout_reader(page):
    types = page.execute_script("""
      return Array.from(document.querySelectorAll('#type-help code'), (c) => c.textContent);""")
    assert types == ["mbf4", "mbf8", "f4", "f8", "i1", "i2", "i4", "u1", "u2", "u4", "sN", "hN", "xN"]
    # The same list the layout reader names in its own message.
    _, _, error = run_mbf("dump", "--layout", "a:q9", stdin=b"")
    assert "(types: " + " ".join(types) + ")" in error


def sorted_prices(tmp_path, count):
    """id:i2 counting up, price:mbf4 near 100 with one far outlier at record 40."""
    rows = [f"{i},{1e30 if i == 40 else round(100 + (i * 37 % 50) / 10, 1)},{'ABCDEFG'[i % 7]}"
            for i in range(1, count + 1)]
    status, records, error = mbf_load("\n".join(rows).encode() + b"\n", "id:i2,price:mbf4,code:s1",
                                      {"header": False}, tmp_path)
    assert status == 0, error
    return records


def test_chart_default_outliers_and_values_on_hover(page, tmp_path):
    drop_file(page, "drop", "prices.dat", sorted_prices(tmp_path, 300))
    set_layout(page, "id:i2,price:mbf4,code:s1")
    wait_for_table(page, 200)
    chart_field = Select(page.find_element(By.ID, "chart-field"))
    assert chart_field.first_selected_option.text == "price (mbf4)"
    info = page.find_element(By.ID, "chart-info").text
    assert "1 value off scale" in info and "1.00000002e+30" not in info
    labels = page.execute_script("""
      return Array.from(document.querySelectorAll('#chart text'), (t) => t.textContent);""")
    assert all("e+" not in label for label in labels), labels
    assert any(label in ("100", "102", "104") for label in labels), labels
    svg = page.find_element(By.CSS_SELECTOR, "#chart svg")
    ActionChains(page).move_to_element_with_offset(svg, 0, 0).perform()
    assert re.fullmatch(r"record \d+, price: [0-9.]+", page.find_element(By.ID, "chart-value").text)


def test_sort_search_go_to_and_copy(page, tmp_path):
    drop_file(page, "drop", "prices.dat", sorted_prices(tmp_path, 500))
    set_layout(page, "id:i2,price:mbf4,code:s1")
    wait_for_table(page, 200)
    # Sorted by price, from the highest: the outlier comes first.
    header = page.find_elements(By.CSS_SELECTOR, "#records thead button.sort")[1]
    header.click()
    page.find_elements(By.CSS_SELECTOR, "#records thead button.sort")[1].click()
    rows = table_rows(page)
    assert rows[0][:2] == ["40", "40"]
    prices = [float(r[2]) for r in rows]
    assert prices == sorted(prices, reverse=True)
    assert page.find_elements(By.CSS_SELECTOR, "#records thead th")[2].get_attribute("aria-sort") == "descending"
    # The head names each column and its type apart, for a screen reader.
    header = page.find_elements(By.CSS_SELECTOR, "#records thead button.sort")[1]
    assert header.get_attribute("textContent") == "price, type mbf4"
    assert page.find_element(By.CSS_SELECTOR, "#records caption").get_attribute("textContent") == "Records of prices.dat"

    search = page.find_element(By.ID, "search")
    search.send_keys("G")
    rows = table_rows(page)
    assert rows and all(r[3] == "G" for r in rows)
    assert f"{len(rows)} shown records contain \u201cG\u201d" in page.find_element(By.ID, "table-info").text
    search.clear()
    search.send_keys(Keys.BACKSPACE)

    go = page.find_element(By.ID, "goto")
    go.send_keys("450", Keys.ENTER)
    WebDriverWait(page, 10).until(lambda d: d.find_element(By.ID, "cell-bytes").text.startswith("record 450, field id"))
    assert "450" in [r[0] for r in table_rows(page)]
    page.find_element(By.ID, "copy-row").click()
    WebDriverWait(page, 5).until(lambda d: d.find_element(By.ID, "cell-bytes").text.startswith("Copied"))
    assert page.find_element(By.ID, "cell-bytes").get_attribute("textContent") == "Copied record 450: 450\t100\tC"
    go.clear()
    go.send_keys("501", Keys.ENTER)
    assert wait_text(page, "table-info", lambda t: "no record" in t) == "There is no record 501: the records are 1 to 500."


def test_bad_input_is_refused_at_its_control(page, tmp_path):
    drop_file(page, "drop", "ok.dat", random_records(4, seed=1, size=8))
    set_layout(page, "a:mbf4,b:mbf4")
    wait_for_table(page, 4)
    # (field, bad value, its message beside it, a good value)
    for field_id, bad, said, good in (
            ("skip", "-8", 'Skip must be a whole number of bytes, 0 or more, not "-8"', "0"),
            ("encoding", "NO-SUCH-PAGE",
             'Code page: unknown encoding "NO-SUCH-PAGE" (choose one from the Code page list)', "CP437")):
        field = page.find_element(By.ID, field_id)
        field.clear()
        field.send_keys(bad)
        assert wait_text(page, field_id + "-message", lambda t: t != "") == said
        assert field.get_attribute("aria-invalid") == "true"
        assert page.find_element(By.ID, "download").get_attribute("disabled") == "true"
        field.clear()
        field.send_keys(good)
        wait_for_table(page, 4)
        assert field.get_attribute("aria-invalid") is None

    for name, data, said in (("EMPTY.DAT", b"", "EMPTY.DAT is empty: it holds no records."),
                             ("logo.png", PNG, "logo.png is a PNG image, not a BASIC data file.")):
        drop_file(page, "drop", name, data)
        assert wait_text(page, "file-info", lambda t, n=name: t.startswith(n)) == said
        assert "bad" in page.find_element(By.ID, "file-info").get_attribute("class")
        assert page.find_element(By.ID, "download").get_attribute("disabled") == "true"
        time.sleep(0.2)  # no guess follows a file that holds no records
        assert not page.find_element(By.ID, "suggestion").is_displayed()


AXE = pathlib.Path(__file__).resolve().parents[2] / "build/web/axe/node_modules/axe-core/axe.min.js"


def audit(driver):
    """axe-core's findings of serious or critical impact, as (rule, [targets])."""
    assert AXE.is_file(), f"{AXE} is missing: scripts/web-test installs axe-core"
    driver.execute_script(AXE.read_text())
    driver.set_script_timeout(60)
    result = driver.execute_async_script("""
      const done = arguments[arguments.length - 1];
      axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations.map(
        (v) => [v.id, v.impact, v.nodes.map((n) => n.target.join(' '))])));""")
    return [(rule, targets) for rule, impact, targets in result if impact in ("serious", "critical")]


def test_accessibility_audit_and_screenshots(page, tmp_path):
    """axe-core over the page with a program's folder open, wide and on a phone's width;
    screenshots of both kept under build/web/artefacts."""
    drop_files(page, "drop", [("RANDFILE.BAS", (FIXTURES / "RANDFILE.BAS").read_bytes()),
                              ("STOCK.DAT", stock_file(tmp_path, 12)),
                              ("prices.dat", sorted_prices(tmp_path, 300))])
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == STOCK_LAYOUT)
    wait_for_table(page, 12)
    page.find_element(By.XPATH, "//button[text()='List RANDFILE.BAS']").click()
    page.find_element(By.XPATH, "//button[text()='Open prices.dat']").click()
    set_layout(page, "id:i2,price:mbf4,code:s1")
    wait_for_table(page, 200)
    cell = page.find_elements(By.CSS_SELECTOR, "#records tbody tr")[1].find_elements(By.CSS_SELECTOR, "td")[1]
    ActionChains(page).move_to_element(cell).perform()
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    assert audit(page) == []
    page.save_screenshot(str(ARTEFACTS / "page-1280.png"))
    page.set_window_size(390, 1800)
    try:
        assert audit(page) == []
        # Nothing but the table and the listing scrolls sideways on a phone.
        wide = page.execute_script("return document.documentElement.scrollWidth")
        assert wide <= 390, wide
        page.save_screenshot(str(ARTEFACTS / "page-390.png"))
        page.execute_script("document.getElementById('table-title').scrollIntoView()")
        page.save_screenshot(str(ARTEFACTS / "page-390-records.png"))
    finally:
        page.set_window_size(1280, 1700)


def test_every_control_can_be_reached_and_none_is_invisible(page):
    """Each tab stop is a visible control, and no control sits inside another."""
    drop_file(page, "drop", "prices.dat", random_records(20, seed=3, size=8))
    set_layout(page, "a:mbf4,b:mbf4")
    wait_for_table(page, 20)
    invisible, nested = page.execute_script("""
      const stops = Array.from(document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]'))
        .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0);
      const invisible = stops.filter((e) => { const r = e.getBoundingClientRect(); return r.width < 4 || r.height < 4; })
        .map((e) => e.id || e.outerHTML.slice(0, 60));
      const interactive = 'a[href], button, input, select, textarea, [role=button]';
      const nested = Array.from(document.querySelectorAll(interactive))
        .filter((e) => e.parentElement && e.parentElement.closest(interactive)).map((e) => e.id || e.outerHTML.slice(0, 60));
      return [invisible, nested];""")
    assert (invisible, nested) == ([], [])


def test_a_layout_that_hides_varying_bytes_says_so(page):
    """x4 over bytes that differ from record to record hides data: the table says so; over
    bytes that are the same in every record it says nothing."""
    data = b"".join(bytes([1, 2, 3, 0x81, i, i, 0, 0]) for i in range(10))
    drop_file(page, "drop", "hidden.dat", data)
    set_layout(page, "a:mbf4,x2,x2")
    wait_for_table(page, 10)
    info = page.find_element(By.ID, "table-info").text
    assert info == ("All 10 records. The layout hides bytes 5\u20136 (x2) of each record, which differ"
                    " from record to record: hN in place of xN would show them.")


# A program that opens a file named by a variable, with one of two record lengths.
VARIABLE_FILE = b"""10 INPUT "Which file";F$\r
20 IF F$="SMALL.FNT" THEN L=4 ELSE L=8\r
30 OPEN "R",#1,F$,L\r
40 FIELD #1, L AS R$\r
50 GET #1,1:PRINT CVS(LEFT$(R$,4))\r
60 CLOSE\r
"""


def test_views_claiming_a_file_by_size_are_ranked_by_the_guess(page, tmp_path):
    """Both views fit a file of 4-byte singles by size alone (the name is a variable); the one
    of the length mbf guess puts first is in use, the other offered."""
    rows = "\n".join(str(round(100 + random.Random(i).uniform(-5, 5), 2)) for i in range(120))
    _, prices, _ = mbf_load(rows.encode() + b"\n", "p:mbf4", {"header": False}, tmp_path)
    _, expected, _ = mbf_guess(tmp_path, "PRICES.FNT", prices)
    assert expected[0]["record_length"] == 4
    drop_files(page, "drop", [("VAR.BAS", VARIABLE_FILE), ("PRICES.FNT", prices)])
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == "r:s4")
    choices = [b.find_element(By.TAG_NAME, "code").text
               for b in page.find_elements(By.CSS_SELECTOR, "#views-list button")]
    assert choices == ["r:s4", "r:s8"]
    assert "its record length fits" in page.find_element(By.ID, "open-file").text
    page.find_elements(By.CSS_SELECTOR, "#views-list button")[1].click()
    wait_for_table(page, 60)


@pytest.mark.parametrize("program_first", [True, False], ids=["program-first", "data-first"])
def test_a_program_and_its_data_dropped_one_after_the_other(page, tmp_path, program_first):
    stock = stock_file(tmp_path, 5)
    drops = [[("RANDFILE.BAS", (FIXTURES / "RANDFILE.BAS").read_bytes())], [("Stock.Dat", stock)]]
    for files in drops if program_first else drops[::-1]:
        drop_files(page, "drop", files)
        wait_text(page, "file-info", lambda t, name=files[0][0]: t.startswith(name))
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == STOCK_LAYOUT)
    wait_for_table(page, 5)
    if not program_first:
        assert page.find_element(By.ID, "file-info").text == \
            "RANDFILE.BAS is a BASIC program, listed below; Stock.Dat now opens with its view."
    # The list can be cleared; the open file stays.
    page.find_element(By.ID, "clear-files").click()
    assert not page.find_element(By.ID, "file-set").is_displayed()
    assert page.find_element(By.ID, "file-info").text == "The list is empty; Stock.Dat stays open."
    wait_for_table(page, 5)


def test_records_as_bytes_and_characters(page):
    data = b"AB\x01 \x81\xff\x00z" * 3
    drop_file(page, "drop", "raw.dat", data)
    set_layout(page, "a:s4,b:i2,c:u2")
    wait_for_table(page, 3)
    page.find_element(By.ID, "show-bytes").click()
    WebDriverWait(page, 5).until(lambda d: "as bytes" in d.find_element(By.ID, "table-info").text)
    rows = table_rows(page)
    # CP437: 0x81 is u with diaeresis, 0xFF a no-break space (shown as a dot, as spaces are).
    assert rows[1] == ["2", "8", "41 42 01 20 81 FF 00 7A", "AB\u00b7\u00b7\u00fc\u00b7\u00b7z"]
    assert page.find_element(By.ID, "table-info").text == "Records 1 to 3 as bytes and characters (CP437)."
    page.find_element(By.ID, "show-bytes").click()
    wait_for_table(page, 3)


# A program that writes a header record 1 (a title and a count) and the data records after it,
# to a file it names with a drive letter.
GRADE_BOOK = b"""10 OPEN "R",#1,"B:GRADES.DAT",24\r
20 FIELD #1, 16 AS T$, 2 AS N$\r
30 LSET T$="GRADE BOOK 1987":LSET N$=MKI$(3):PUT #1,1\r
40 FIELD #1, 12 AS NM$, 4 AS SC$, 8 AS AV$\r
50 FOR I=1 TO 3\r
60 READ A$,S,V\r
70 LSET NM$=A$:LSET SC$=MKS$(S):LSET AV$=MKD$(V)\r
80 PUT #1,I+1\r
90 NEXT I\r
100 CLOSE\r
110 DATA ADA,91.5,88.25,BOB,72,70.125,CY,64.75,81\r
"""


def test_header_record_and_data_records_each_read_with_their_view(page, tmp_path):
    """The program's view of record 1 and its view of the records from 2: the data open with the
    second, Skip passing the first, and the header shows apart decoded with its own view."""
    (tmp_path / "GRADES.BAS").write_bytes(GRADE_BOOK)
    _, jsonl, _ = run_mbf("layout", "--format", "jsonl", str(tmp_path / "GRADES.BAS"))
    views = {tuple(v["records"]): v for v in map(json.loads, jsonl.decode().splitlines())}
    header_view, data_view = views[("1",)], views[("from 2",)]
    assert data_view["record_length"] == 24
    status, records, error = mbf_load(b"ADA,91.5,88.25\nBOB,72,70.125\nCY,64.75,81\n",
                                      data_view["layout"], {"header": False}, tmp_path)
    assert status == 0, error
    header = b"GRADE BOOK 1987 \x03\x00" + bytes(6)
    data = header + records
    drop_files(page, "drop", [("GRADES.BAS", GRADE_BOOK), ("grades.dat", data)])
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == data_view["layout"])
    assert page.find_element(By.ID, "skip").get_attribute("value") == "24"
    wait_for_table(page, 3)

    _, tsv, _ = mbf_dump(data, data_view["layout"], {"format": "tsv", "header": False, "skip": 24},
                         tmp_path)
    assert table_rows(page) == [[str(n)] + line.split("\t")
                                for n, line in zip((2, 3, 4), tsv.decode().splitlines())]
    assert page.find_element(By.ID, "table-info").text == "All 3 records, numbered from 2."

    # Record 1 apart, as the header view reads it.
    _, tsv, _ = mbf_dump(header, header_view["layout"], {"format": "tsv"}, tmp_path)
    names, values = tsv.decode().splitlines()
    shown = page.execute_script("""
      return Array.from(document.querySelectorAll('#header-records tr'),
        (tr) => Array.from(tr.cells).map((c) => c.textContent));""")
    assert shown == [["#"] + names.split("\t"), ["1"] + values.split("\t")]
    assert values.split("\t")[1] == "3"
    assert page.find_element(By.ID, "header-info").text.startswith(
        "Record 1 (Skip 24), read apart with the program\u2019s header view " + header_view["layout"])

    # Which view applies to which records is said where the layout comes from.
    said = page.find_element(By.ID, "open-file").text
    assert "It applies to records 2 on (Skip 24 passes record 1); record 1, the header, is read" \
        " with the program\u2019s view " + header_view["layout"] in said
    # One choice, both views in it: not the header view over every record.
    assert not page.find_element(By.ID, "views").is_displayed()
    # Both views' lines are picked out in the listing.
    page.find_element(By.XPATH, "//button[text()='Show these lines']").click()
    marked = [m.text.split(" ")[0] for m in page.find_elements(By.CSS_SELECTOR, "#listing mark")]
    assert marked == [str(n) for n in sorted(set(data_view["lines"] + header_view["lines"]))]


# A program that names its file through a variable, with a drive and a folder, and reads its
# records one after another (GET without a record number).
PRICE_LIST = (b'10 F$="A:\\DATA\\PRICES.DAT"\r\n20 OPEN "R",#1,F$,4\r\n30 FIELD #1, 4 AS P$\r\n'
              b'40 GET #1\r\n50 PRINT CVS(P$)\r\n')


def test_a_file_is_matched_by_the_names_the_reader_folds(page, tmp_path):
    """Prices.Dat is the file A:\\DATA\\PRICES.DAT the program opens, OTHER.DAT of the same record
    length is not; records read in turn leave the view over all records, with that said."""
    _, prices, _ = mbf_load(b"1.5\n2.25\n3\n", "p:mbf4", {"header": False}, tmp_path)
    drop_files(page, "drop", [("PRICE.BAS", PRICE_LIST), ("OTHER.DAT", prices),
                              ("Prices.Dat", prices)])
    wait_text(page, "file-info", lambda t: t.startswith("Prices.Dat"))
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == "p:mbf4")
    wait_for_table(page, 3)
    assert [row[:2] for row in table_rows(page)] == [["1", "1.5"], ["2", "2.25"], ["3", "3"]]
    assert page.find_element(By.ID, "skip").get_attribute("value") == "0"
    said = page.find_element(By.ID, "open-file").text
    assert "It is applied to all records: the program reads them in turn" in said
    assert "its record length fits" not in said
    listed = {li.find_element(By.TAG_NAME, "button").text: li.text
              for li in page.find_elements(By.CSS_SELECTOR, "#data-files li")}
    assert listed["Open Prices.Dat"].endswith(": opened by PRICE.BAS")
    assert "no program opens it" in listed["Open OTHER.DAT"]
