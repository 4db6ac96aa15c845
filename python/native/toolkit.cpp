// BASIC programs and layout guessing as the package offers them: the program reader, lister
// and layout finder of basic/, and the guesser of guess/, bound thinly so that what those
// floors learn reaches the package unchanged.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common.hpp"
#include "msbin/basic/listing.hpp"
#include "msbin/basic/program_layout.hpp"
#include "msbin/code_page.hpp"
#include "msbin/guess.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_file.hpp"

namespace msbin::python {

namespace {

std::span<const unsigned char> bytes_of(const byte_view& view) {
  return {view.data(), view.size()};
}

// The program's lines as basic::read_program gives them; its errors as ValueError, with the
// place ("offset 12 (line 20): ...").
std::vector<basic::program_line> program_lines(const byte_view& program) {
  std::vector<basic::program_line> lines;
  try {
    lines = basic::read_program(bytes_of(program));
  } catch (const basic::program_error& e) {
    fail(e.what());
  }
  // As the command: bytes that list but are laid out as no saved program is are refused.
  if (basic::form_of(bytes_of(program)) != basic::program_form::text) {
    if (const std::optional<std::string> fault = basic::saved_program_fault(bytes_of(program))) {
      fail(*fault);
    }
  }
  return lines;
}

std::string decoded(const code_page& text, std::string_view bytes) {
  std::string out;
  try {
    text.decode(bytes, out);
  } catch (const encoding_error& e) {
    fail(e.what());
  }
  return out;
}

// The listing mbf list writes: plain text as it is, a tokenised or protected program as LIST
// shows it, each line then LF, decoded from the code page; with crlf, the bytes SAVE "X",A
// writes (CR LF, a final 0x1A), not decoded. A damaged program is a ValueError worded as the
// command's, with an attribute listing of its whole lines when there are any.
py::object list_program(py::object data, const std::string& encoding, bool crlf) {
  const byte_view program(data, false);
  const code_page text = code_page_or_fail(encoding);
  const std::string_view raw(reinterpret_cast<const char*>(program.data()), program.size());
  if (basic::form_of(bytes_of(program)) == basic::program_form::text) {
    if (crlf) return py::bytes(raw.data(), raw.size());
    return py::str(decoded(text, raw));
  }
  const basic::program_reading reading = basic::read_whole_lines(bytes_of(program));
  if (reading.error && reading.lines.empty()) fail(basic::damage_text(reading));
  // As the command: bytes that list but are laid out as no saved program is are refused.
  if (!reading.error) {
    if (const std::optional<std::string> fault = basic::saved_program_fault(bytes_of(program))) {
      fail(*fault);
    }
  }
  py::object listed;
  if (crlf) {
    listed = py::bytes(basic::saved_text(reading.lines));
  } else {
    std::string listing;
    for (const basic::program_line& line : reading.lines) {
      try {
        text.decode(basic::listed_line(line), listing);
      } catch (const encoding_error& e) {
        fail("line " + std::to_string(line.number.value_or(0)) + ": " + e.what());
      }
      listing += '\n';
    }
    listed = py::str(listing);
  }
  if (!reading.error) return listed;
  py::object error = py::handle(PyExc_ValueError)(basic::damage_text(reading));
  error.attr("listing") = listed;
  PyErr_SetObject(PyExc_ValueError, error.ptr());
  throw py::error_already_set();
}

// (views, notes): each view (file, record_length or None, layout, lines, notes, ieee_layout
// or None, records, names), each name (place, file), text decoded from the code page.
// include(name) gives an $INCLUDE file's text, or None.
py::tuple find_layouts(py::object data, const std::string& encoding, py::object include) {
  const byte_view program(data, false);
  const code_page text = code_page_or_fail(encoding);
  const std::vector<basic::program_line> lines = program_lines(program);
  basic::include_reader reader;
  if (!include.is_none()) {
    reader = [include](const std::string& name) -> std::optional<std::string> {
      py::object found = include(py::bytes(name));
      if (found.is_none()) return std::nullopt;
      return found.cast<std::string>();
    };
  }
  const basic::program_layouts found = basic::find_layouts(lines, reader);
  py::list views;
  for (const basic::record_view& v : found.views) {
    py::list notes, numbers, records, names;
    for (const std::string& n : v.notes) notes.append(decoded(text, n));
    for (const int line : v.lines) numbers.append(line);
    for (const std::string& r : v.records) records.append(decoded(text, r));
    for (const basic::record_view::name& n : v.names) {
      names.append(py::make_tuple(decoded(text, n.place), decoded(text, n.file)));
    }
    views.append(py::make_tuple(
        decoded(text, v.file),
        v.record_length ? py::object(py::int_(*v.record_length)) : py::object(py::none()), v.layout,
        numbers, notes, v.ieee_layout.empty() ? py::object(py::none()) : py::str(v.ieee_layout),
        records, names));
  }
  py::list notes;
  for (const std::string& n : found.notes) notes.append(decoded(text, n));
  return py::make_tuple(views, notes);
}

// (candidates, confidence, note), each candidate (record_size, header, records, trailing,
// layout, confidence, score, reason, fields), each field (name, type, offset, size, evident,
// evidence) as guess_json words it.
py::tuple guess_layout(py::object data, std::size_t skip, std::size_t top) {
  const byte_view bytes(data, false);
  guess::guess_result result;
  {
    py::gil_scoped_release unlocked;
    result = guess::guess_layout(bytes_of(bytes), {skip, top});
  }
  py::list candidates;
  for (const guess::candidate& c : result.candidates) {
    py::list fields;
    for (const guess::field_evidence& f : c.fields) {
      fields.append(py::make_tuple(f.name, f.type, f.offset, f.size, f.evident, f.evidence));
    }
    candidates.append(py::make_tuple(c.record_size, c.header, c.records, c.trailing, c.layout,
                                     guess::confidence_name(c.level), c.score, c.reason, fields));
  }
  return py::make_tuple(candidates, guess::confidence_name(result.level), result.note);
}

// (fits, records, trailing, size_reason, fields, summary), each field (name, fits, reason).
py::tuple check_layout(py::object data, std::string_view layout_text, std::size_t skip) {
  const byte_view bytes(data, false);
  layout parsed;
  try {
    parsed = parse_layout(layout_text);
  } catch (const layout_error& e) {
    fail(layout_error_text(layout_text, e));
  }
  const guess::layout_fit fit = guess::check_layout(bytes_of(bytes), parsed, skip);
  py::list fields;
  for (const guess::field_fit& f : fit.fields)
    fields.append(py::make_tuple(f.name, f.fits, f.reason));
  return py::make_tuple(fit.fits, fit.records, fit.trailing, fit.size_reason, fields, fit.summary);
}

}  // namespace

void bind_toolkit(py::module_& m) {
  m.def("list_program", &list_program);
  m.def("find_layouts", &find_layouts);
  m.def("guess_layout", &guess_layout);
  m.def("check_layout", &check_layout);
}

}  // namespace msbin::python
