"""The trim of right-aligned text in the page's dump, as mbf dump --trim gives it."""

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import run_mbf
from test_page import STOCK_LAYOUT, clear_downloads, dump_in_page, mbf_load, wait_for_download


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
