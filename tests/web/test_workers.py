"""Whole files on several workers: the page cuts a file into parts (runs of records for a dump,
safely cut runs of lines for a load), converts each in a worker of its own and puts the results
together in order. What it writes and says must be what mbf writes and says, and what one
worker gives."""

import random
import re
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import run_mbf
from test_page import (EVERY_TYPE, choose_file, clear_downloads, random_records, set_layout,
                       wait_for_download, wait_for_table, wait_text)

# Parts of 16 KiB: files of a few hundred KiB make dozens of them.
PART_BYTES = 16 << 10


def use_workers(page, workers, part_bytes=PART_BYTES):
    page.execute_script("window.msbin.workers = arguments[0]; window.msbin.partBytes = arguments[1];",
                        workers, part_bytes)


def last_run(page):
    return page.execute_script("return window.msbin.lastRun")


def set_field(page, element_id, value):
    field = page.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(str(value))


def set_box(page, element_id, checked):
    box = page.find_element(By.ID, element_id)
    if box.is_selected() != checked:
        box.click()


def said_without_time(text):
    return re.sub(r" in [0-9.]+ s", "", text)


def dump_in_workers(page, downloads, path, layout, workers, fmt, header, skip, trailing):
    """Downloads path as rows on workers; returns the bytes and the download's message."""
    clear_downloads(downloads)
    use_workers(page, workers)
    Select(page.find_element(By.ID, "format")).select_by_value(fmt)
    set_box(page, "header", header)
    page.find_element(By.ID, "download").click()
    got = wait_for_download(downloads, path.stem + "." + fmt)
    said = wait_text(page, "download-message", lambda t: " in " in t)
    return got, said


@pytest.mark.parametrize("fmt, header, skip, trailing", [
    ("csv", True, 0, False),
    ("tsv", True, 7, True),
    ("jsonl", True, 0, True),
    ("csv", False, 106, False),  # a header of two whole records: GET numbers count it
], ids=["csv", "tsv-skip-trailing", "jsonl-trailing", "csv-no-header-header-records"])
def test_dump_on_workers_equals_mbf_and_one_worker(page, tmp_path, downloads, fmt, header, skip,
                                                    trailing):
    """Random records have MBF zeros with stray bits in many parts: the notice counts them over
    all the parts and names the first record of the earliest."""
    data = bytes(range(skip)) + random_records(3001, seed=skip + len(fmt)) + b"\x01\x02" * trailing
    path = tmp_path / "ledger.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, EVERY_TYPE)
    set_field(page, "skip", skip)
    set_box(page, "ignore-trailing", trailing)
    wait_for_table(page, 200)
    args = ["--format", fmt] + ([] if header else ["--no-header"]) + (["--skip", str(skip)] if skip else [])
    status, expected, error = run_mbf("dump", "--layout", EVERY_TYPE, *args,
                                      *(["--ignore-trailing"] if trailing else []), str(path))
    assert status == 0, error
    notices = [line.replace(str(path), path.name) for line in error.splitlines()]
    assert len(notices) == 2 and "the first in record" in notices[0], notices

    got, said = dump_in_workers(page, downloads, path, EVERY_TYPE, 4, fmt, header, skip, trailing)
    assert got == expected
    run = last_run(page)
    assert run["workers"] == 4 and run["parts"] > 8, run
    assert said.endswith(" ".join(notices)), said
    one, one_said = dump_in_workers(page, downloads, path, EVERY_TYPE, 1, fmt, header, skip, trailing)
    assert last_run(page)["parts"] == 1
    assert one == expected and said_without_time(one_said) == said_without_time(said)


def test_basic_numbers_on_workers_equal_mbf(page, tmp_path, downloads):
    """Numbers as BASIC prints them, over many parts: the rows are mbf dump --numbers basic's,
    and the notice counts the numbers that do not read back over all the parts, the first the
    earliest part's, in the page's words."""
    data = random_records(3001, seed=11)
    path = tmp_path / "basic.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, EVERY_TYPE)
    wait_for_table(page, 200)
    status, expected, error = run_mbf("dump", "--layout", EVERY_TYPE, "--numbers", "basic",
                                      str(path))
    assert status == 0, error
    notices = [line.replace(str(path), path.name) for line in error.splitlines()]
    assert any("--numbers shortest keeps every value" in n for n in notices), notices
    worded = " ".join(notices).replace(
        "--numbers shortest", "clearing the box \u201cNumbers as BASIC prints them\u201d")
    set_box(page, "basic-numbers", True)
    try:
        got, said = dump_in_workers(page, downloads, path, EVERY_TYPE, 4, "csv", True, 0, False)
    finally:
        set_box(page, "basic-numbers", False)
    assert got == expected
    assert last_run(page)["parts"] > 8
    assert said.endswith(worded), said


def csv_rows(count, start=0):
    return "".join(f"{i},w{i % 97},{i * 0.25}\n" for i in range(start, start + count))


def quoted_late(rows_before):
    """Plain rows over many parts, then cells in quotes with line breaks (CR LF and LF) around
    where the text would cut, then plain rows again: from the first quote on, the text cuts
    nowhere safely."""
    rows = [csv_rows(rows_before)]
    for i in range(60):
        rows.append(f'{i},"line\r\nbreak {i}",1.5\n' if i % 2 else f'{i},"a\nb, ""c""",2\n')
        rows.append(csv_rows(400, start=i))
    return "a,name,b\n" + "".join(rows)


LOAD_LAYOUT = "a:i4,name:s16,b:mbf4"


def tsv_of_random_records(count):
    _, text, _ = run_mbf("dump", "--layout", EVERY_TYPE, "--format", "tsv",
                         stdin=random_records(count, seed=5))
    return text


def jsonl_of_random_records(count):
    _, text, _ = run_mbf("dump", "--layout", EVERY_TYPE, "--format", "jsonl",
                         stdin=random_records(count, seed=6))
    return text


@pytest.mark.parametrize("name, fmt, header, layout, make", [
    ("quoted.csv", "csv", True, LOAD_LAYOUT, lambda: quoted_late(9000).encode()),
    ("plain.csv", "csv", False, LOAD_LAYOUT, lambda: csv_rows(20000).encode()),
    ("crlf.csv", "csv", True, LOAD_LAYOUT,
     lambda: ("a,name,b\r\n" + csv_rows(20000).replace("\n", "\r\n")).encode()),
    ("bom.tsv", "tsv", True, EVERY_TYPE, lambda: b"\xef\xbb\xbf" + tsv_of_random_records(3000)),
    ("random.jsonl", "jsonl", True, EVERY_TYPE, lambda: jsonl_of_random_records(3000)),
], ids=["csv-quoted-line-breaks-late", "csv-no-header", "csv-crlf", "tsv-bom", "jsonl"])
def test_load_on_workers_equals_mbf_and_one_worker(page, tmp_path, downloads, name, fmt, header,
                                                    layout, make):
    text = make()
    path = tmp_path / name
    path.write_bytes(text)
    status, expected, error = run_mbf("load", "--layout", layout, "--format", fmt,
                                      *([] if header else ["--no-header"]), "-o",
                                      str(tmp_path / "mbf.dat"), str(path))
    assert status == 0, error
    expected = (tmp_path / "mbf.dat").read_bytes()
    set_layout(page, layout)
    choose_file(page, "text-file", path)
    Select(page.find_element(By.ID, "text-format")).select_by_value(fmt)
    set_box(page, "text-header", header)
    results = []
    for workers in (4, 1):
        clear_downloads(downloads)
        use_workers(page, workers)
        page.find_element(By.ID, "make-records").click()
        results.append(wait_for_download(downloads, path.stem + ".dat"))
        results.append(last_run(page))
    assert results[0] == expected and results[2] == expected
    assert results[1]["workers"] > 1 and results[1]["parts"] > 4, results[1]
    assert results[3]["parts"] == 1


def test_load_on_workers_writes_header_records_once(page, tmp_path, downloads):
    clear_downloads(downloads)
    text = csv_rows(20000).encode()
    path = tmp_path / "book.csv"
    path.write_bytes(text)
    set_layout(page, LOAD_LAYOUT)
    set_field(page, "skip", 40)
    Select(page.find_element(By.ID, "header-source")).select_by_value("text")
    page.find_element(By.ID, "header-text").send_keys("BOOK 2")
    choose_file(page, "text-file", path)
    set_box(page, "text-header", False)
    use_workers(page, 4)
    page.find_element(By.ID, "make-records").click()
    got = wait_for_download(downloads, "book.dat")
    assert last_run(page)["parts"] > 4
    _, records, error = run_mbf("load", "--layout", LOAD_LAYOUT, "--no-header", "-o",
                                str(tmp_path / "mbf.dat"), str(path))
    assert got == b"BOOK 2".ljust(40) + (tmp_path / "mbf.dat").read_bytes(), error


def bad_late(rows, bad_lines, cell):
    lines = ["a,name,b"] + csv_rows(rows).splitlines()
    for line in bad_lines:
        lines[line - 1] = cell
    return ("\n".join(lines) + "\n").encode("latin-1")


@pytest.mark.parametrize("text", [
    bad_late(20000, [15000], "99999999999,x,1"),
    bad_late(20000, [9000, 15000], "1,x,not a number"),  # the earlier of two parts' errors
    bad_late(20000, [17000], "1,caf\xe9,1"),  # not UTF-8: the hint to read CP437
    bad_late(20000, [20001], "1,2"),  # the last line
], ids=["range-late", "first-of-two", "not-utf8-late", "short-last-row"])
def test_errors_from_a_later_part_name_the_whole_texts_line(page, tmp_path, text):
    path = tmp_path / "late.csv"
    path.write_bytes(text)
    _, _, expected = run_mbf("load", "--layout", LOAD_LAYOUT, "-o", str(tmp_path / "x.dat"), str(path))
    assert expected.startswith("mbf: ") and "line" in expected, expected
    set_layout(page, LOAD_LAYOUT)
    choose_file(page, "text-file", path)
    said = []
    for workers in (4, 1):
        use_workers(page, workers)
        page.find_element(By.ID, "make-records").click()
        WebDriverWait(page, 30).until(
            lambda d: "bad" in d.find_element(By.ID, "load-message").get_attribute("class"))
        said.append(page.find_element(By.ID, "load-message").text)
        if workers > 1:
            assert last_run(page)["workers"] > 1
        page.execute_script("document.getElementById('load-message').className = 'message'")
    assert said[0] == said[1] == expected.rstrip("\n").replace(str(path), path.name)


def test_a_dump_failure_in_a_later_part_names_the_first_bad_record(page, tmp_path, downloads):
    """Two bad records in later parts: the earlier one is told, numbered in the whole file."""
    clear_downloads(downloads)
    records = [b"abcdefgh"] * 5000
    records[3000] = b"abc\xe9defg"
    records[4000] = b"\xff" * 8
    path = tmp_path / "names.dat"
    path.write_bytes(b"".join(records))
    choose_file(page, "file", path)
    set_layout(page, "t:s8")
    set_field(page, "encoding", "ASCII")
    wait_for_table(page, 200)
    _, _, expected = run_mbf("dump", "--layout", "t:s8", "--encoding", "ASCII", str(path))
    assert "record 3001" in expected
    said = []
    for workers in (4, 1):
        use_workers(page, workers)
        page.find_element(By.ID, "download").click()
        WebDriverWait(page, 30).until(
            lambda d: "bad" in d.find_element(By.ID, "download-message").get_attribute("class"))
        said.append(page.find_element(By.ID, "download-message").text)
        assert last_run(page)["parts"] == (1 if workers == 1 else 3)
        page.execute_script("document.getElementById('download-message').className = 'message'")
    assert said[0] == said[1] == expected.rstrip("\n").replace(str(path), path.name)
    assert not (downloads / "names.csv").exists()


def test_cancel_stops_every_worker(page, tmp_path, downloads):
    clear_downloads(downloads)
    layout = "date:mbf4,open:mbf4,high:mbf4,low:mbf4,close:mbf4,volume:mbf8"
    rng = random.Random(14)
    data = bytes(rng.getrandbits(8) for _ in range(28 * 4096)) * 60  # 6.6 MiB
    path = tmp_path / "many.dat"
    path.write_bytes(data)
    choose_file(page, "file", path)
    set_layout(page, layout)
    wait_for_table(page, 200)
    use_workers(page, 4, 64 << 10)
    # Pressed and cancelled in one step of the page: the run cannot end in between.
    page.execute_script("""
      document.getElementById('download').click();
      document.getElementById('download-cancel').click();""")
    assert wait_text(page, "download-message", lambda t: t != "") == "Cancelled."
    time.sleep(1.5)
    assert not (downloads / "many.csv").exists()
    assert page.find_element(By.ID, "download").get_attribute("disabled") is None
    # Nothing of the run cancelled is left to finish: the next one is whole and alone.
    page.find_element(By.ID, "download").click()
    got = wait_for_download(downloads, "many.csv")
    assert got == run_mbf("dump", "--layout", layout, str(path))[1]
    assert last_run(page)["parts"] > 50


def test_the_default_is_a_worker_for_each_processor_up_to_eight(page, tmp_path, downloads):
    """With msbin.workers unset, a file of many parts runs on as many workers as the browser
    reports processors, eight at most, and writes what mbf writes."""
    path = tmp_path / "ledger.dat"
    path.write_bytes(random_records(3001, seed=11))
    choose_file(page, "file", path)
    set_layout(page, EVERY_TYPE)
    wait_for_table(page, 200)
    status, expected, error = run_mbf("dump", "--layout", EVERY_TYPE, str(path))
    assert status == 0, error
    page.execute_script("window.msbin.workers = null; window.msbin.partBytes = arguments[0];",
                        PART_BYTES)
    clear_downloads(downloads)
    page.find_element(By.ID, "download").click()
    assert wait_for_download(downloads, "ledger.csv") == expected
    run = last_run(page)
    processors = page.execute_script("return navigator.hardwareConcurrency")
    assert run["hardwareConcurrency"] == processors
    assert run["workers"] == max(1, min(8, processors)) and run["parts"] > 8, run
