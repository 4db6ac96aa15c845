"""The web page in Chromium, against the mbf command: window.msbin.dump and load, the downloads
the page makes, its table, its messages, its worker on a larger file, and a screenshot."""

import base64
import json
import random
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


def wait_for_table(driver, rows):
    """Waits for the table of the layout in the field: its columns and its number of rows."""
    layout = driver.find_element(By.ID, "layout").get_attribute("value")
    names = [f.split(":")[0] for f in layout.split(",") if not f.startswith("x")]
    WebDriverWait(driver, 20).until(lambda d: d.execute_script("""
      const heads = Array.from(document.querySelectorAll('#records thead th'), (th) => th.firstChild.textContent);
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
    cell = page.find_elements(By.CSS_SELECTOR, "#records tbody tr")[2].find_elements(By.TAG_NAME, "td")[2]
    ActionChains(page).move_to_element(cell).perform()
    shown = page.find_element(By.ID, "cell-bytes").text
    record = data[2 * EVERY_TYPE_SIZE:3 * EVERY_TYPE_SIZE]
    assert shown == "record 3, field total (mbf8, offset 110): " + " ".join(f"{b:02X}" for b in record[4:12])

    for fmt, extension in (("tsv", ".tsv"), ("jsonl", ".jsonl"), ("csv", ".csv")):
        Select(page.find_element(By.ID, "format")).select_by_value(fmt)
        page.find_element(By.ID, "download").click()
        got = wait_for_download(downloads, "every" + extension)
        assert got == mbf_dump(data, EVERY_TYPE, {"format": fmt}, tmp_path)[1], fmt


def test_keyboard_reaches_files_and_cells(page):
    """The drop zone opens the file chooser from the keyboard; the arrow keys walk the table."""
    opened = page.execute_script("""
      window.chooserOpened = 0;
      document.getElementById('file').addEventListener('click', () => window.chooserOpened++);
      return true;""")
    assert opened
    zone = page.find_element(By.ID, "drop")
    zone.send_keys(" ")
    assert page.execute_script("return window.chooserOpened") == 1
    data = random_records(3, seed=4, size=8)
    drop_file(page, "drop", "keys.dat", data)
    set_layout(page, "a:mbf4,b:i2,c:u2")
    wait_for_table(page, 3)
    table = page.find_element(By.ID, "records")
    table.send_keys(Keys.ARROW_DOWN)  # the first cell
    table.send_keys(Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    expected = "record 2, field c (u2, offset 14): " + " ".join(f"{b:02X}" for b in data[14:16])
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
            assert pointer == " " * (column - 1) + "^"
        assert page.find_element(By.ID, "download").get_attribute("disabled") == "true"


def test_short_file_says_so_and_offers_to_ignore_the_tail(page, tmp_path, downloads):
    clear_downloads(downloads)
    data = random_records(10, seed=3, size=8) + b"\x7f\x01\x02"
    path = tmp_path / "short.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, "open:mbf4,close:mbf4")
    _, _, expected = run_mbf("dump", "--layout", "open:mbf4,close:mbf4", str(path))
    expected = expected.rstrip("\n").replace(str(path), "short.dat")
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
      const shown = msbin.layout(arguments[0]).fields.filter((f) => f.visible).map((f) => f.name);
      const heads = Array.from(document.querySelectorAll('#records thead th'), (th) => th.firstChild.textContent);
      return JSON.stringify(heads.slice(1)) === JSON.stringify(shown)
        && document.querySelectorAll('#records tbody tr').length === arguments[1];""",
        expected[1]["layout"], expected[1]["records"]))


@pytest.mark.parametrize("data, skip", [
    (random.Random(5).randbytes(4000), 0),
    (b"\x20" * 600, 0),
    (b"\x01\x02\x03\x04\x05", 0),
    (b"\x01\x02\x03\x04\x05", 10),
], ids=["random-bytes", "one-byte-value", "too-few-bytes", "shorter-than-skip"])
def test_nothing_convincing_says_so_as_mbf_guess(page, tmp_path, data, skip):
    status, expected, error = mbf_guess(tmp_path, "noise.dat", data, "--skip", str(skip))
    assert (status, expected) == (1, []), error
    drop_file(page, "drop", "noise.dat", data)
    suggest(page, skip)
    shown = suggestion(page)
    assert (shown["message"], shown["kind"], shown["choices"]) == (error.rstrip("\n"), "message bad", [])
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
    cell = page.find_elements(By.CSS_SELECTOR, "#records tbody tr")[1].find_elements(By.TAG_NAME, "td")[3]
    ActionChains(page).move_to_element(cell).perform()
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    page.save_screenshot(str(ARTEFACTS / "page.png"))
    page.set_window_size(420, 1400)
    page.save_screenshot(str(ARTEFACTS / "page-narrow.png"))
    page.set_window_size(1280, 1700)
    assert page.find_element(By.ID, "chart").find_elements(By.TAG_NAME, "path")
