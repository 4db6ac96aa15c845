// BASIC record files as numpy structured arrays: the layout parser, the code pages and the
// record codec of records/, with the MBF fields through the array kernels.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "msbin/cells.hpp"
#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/detail/messages.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/record_error.hpp"
#include "msbin/record_file.hpp"
#include "msbin/sessions.hpp"

namespace msbin::python {

namespace {

// A value with no MBF form, which the package raises as ImpossibleValueError.
class impossible_value : public std::runtime_error {
 public:
  impossible_value(const std::string& message, std::uint64_t record)
      : std::runtime_error(message), record_(record) {}
  std::uint64_t record() const noexcept { return record_; }

 private:
  std::uint64_t record_;
};

// The layout, refused as the tool refuses it: one that does not parse, and one with no field to
// show. Messages lack the "mbf: " that the package adds.
msbin::layout layout_or_fail(std::string_view text) {
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(text);
  } catch (const msbin::layout_error& e) {
    fail(msbin::layout_error_text(text, e));
  }
  if (layout.visible.empty()) {
    fail("layout: every field is hidden (xN), so there is nothing to show");
  }
  return layout;
}

// The same record with only its string fields shown: the record codec turns those into text.
msbin::layout strings_only(const msbin::layout& layout) {
  msbin::layout strings = layout;
  strings.visible.clear();
  for (std::size_t i = 0; i < strings.fields.size(); ++i) {
    msbin::field& f = strings.fields[i];
    if (f.type == msbin::field_type::str) {
      strings.visible.push_back(i);
    } else {
      f.type = msbin::field_type::skip;
    }
  }
  return strings;
}

// One visible field as numpy holds it: offset and size in the array's items.
struct column {
  const msbin::field* field;
  std::size_t offset;
  std::size_t size;
};

const char* numpy_format(const msbin::field& f) {
  switch (f.type) {
    case msbin::field_type::mbf4:
    case msbin::field_type::f4:
      return "<f4";
    case msbin::field_type::mbf8:
    case msbin::field_type::f8:
      return "<f8";
    case msbin::field_type::i1:
      return "i1";
    case msbin::field_type::i2:
      return "<i2";
    case msbin::field_type::i4:
      return "<i4";
    case msbin::field_type::u1:
      return "u1";
    case msbin::field_type::u2:
      return "<u2";
    case msbin::field_type::u4:
      return "<u4";
    default:
      return nullptr;
  }
}

// What read and write share: the layout, its code page, and the numpy form of a record, with
// the fields packed in layout order. A string of N bytes is either its N bytes as they are
// (numpy's "SN", the default: pad bytes and NULs kept) or, with text_strings, N characters of
// text decoded from the code page (an N-byte field never holds more). With trim, the text of a
// right-aligned field (sNr) loses RSET's leading spaces on the way out and gets them back on
// the way in, as mbf dump --trim and mbf load --trim have it; with glyphs, the code page's
// control bytes are the pictures a PC's screen showed, as with mbf's --glyphs.
class record_format {
 public:
  record_format(std::string_view layout_text, const std::string& encoding, bool text_strings,
                bool trim, bool glyphs)
      : layout_(layout_or_fail(layout_text)),
        strings_layout_(text_strings ? strings_only(layout_) : msbin::layout{}),
        code_page_(code_page_or_fail(encoding, glyphs)),
        text_strings_(text_strings),
        trim_(trim) {
    std::size_t offset = 0;
    for (const std::size_t i : layout_.visible) {
      const msbin::field& f = layout_.fields[i];
      const std::size_t size =
          f.type == msbin::field_type::str && text_strings ? 4 * f.size : f.size;
      columns_.push_back({&f, offset, size});
      offset += size;
    }
    item_size_ = offset;
  }

  std::size_t record_size() const { return layout_.record_size; }

  // (names, formats, offsets, itemsize), the arguments of numpy.dtype for a record.
  py::tuple dtype_spec() const {
    py::list names, formats, offsets;
    for (const column& c : columns_) {
      names.append(c.field->name);
      const char* format = numpy_format(*c.field);
      // An hN field is its N bytes as they are, a string its bytes or its characters.
      const std::string n = std::to_string(c.field->size);
      formats.append(format                                    ? std::string(format)
                     : c.field->type == msbin::field_type::hex ? "V" + n
                     : text_strings_                           ? "<U" + n
                                                               : "S" + n);
      offsets.append(c.offset);
    }
    return py::make_tuple(names, formats, offsets, item_size_);
  }

  // (name, type, size) of every visible field, the type in the layout's spelling.
  py::list fields() const {
    py::list out;
    for (const column& c : columns_) {
      out.append(py::make_tuple(c.field->name, std::string(msbin::type_name(c.field->type)),
                                c.field->size));
    }
    return out;
  }

 protected:
  msbin::layout layout_;
  msbin::layout strings_layout_;
  msbin::code_page code_page_;
  std::vector<column> columns_;
  std::size_t item_size_ = 0;
  bool text_strings_;
  bool trim_;
};

// Copies count values of size bytes between a strided source and a strided destination.
void copy_strided(const unsigned char* src, std::size_t src_stride, unsigned char* dest,
                  std::size_t dest_stride, std::size_t size, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    std::memcpy(dest + i * dest_stride, src + i * src_stride, size);
}

// Records to numpy items: the MBF fields through the array kernels (exactly as mbf recode
// converts them), IEEE and integer fields as their bytes, string fields through the record
// codec (as mbf dump shows them).
class record_decoder : public record_format {
 public:
  using record_format::record_format;

  // Decodes count records at chunk into items index, index + 1, ... of out, a C-contiguous
  // array of dtype_spec(). first_record is the 1-based number of the first record in the file,
  // for messages. Returns, for each visible field, (values that lost bits, 1-based record of
  // the first, MBF zeros with stray bits, record of the first), the records 0 when none.
  py::list decode(py::object chunk, std::size_t count, std::uint64_t first_record, py::object out,
                  std::size_t index) {
    const byte_view records(chunk, false);
    const byte_view items(out, true);
    const std::size_t stride = layout_.record_size;
    if (records.size() < count * stride || items.size() < (index + count) * item_size_) {
      fail("decode: buffers too small");
    }
    unsigned char* base = items.data() + index * item_size_;
    py::list lossy;
    {
      py::gil_scoped_release unlocked;
      for (const column& c : columns_) {
        losses_.push_back(decode_numbers(c, records.data(), count, base));
      }
    }
    for (std::size_t k = 0; k < losses_.size(); ++k) {
      const msbin_array_result& r = losses_[k];
      const msbin_array_result& z = stray_[k];
      lossy.append(py::make_tuple(r.count, r.count > 0 ? first_record + r.first : 0, z.count,
                                  z.count > 0 ? first_record + z.first : 0));
    }
    losses_.clear();
    stray_.clear();
    if (!strings_layout_.visible.empty()) decode_strings(records.data(), count, first_record, base);
    return lossy;
  }

 private:
  // Returns the lossy count of an MBF field, {0, 0} for any other, and adds the count of its
  // zeros with stray bits (count_stray_zeros, as dump counts them) to stray_. BASIC's -0
  // becomes -0.0, which writes back as BASIC's -0 (the kernels give every MBF zero as 0.0);
  // another zero with stray bits becomes 0.0, which writes back as the plain zero.
  msbin_array_result decode_numbers(const column& c, const unsigned char* records,
                                    std::size_t count, unsigned char* items) {
    const std::size_t stride = layout_.record_size;
    const std::size_t size = c.field->size;
    const unsigned char* field = records + c.field->offset;
    unsigned char* item = items + c.offset;
    msbin_array_result stray{0, count};
    stray.count = msbin::count_stray_zeros(c.field->type, field, count, stride, stray.first);
    negative_zeros_.clear();
    if (c.field->type == msbin::field_type::mbf4 || c.field->type == msbin::field_type::mbf8) {
      const unsigned char* negative_zero =
          size == 4
              ? reinterpret_cast<const unsigned char*>(&msbin::detail::mbf4_format::negative_zero)
              : reinterpret_cast<const unsigned char*>(&msbin::detail::mbf8_format::negative_zero);
      for (std::size_t i = 0; i < count; ++i) {
        if (std::memcmp(field + i * stride, negative_zero, size) == 0) negative_zeros_.push_back(i);
      }
    }
    stray_.push_back(stray);
    switch (c.field->type) {
      case msbin::field_type::mbf4:
      case msbin::field_type::mbf8: {
        gathered_.resize(count * size);
        copy_strided(field, stride, gathered_.data(), size, size, count);
        msbin_array_result r;
        if (size == 4) {
          r = msbin_mbf4_to_ieee4(gathered_.data(), reinterpret_cast<float*>(gathered_.data()),
                                  count);
        } else {
          r = msbin_mbf8_to_ieee8(gathered_.data(), reinterpret_cast<double*>(gathered_.data()),
                                  count);
        }
        for (const std::size_t i : negative_zeros_) {
          // The IEEE -0.0 of either width: only the top bit set.
          gathered_[i * size + size - 1] = 0x80;
        }
        copy_strided(gathered_.data(), size, item, item_size_, size, count);
        return r;
      }
      case msbin::field_type::str:
        if (!text_strings_) copy_strided(field, stride, item, item_size_, size, count);
        return {0, 0};
      default:
        copy_strided(field, stride, item, item_size_, size, count);
        return {0, 0};
    }
  }

  // Stores UTF-8 text as numpy does: UCS-4, padded with NULs to the field's N characters.
  static void store_string(std::string_view utf8, const column& c, unsigned char* item) {
    const py::str value = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(utf8.data(), static_cast<py::ssize_t>(utf8.size()), "strict"));
    if (!value) throw py::error_already_set();
    auto* chars = reinterpret_cast<Py_UCS4*>(item + c.offset);
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(value.ptr()));
    if (PyUnicode_AsUCS4(value.ptr(), chars, static_cast<py::ssize_t>(c.field->size), 0) ==
        nullptr) {
      throw py::error_already_set();
    }
    std::fill(chars + length, chars + c.field->size, Py_UCS4{0});
  }

  // The cells of one row of string fields, as the record codec writes them.
  class string_cells final : public msbin::cell_writer {
   public:
    void begin_row() override { count_ = 0; }
    char* number_begin(std::size_t max) override {
      number_.resize(max);
      return number_.data();
    }
    void number_end(char*) override {}
    void text(std::string_view utf8) override {
      if (count_ == cells_.size()) cells_.emplace_back();
      cells_[count_++].assign(utf8);
    }
    void end_row() override {}
    std::string_view operator[](std::size_t i) const { return cells_[i]; }

   private:
    std::vector<std::string> cells_;
    std::size_t count_ = 0;
    std::string number_;
  };

  // The record codec turns the string fields of each record into UTF-8, as mbf dump shows them.
  void decode_strings(const unsigned char* records, std::size_t count, std::uint64_t first_record,
                      unsigned char* items) {
    msbin::record_codec codec(strings_layout_, code_page_, msbin::number_text{}, false, trim_);
    string_cells cells;
    for (std::size_t i = 0; i < count; ++i) {
      try {
        codec.dump(records + i * layout_.record_size, first_record + i, cells);
      } catch (const msbin::record_error& e) {
        fail(e.what());
      }
      std::size_t cell = 0;
      for (const column& c : columns_) {
        if (c.field->type == msbin::field_type::str)
          store_string(cells[cell++], c, items + i * item_size_);
      }
    }
  }

  std::vector<unsigned char> gathered_;
  std::vector<msbin_array_result> losses_;
  std::vector<msbin_array_result> stray_;
  std::vector<std::size_t> negative_zeros_;
};

// Columns to records: the MBF fields through the array kernels, IEEE and integer fields as
// their bytes, string fields through the record codec (as mbf load writes them); hidden
// fields are zero bytes.
class record_encoder : public record_format {
 public:
  record_encoder(std::string_view layout_text, const std::string& encoding, bool trim, bool glyphs)
      : record_format(layout_text, encoding, true, trim, glyphs) {}

  // Encodes rows start .. start + count - 1 of columns into records at out, a writable buffer
  // of count records. columns holds, for each visible field in order, a C-contiguous numpy
  // array of the field's dtype (the package casts and range-checks integers first), or for a
  // string field a list of str (encoded and padded with spaces, as mbf load writes text) or a
  // numpy array of bytes, dtype "SM" (written as they are, padded with NULs as numpy pads
  // them). first_record is the 1-based number of the first record written, for messages.
  // A value with no MBF form raises impossible_value.
  void encode(py::list columns, std::size_t start, std::size_t count, std::uint64_t first_record,
              py::object out) {
    if (columns.size() != columns_.size()) fail("encode: wrong number of columns");
    const byte_view records(out, true);
    const std::size_t stride = layout_.record_size;
    if (records.size() < count * stride) fail("encode: out too small");
    encode_strings(columns, start, count, first_record, records.data());
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      const column& c = columns_[k];
      if (c.field->type == msbin::field_type::str) {
        if (py::isinstance<py::array>(columns[k])) {
          encode_bytes(c, py::reinterpret_borrow<py::array>(columns[k]), start, count, first_record,
                       records.data());
        }
        continue;
      }
      const byte_view values(columns[k], false);
      const std::size_t size = c.field->size;
      if (values.size() < (start + count) * size) fail("encode: column too short");
      const unsigned char* src = values.data() + start * size;
      unsigned char* field = records.data() + c.field->offset;
      msbin_array_result impossible{0, count};
      {
        py::gil_scoped_release unlocked;
        if (c.field->type == msbin::field_type::mbf4) {
          gathered_.resize(count * 4);
          const auto* floats = reinterpret_cast<const float*>(src);
          impossible = ieee_to_mbf_values(floats, gathered_.data(), count);
          copy_strided(gathered_.data(), 4, field, stride, 4, count);
        } else if (c.field->type == msbin::field_type::mbf8) {
          gathered_.resize(count * 8);
          const auto* doubles = reinterpret_cast<const double*>(src);
          impossible = ieee_to_mbf_values(doubles, gathered_.data(), count);
          copy_strided(gathered_.data(), 8, field, stride, 8, count);
        } else {
          copy_strided(src, size, field, stride, size, count);
        }
      }
      if (impossible.count > 0) {
        const std::size_t i = impossible.first;
        const std::string value = size == 4 ? ieee_text(reinterpret_cast<const float*>(src)[i])
                                            : ieee_text(reinterpret_cast<const double*>(src)[i]);
        throw impossible_value("record " + std::to_string(first_record + i) + ", field " +
                                   c.field->name + ": " + value + " has no " +
                                   std::to_string(size) + "-byte MBF form",
                               first_record + i);
      }
    }
  }

 private:
  // Writes the strings of an "SM" array as their bytes: M of them and NULs up to the field's
  // N, or N of them when the rest are NULs (numpy's own padding); more is too long.
  void encode_bytes(const column& c, const py::array& values, std::size_t start, std::size_t count,
                    std::uint64_t first_record, unsigned char* records) {
    const byte_view bytes(values, false);
    const auto item = static_cast<std::size_t>(values.itemsize());
    const std::size_t size = c.field->size;
    if (bytes.size() < (start + count) * item) fail("encode: column too short");
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* value = bytes.data() + (start + i) * item;
      std::size_t length = item;
      while (length > size && value[length - 1] == 0) --length;
      if (length > size) {
        fail("record " + std::to_string(first_record + i) + ", field " + c.field->name + ": " +
             msbin::detail::text_too_long(length, size));
      }
      unsigned char* field = records + i * layout_.record_size + c.field->offset;
      std::memcpy(field, value, length);
      std::fill(field + length, field + size, static_cast<unsigned char>(0));
    }
  }

  // Each record goes through the codec with its string fields as cells; the codec writes them,
  // padded, and zeros over every other field, which the numbers then fill.
  void encode_strings(py::list columns, std::size_t start, std::size_t count,
                      std::uint64_t first_record, unsigned char* records) {
    msbin::record_codec codec(strings_layout_, code_page_, msbin::number_text{}, false, trim_);
    std::vector<py::list> strings;
    std::vector<const msbin::field*> fields;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      if (columns_[k].field->type != msbin::field_type::str) continue;
      // A column of bytes is written after the codec has padded the field with spaces.
      strings.push_back(py::isinstance<py::list>(columns[k]) ? columns[k].cast<py::list>()
                                                             : py::list());
      fields.push_back(columns_[k].field);
    }
    msbin::row row;
    row.cells.resize(strings.size());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t number = first_record + i;
      for (std::size_t s = 0; s < strings.size(); ++s) {
        if (strings[s].empty()) {
          row.cells[s] = {};
          continue;
        }
        PyObject* cell = PyList_GET_ITEM(strings[s].ptr(), static_cast<py::ssize_t>(start + i));
        const auto where = "record " + std::to_string(number) + ", field " + fields[s]->name + ": ";
        if (!PyUnicode_Check(cell)) {
          fail(where + "expected a string, found " + Py_TYPE(cell)->tp_name);
        }
        py::ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(cell, &size);
        if (utf8 == nullptr) {
          PyErr_Clear();
          fail(where + "text is not valid UTF-8");
        }
        row.cells[s] = {utf8, static_cast<std::size_t>(size)};
      }
      row.line = number;
      try {
        codec.load(row, records + i * layout_.record_size);
      } catch (const msbin::record_error& e) {
        fail("record " + std::to_string(number) +
             (e.field().empty() ? "" : ", field " + e.field()) + ": " + e.detail());
      }
    }
  }

  std::vector<unsigned char> gathered_;
};

// The bytes of one number field of the layout type ("mbf4", "i2", ...) from the text of a cell,
// read as mbf load reads it: the record codec's grammar (spaces around, a D exponent) and
// range checks. Raises ValueError with the codec's message.
std::string load_cell(const std::string& type, std::string_view text) {
  const msbin::layout layout = msbin::parse_layout("v:" + type);
  static const msbin::code_page ascii("ASCII");
  msbin::record_codec codec(layout, ascii, msbin::decimal_number_text());
  std::string bytes(layout.record_size, '\0');
  const msbin::row cell{1, {text}, {}};
  try {
    codec.load(cell, reinterpret_cast<unsigned char*>(bytes.data()));
  } catch (const msbin::record_error& e) {
    fail(e.detail());
  }
  return bytes;
}

// The count field of a header, as the load session takes it, in the package's words: count_at
// names the header that write() is given. Returns (offset, the bytes of count in that field).
py::tuple count_field(const std::string& text, std::size_t header_size, std::uint64_t count) {
  constexpr std::string_view setting = "count_at";
  try {
    const msbin::count_field field =
        msbin::parse_count_at(text, header_size, {setting, "bytes of the header"});
    return py::make_tuple(field.offset, py::bytes(msbin::count_bytes(field, count, setting)));
  } catch (const msbin::settings_error& e) {
    fail(e.what());
  }
}

}  // namespace

msbin::code_page code_page_or_fail(const std::string& name, bool glyphs) {
  if (name.empty()) fail("encoding: the name is empty");
  try {
    return msbin::code_page(name, glyphs);
  } catch (const msbin::encoding_error& e) {
    fail(std::string("encoding: ") + e.what());
  }
}

void bind_records(py::module_& m) {
  m.def("load_cell", [](const std::string& type, std::string_view text) {
    return py::bytes(load_cell(type, text));
  });
  m.def("count_field", &count_field);
  // Records are numbered and picked as the sessions number and pick them.
  m.def("record_number", &msbin::record_number);
  m.def("pick_records", [](std::uint64_t skip, std::size_t record_size, std::uint64_t first,
                           std::optional<std::uint64_t> last, std::optional<std::uint64_t> count) {
    const msbin::record_pick picked = msbin::pick_records(skip, record_size, first, last, count);
    return py::make_tuple(
        picked.first_number, picked.passed,
        picked.most == UINT64_MAX ? py::object(py::none()) : py::int_(picked.most));
  });
  m.def("lost_bits", &msbin::lost_bits);
  m.def("shorter_than_skip", &msbin::shorter_than_skip);
  m.def("stray_zeros", &msbin::stray_zeros_written);
  m.def("trailing_bytes", [](std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                             std::uint64_t skipped, std::string_view accepted_by) {
    return msbin::trailing_bytes(records, trailing, record_size, skipped, accepted_by);
  });

  static py::exception<impossible_value> impossible(m, "ImpossibleValue", PyExc_ValueError);
  // The exception carries the record's number, for the package's ImpossibleValueError.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const impossible_value& e) {
      py::object error = py::reinterpret_borrow<py::object>(impossible.ptr())(e.what());
      error.attr("record") = e.record();
      PyErr_SetObject(impossible.ptr(), error.ptr());
    }
  });
  py::class_<record_decoder>(m, "RecordDecoder")
      .def(py::init<std::string_view, const std::string&, bool, bool, bool>())
      .def_property_readonly("record_size", &record_decoder::record_size)
      .def("dtype_spec", &record_decoder::dtype_spec)
      .def("fields", &record_decoder::fields)
      .def("decode", &record_decoder::decode);
  py::class_<record_encoder>(m, "RecordEncoder")
      .def(py::init<std::string_view, const std::string&, bool, bool>())
      .def_property_readonly("record_size", &record_encoder::record_size)
      .def("dtype_spec", &record_encoder::dtype_spec)
      .def("fields", &record_encoder::fields)
      .def("encode", &record_encoder::encode);
}

}  // namespace msbin::python
