"""A whole folder migrated in the page, against mbf migrate: the zip's entries are the files mbf
migrate writes, byte for byte, with the options the page offers; the summary is the command's;
a migration can be cancelled; a failure is the command's message. And the trim of right-aligned
text in the page's dump, as mbf dump --trim gives it."""

import io
import zipfile

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import run_mbf
from test_page import (FIXTURES, STOCK_LAYOUT, clear_downloads, dump_in_page, in_page, layout_value,
                       mbf_load, stock_records, wait_for_download, wait_text)


def rset_stock(tmp_path, count):
    """Records of RANDFILE.BAS's view whose remark, an sNr field, is padded on the left as RSET
    pads it, so that a dump with trim differs from one without."""
    rows = [f"{i},ITEM {i},{i * 1.25},{i * 1000.125},note {i}" for i in range(1, count + 1)]
    status, records, error = mbf_load("\n".join(rows).encode() + b"\n", STOCK_LAYOUT,
                                      {"header": False}, tmp_path)
    assert status == 0, error
    # mbf load --trim pads sNr fields on the left, as RSET does.
    out = tmp_path / "rset.dat"
    status, _, error = run_mbf("load", "--layout", STOCK_LAYOUT, "--no-header", "--trim", "-o",
                               str(out), stdin="\n".join(rows).encode() + b"\n")
    assert status == 0, error
    rset = out.read_bytes()
    assert rset != records
    return rset


def grades_folder(tmp_path, extra=()):
    """A program, the data file it opens (under another case), a file no program claims and a
    note in plain text, in a folder with a subfolder."""
    folder = tmp_path / "GRADES"
    (folder / "OLD").mkdir(parents=True)
    (folder / "RANDFILE.BAS").write_bytes((FIXTURES / "RANDFILE.BAS").read_bytes())
    (folder / "stock.dat").write_bytes(rset_stock(tmp_path, 40))
    (folder / "OLD" / "NOTES.DAT").write_bytes(stock_records(tmp_path, 60, seed=2))
    (folder / "README.TXT").write_bytes(b"Grade book\r\nRun RANDFILE.\r\n")
    for name, data in extra:
        (folder / name).write_bytes(data)
    return folder


def mbf_migrate(folder, out, args):
    """mbf migrate's outputs, {path: bytes}, and its line on standard error."""
    status, _, error = run_mbf("migrate", *args, str(folder), "-o", str(out))
    assert status == 0, error
    files = {p.relative_to(out).as_posix(): p.read_bytes() for p in out.rglob("*") if p.is_file()}
    return files, error


def choose_folder(page, folder):
    page.find_element(By.ID, "folder").send_keys(str(folder))
    WebDriverWait(page, 20).until(lambda d: layout_value(d) == STOCK_LAYOUT)
    WebDriverWait(page, 20).until(lambda d: d.find_element(By.ID, "migrate").is_displayed())


def set_options(page, options):
    Select(page.find_element(By.ID, "format")).select_by_value(options.get("format", "csv"))
    for box, wanted in (("header", options.get("header", True)), ("trim", options.get("trim", False))):
        if page.find_element(By.ID, box).is_selected() != wanted:
            page.find_element(By.ID, box).click()
    if "encoding" in options:
        field = page.find_element(By.ID, "encoding")
        field.clear()
        field.send_keys(options["encoding"])


def entries(data):
    """A zip's entries, {name: bytes}, each read back against its CRC-32."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert z.testzip() is None
        return {i.filename: z.read(i) for i in z.infolist()}


@pytest.mark.parametrize("options, args", [
    ({}, []),
    ({"format": "tsv", "header": False, "trim": True}, ["--format", "tsv", "--no-header", "--trim"]),
    ({"format": "jsonl", "encoding": "CP850"}, ["--format", "jsonl", "--encoding", "CP850"]),
], ids=["csv", "tsv-no-header-trim", "jsonl-cp850"])
def test_migrated_folder_zip_holds_what_mbf_migrate_writes(page, tmp_path, downloads, options, args):
    clear_downloads(downloads)
    folder = grades_folder(tmp_path)
    expected, said = mbf_migrate(folder, tmp_path / "out", args)
    choose_folder(page, folder)
    set_options(page, options)
    page.find_element(By.ID, "migrate").click()
    got = entries(wait_for_download(downloads, "GRADES.zip"))
    assert sorted(got) == sorted(expected)
    assert got == expected
    # The summary is the command's, before its "report in OUT/REPORT.md".
    summary = said.split(": ", 2)[2].split("; report in")[0]
    assert "1 matched to programs, 1 guessed" in summary
    message = wait_text(page, "migrate-message", lambda t: t != "")
    assert message.startswith("GRADES.zip: " + summary + "; " + f"{len(expected)} files"), message


def test_the_same_folder_gives_the_same_zip(page, tmp_path, downloads):
    """No date or order of the moment gets in: a second migration writes the same bytes, each
    entry stored as it is."""
    clear_downloads(downloads)
    choose_folder(page, grades_folder(tmp_path))
    page.find_element(By.ID, "migrate").click()
    first = wait_for_download(downloads, "GRADES.zip")
    clear_downloads(downloads)
    page.find_element(By.ID, "migrate").click()
    assert wait_for_download(downloads, "GRADES.zip") == first
    with zipfile.ZipFile(io.BytesIO(first)) as z:
        assert {i.compress_type for i in z.infolist()} == {zipfile.ZIP_STORED}
        names = [i.filename for i in z.infolist()]
    # By path, the reports last: the zip's order is the order mbf migrate writes in.
    assert names[-2:] == ["report.json", "REPORT.md"]
    assert names[:-2] == sorted(names[:-2])


def test_a_migration_shows_progress_and_can_be_cancelled(page, tmp_path, downloads):
    clear_downloads(downloads)
    big = stock_records(tmp_path, 1000, seed=7) * 400  # 7.2 MiB, guessed and dumped
    folder = grades_folder(tmp_path, [("BIG.DAT", big)])
    choose_folder(page, folder)
    # Started and cancelled in one step of the page, so that it cannot end in between.
    shown = page.execute_script("""
      document.getElementById('migrate').click();
      const shown = [!document.getElementById('migrate-progress').hidden,
                     document.getElementById('migrate').disabled];
      document.getElementById('migrate-cancel').click();
      return shown;""")
    assert shown == [True, True]
    assert page.find_element(By.ID, "migrate-message").text == "Cancelled."
    assert not page.find_element(By.ID, "migrate-progress").is_displayed()
    assert page.find_element(By.ID, "migrate").is_enabled()

    # Run again to the end: the bar moves, and the zip is mbf migrate's.
    page.execute_script("""
      window.seenProgress = [];
      new MutationObserver(() => window.seenProgress.push(document.getElementById('migrate-bar').value))
        .observe(document.getElementById('migrate-status'), {childList: true, characterData: true, subtree: true});
    """)
    page.find_element(By.ID, "migrate").click()
    got = entries(wait_for_download(downloads, "GRADES.zip"))
    assert not (downloads / "GRADES (1).zip").exists()
    assert got == mbf_migrate(folder, tmp_path / "out", [])[0]
    # migrate_folder tells of each file as it is done, the big one in one step.
    seen = page.execute_script("return window.seenProgress")
    assert len(seen) >= 2 and max(seen) > 0.99, seen


def test_a_failure_is_the_command_message(page, tmp_path, downloads):
    clear_downloads(downloads)
    folder = grades_folder(tmp_path)
    status, _, said = run_mbf("migrate", "--encoding", "KLINGON", str(folder), "-o", str(tmp_path / "out"))
    assert status == 1
    choose_folder(page, folder)
    set_options(page, {"encoding": "KLINGON"})
    page.find_element(By.ID, "migrate").click()
    message = wait_text(page, "migrate-message", lambda t: t != "")
    assert message == said.rstrip("\n").replace("(see iconv --list)", "(choose one from the Code page list)")
    assert page.find_element(By.ID, "migrate-message").get_attribute("class") == "message bad"
    assert list(downloads.iterdir()) == []


def test_trim_in_the_scripting_dump_and_the_download(page, tmp_path, downloads):
    """sNr fields lose RSET's leading spaces with trim, as with mbf dump --trim, and keep them
    without it."""
    clear_downloads(downloads)
    data = rset_stock(tmp_path, 30)
    dumps = {}
    for trim in (False, True):
        status, expected, error = run_mbf("dump", "--layout", STOCK_LAYOUT, *(["--trim"] if trim else []),
                                          stdin=data)
        assert status == 0, error
        got = dump_in_page(page, data, STOCK_LAYOUT, {"trim": trim})
        assert got.get("value", got).encode() == expected
        dumps[trim] = expected
    assert b",note 1\n" in dumps[True] and b",note 1\n" not in dumps[False]

    path = tmp_path / "STOCK.DAT"
    path.write_bytes(data)
    page.find_element(By.ID, "file").send_keys(str(path))
    page.find_element(By.ID, "layout").clear()
    page.find_element(By.ID, "layout").send_keys(STOCK_LAYOUT)
    WebDriverWait(page, 20).until(lambda d: d.find_element(By.ID, "download").is_enabled())
    page.find_element(By.ID, "trim").click()
    page.find_element(By.ID, "download").click()
    assert wait_for_download(downloads, "STOCK.csv") == run_mbf("dump", "--trim", "--layout", STOCK_LAYOUT, str(path))[1]


def test_scripting_migrate_equals_mbf_migrate(page, tmp_path):
    """window.msbin.migrate takes the files in memory and gives the zip, the summary and its
    words; a bad option throws the command's message."""
    folder = grades_folder(tmp_path)
    expected, said = mbf_migrate(folder, tmp_path / "out", ["--format", "tsv", "--trim"])
    files = sorted(p for p in folder.rglob("*") if p.is_file())
    got = in_page(page, """
      const paths = arguments[0];
      const files = paths.map((path, i) => ({path, bytes: arguments[i + 1]}));
      const done = window.msbin.migrate(files, {format: "tsv", trim: true});
      return {zip: Array.from(done.zip), words: done.words, summary: done.summary, outputs: done.outputs};
    """, [p.relative_to(folder).as_posix() for p in files], *[p.read_bytes() for p in files])
    assert "error" not in got, got
    value = got["value"]
    assert entries(bytes(value["zip"])) == expected
    reports = ["report.json", "REPORT.md"]
    assert value["outputs"] == sorted(set(expected) - set(reports)) + reports
    assert value["words"] == said.split(": ", 2)[2].split("; report in")[0]
    assert value["summary"]["matched"] == 1 and value["summary"]["text_files"] == 1

    status, _, said = run_mbf("migrate", "--encoding", "KLINGON", str(folder), "-o", str(tmp_path / "x"))
    bad = in_page(page, "return window.msbin.migrate([], {encoding: 'KLINGON'});")
    assert status == 1 and bad.get("isError") is True
    assert bad["error"] == said.rstrip("\n")


def test_scripting_migrate_refuses_paths_that_leave_the_folder(page, tmp_path):
    """A path that would leave the folder on unzip, or one given twice, is refused with a clear
    message and no zip; paths that differ in case only are two files, with outputs apart."""
    for paths, message in [
        (["../up/A.DAT"], 'mbf: folder: ../up/A.DAT: a part ".."; paths stay in the folder'),
        (["/abs/A.DAT"], "mbf: folder: /abs/A.DAT: an absolute path; paths are relative to the folder"),
        (["x//A.DAT"], "mbf: folder: x//A.DAT: an empty part between slashes"),
        (["A.DAT", "A.DAT"], "mbf: folder: A.DAT: the same path given twice"),
    ]:
        got = in_page(page, """
          const files = arguments[0].map((path) => ({path, bytes: new Uint8Array([1, 2, 3])}));
          return window.msbin.migrate(files, {});
        """, paths)
        assert got.get("isError") is True, (paths, got)
        assert got["error"] == message


def test_outputs_that_would_meet_get_apart_names_as_with_mbf_migrate(page, tmp_path):
    """stock.dat's table and the table of STOCK.DAT meet where case is ignored (on unzip into
    Windows' folders): every entry has a name of its own, the command's."""
    records = rset_stock(tmp_path, 40)
    folder = grades_folder(tmp_path, [("STOCK.DAT", records)])
    expected, _ = mbf_migrate(folder, tmp_path / "out", [])
    assert expected["stock.dat~2.csv"] == expected["STOCK.DAT.csv"]
    files = sorted(p for p in folder.rglob("*") if p.is_file())
    got = in_page(page, """
      const paths = arguments[0];
      const files = paths.map((path, i) => ({path, bytes: arguments[i + 1]}));
      const done = window.msbin.migrate(files, {});
      return {zip: Array.from(done.zip), outputs: done.outputs};
    """, [p.relative_to(folder).as_posix() for p in files], *[p.read_bytes() for p in files])
    assert "error" not in got, got
    with zipfile.ZipFile(io.BytesIO(bytes(got["value"]["zip"]))) as z:
        names = [i.filename for i in z.infolist()]
    assert len(names) == len({n.lower() for n in names})
    assert entries(bytes(got["value"]["zip"])) == expected
