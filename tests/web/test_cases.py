"""The cases every front end agrees on (tests/sessions/cases.json) through the page: its
scripting entry's dump and load, with the notices mbf prints, and for hN fields of every size
from 1 to 9 the table, the chart's choice of fields and the downloads."""

import json

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import ROOT
from test_page import clear_downloads, drop_file, in_page, set_layout, wait_for_download, wait_for_table

CASES = json.loads((ROOT / "tests/sessions/cases.json").read_text())["cases"]
PAGE_CASES = [c for c in CASES if "page" in c["doors"]]


def page_options(options):
    """A case's options as the page's binding takes them."""
    o = {}
    for key, name in (("format", "format"), ("skip", "skip"), ("encoding", "encoding"),
                      ("record_numbers", "recordNumbers"), ("skip_empty", "skipEmpty"),
                      ("trim", "trim"), ("numbers", "numbers")):
        if key in options:
            o[name] = options[key]
    if "records" in options:
        o["firstRecord"], o["lastRecord"] = options["records"]
    return o


# A binding of its own on the page's module code, for what the page's entry point does not
# offer (the notices); the page's own window.msbin is the same code.
RUN = """
  const b = window.casesBinding || (window.casesBinding = msbinBinding(createMsbinModule()));
  if (arguments[3] === "dump") {
    const r = b.dumpWithNotices(arguments[0], arguments[1], arguments[2]);
    return {rows: r.rows, notices: r.notices};
  }
  return b.load(arguments[0], arguments[1], arguments[2]);
"""


@pytest.mark.parametrize("case", PAGE_CASES, ids=[c["name"] for c in PAGE_CASES])
def test_case_through_the_page(page, case):
    dump = case["command"] == "dump"
    data = bytes.fromhex(case["input"]) if dump else case["input"].encode()
    got = in_page(page, RUN, data, case["layout"], page_options(case["options"]), case["command"])
    if case["exit"] != 0:
        assert got.get("isError") is True, got
        assert [got["error"]] == case["messages"]
        return
    assert "error" not in got, got
    if dump:
        assert got["value"]["rows"] == case["output"]
        assert got["value"]["notices"] == case["messages"]
    else:
        assert got["value"].hex() == case["output"]
        assert case["messages"] == []


def test_hex_fields_of_every_size_in_table_chart_and_downloads(page, downloads):
    case = next(c for c in CASES if c["name"] == "hN of sizes 1 to 9 dump")
    data = bytes.fromhex(case["input"])
    clear_downloads(downloads)
    drop_file(page, "drop", "hex.dat", data)
    set_layout(page, case["layout"])
    wait_for_table(page, 2)

    # The table's cells are dump's, each field read with its own size.
    expected = [line.split(",") for line in case["output"].split("\n")[1:-1]]
    rows = page.execute_script("""
      return Array.from(document.querySelectorAll('#records tbody tr'),
        (tr) => Array.from(tr.cells).slice(1).map((td) => td.textContent));""")
    assert rows == expected

    # Hex digits are not numbers: the layout says so with each size, and the chart offers none.
    fields = in_page(page, "return window.msbin.layout(arguments[0]);", case["layout"])["value"]
    assert [(f["type"], f["numeric"]) for f in fields["fields"]] == [(f"h{n}", False) for n in range(1, 10)]
    assert Select(page.find_element(By.ID, "chart-field")).options == []

    Select(page.find_element(By.ID, "format")).select_by_value("csv")
    page.find_element(By.ID, "download").click()
    assert wait_for_download(downloads, "hex.csv").decode() == case["output"]
