"""The cases every front end agrees on (tests/sessions/cases.json) through the package: read()
and write() give the command's records byte for byte and its messages word for word, the
LossWarnings' text included. A dump is read() with each value written as mbf writes it, a
load is write() of the rows' values, a recode is read() of one layout and write() of the other.
"""

import io
import json
import warnings

import numpy as np
import pytest

import msbin
from conftest import ROOT

CASES = json.loads((ROOT / "tests/sessions/cases.json").read_text())["cases"]

# The cases the package cannot give as the command does, and why.
NOT_EXPRESSED = {
    # read() has no choice that leaves out records of zero bytes only.
    "unwritten records skipped": "read() keeps every record, unwritten ones too",
}
# Recodes whose records read() and write() give, but whose notices are recode's own: write()
# says nothing of -0 (as mbf load does not), and read() words a stray zero as dump does.
RECODE_NOTICES = {
    "recode -0.0 single",
    "recode -0.0 double",
    "stray zero recode",
    "recode after a header",
}
PYTHON_CASES = [
    c for c in CASES if "python" in c["doors"] and c["name"] not in NOT_EXPRESSED
]


def fields(layout):
    """(name, type) of each field of a case's layout, which names every field."""
    return [tuple(f.split(":")) for f in layout.split(",")]


def records_option(options):
    """A case's records, [first, last or None], as read() takes them."""
    if "records" not in options:
        return None
    first, last = options["records"]
    return range(first, (last + 1) if last is not None else 1 << 62)


def sources(data):
    """The bytes of a case as read() takes them, each with the name its messages give: in
    memory, and as a stream named as the command names its standard input."""
    stream = io.BytesIO(data)
    stream.name = "standard input"
    return [(data, "data"), (stream, "standard input")]


def said(caught):
    return [str(w.message) for w in caught]


def cell(value, type_):
    """A value of read()'s array as mbf dump writes it."""
    if type_ == "mbf4":
        return msbin.format(msbin.ieee4_to_mbf4(np.array([value], dtype="<f4")))
    if type_ == "mbf8":
        return msbin.format(msbin.ieee8_to_mbf8(np.array([value], dtype="<f8")))
    if type_.startswith("h"):
        return bytes(value).hex().upper()
    if type_.startswith("s"):
        return str(value)
    return str(int(value))


def dump(case, source):
    """The rows of a dump case, from read() (read_frame() for the record numbers)."""
    o = case["options"]
    layout = case["layout"]
    keywords = dict(
        skip=o.get("skip", 0), records=records_option(o), strings="text", trim=o.get("trim", False)
    )
    if "encoding" in o:
        keywords["encoding"] = o["encoding"]
    names = fields(layout)
    lines = []
    if o.get("record_numbers"):
        frame = msbin.read_frame(source, layout, index="record", **keywords)
        lines.append(",".join(["record"] + [n for n, _ in names]))
        for number, row in zip(frame.index, frame.itertuples(index=False)):
            lines.append(",".join([str(number)] + [cell(v, t) for v, (_, t) in zip(row, names)]))
    else:
        array = msbin.read(source, layout, **keywords)
        lines.append(",".join(n for n, _ in names))
        for item in array:
            lines.append(",".join(cell(item[n], t) for n, t in names))
    return "\n".join(lines) + "\n"


def rows_of(case):
    """The rows of a load case's text as dicts of the values write() takes."""
    delimiter = "\t" if case["options"].get("format") == "tsv" else ","
    lines = case["input"].splitlines()
    names = lines[0].split(delimiter)
    types = dict(fields(case["layout"]))
    rows = []
    for line in lines[1:]:
        row = {}
        for name, text in zip(names, line.split(delimiter)):
            type_ = types[name]
            row[name] = (
                float(text) if type_.startswith(("mbf", "f"))
                else bytes.fromhex(text) if type_.startswith("h")
                else text if type_.startswith("s")
                else int(text)
            )
        rows.append(row)
    return rows


def recoded_layout(case):
    """The layout a recode writes: each converted field of the other kind, of the same size."""
    to_ieee = case["options"]["to"] == "ieee"
    swap = {"mbf4": "f4", "mbf8": "f8"} if to_ieee else {"f4": "mbf4", "f8": "mbf8"}
    return ",".join(f"{n}:{swap.get(t, t)}" for n, t in fields(case["layout"]))


def test_every_case_of_the_table_is_run_or_said_why_not():
    for name in list(NOT_EXPRESSED) + list(RECODE_NOTICES):
        assert any(c["name"] == name for c in CASES), name


@pytest.mark.parametrize("case", PYTHON_CASES, ids=[c["name"] for c in PYTHON_CASES])
def test_case_through_the_package(case):
    command = case["command"]
    if command == "load":
        out = io.BytesIO()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            trim = case["options"].get("trim", False)
            msbin.write(out, rows_of(case), case["layout"], trim=trim)
        assert out.getvalue().hex() == case["output"]
        assert said(caught) == case["messages"]
        return
    data = bytes.fromhex(case["input"])
    for source, name in sources(data):
        expected = [m.replace("mbf: standard input: ", f"mbf: {name}: ") for m in case["messages"]]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            if case["exit"] != 0:
                with pytest.raises(ValueError) as error:
                    dump(case, source)
                assert [str(error.value)] == expected
                continue
            if command == "dump":
                assert dump(case, source) == case["output"], name
            else:
                skip = case["options"].get("skip", 0)
                array = msbin.read(source, case["layout"], skip=skip)
                out = io.BytesIO()
                msbin.write(out, array, recoded_layout(case), header=data[:skip] or None)
                assert out.getvalue().hex() == case["output"], name
        if case["name"] not in RECODE_NOTICES:
            assert said(caught) == expected, name
