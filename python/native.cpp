// msbin._native: the array kernels, the decimal text, the layout parser and the record codec,
// as the Python package calls them. Arguments are checked here; keywords, defaults and the
// exceptions' "mbf: FILE: " prefix are the package's (src/msbin/__init__.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "msbin/array.h"
#include "msbin/cells.hpp"
#include "msbin/code_page.hpp"
#include "msbin/describe.hpp"
#include "msbin/layout.hpp"
#include "msbin/msbin.h"
#include "msbin/record_codec.hpp"
#include "msbin/record_error.hpp"
#include "msbin/record_file.hpp"
#include "msbin/text.hpp"

namespace py = pybind11;

namespace {

// Record fields and numpy arrays are both little-endian here, so values are copied as bytes.
static_assert(std::endian::native == std::endian::little,
              "the package assumes a little-endian host");

// A contiguous buffer of any object with the buffer protocol, held for the view's lifetime,
// so that the memory stays put while the GIL is released.
class byte_view {
 public:
  byte_view(py::handle object, bool writable) {
    if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) != 0) {
      throw py::error_already_set();
    }
  }
  ~byte_view() { PyBuffer_Release(&view_); }
  byte_view(const byte_view&) = delete;
  byte_view& operator=(const byte_view&) = delete;

  unsigned char* data() const { return static_cast<unsigned char*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

[[noreturn]] void fail(const std::string& message) { throw py::value_error(message); }

// The IEEE side of a conversion: a new array of count values, or the caller's out, which is a
// numpy array of exactly that dtype and count or any writable buffer of the same bytes.
template <typename Float>
py::object ieee_destination(py::object out, std::size_t count) {
  if (out.is_none()) return py::array_t<Float>(static_cast<py::ssize_t>(count));
  if (py::isinstance<py::array>(out)) {
    const auto array = py::reinterpret_borrow<py::array>(out);
    if (!array.dtype().is(py::dtype::of<Float>())) {
      throw py::type_error("mbf: out has dtype " + py::str(array.dtype()).cast<std::string>() +
                           ", not " + (sizeof(Float) == 4 ? "float32" : "float64"));
    }
  }
  return out;
}

// Refuses two buffers that share memory without being the same: in-place conversion works,
// a partial overlap would give unspecified values.
void refuse_partial_overlap(const byte_view& a, const byte_view& b) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a.data());
  const auto b0 = reinterpret_cast<std::uintptr_t>(b.data());
  if (a0 != b0 && a0 < b0 + b.size() && b0 < a0 + a.size()) {
    fail("mbf: out overlaps the data without being the same memory");
  }
}

std::size_t whole_values(const byte_view& bytes, std::size_t width, const char* what) {
  if (bytes.size() % width != 0) {
    fail("mbf: " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte does" : " bytes do") +
         " not make a whole number of " + std::to_string(width) + "-byte " + what);
  }
  return bytes.size() / width;
}

void check_out_size(const byte_view& out, std::size_t bytes) {
  if (out.size() != bytes) {
    fail("mbf: out holds " + std::to_string(out.size()) + " bytes, the conversion needs " +
         std::to_string(bytes));
  }
}

// MBF to IEEE: returns (array, count, first) with count -1 when the library counts nothing.
template <typename Float>
py::tuple mbf_to_ieee(py::object data, py::object out) {
  constexpr std::size_t width = sizeof(Float);
  const byte_view src(data, false);
  const std::size_t count = whole_values(src, width, width == 4 ? "MBF singles" : "MBF doubles");
  py::object result = ieee_destination<Float>(out, count);
  const byte_view dest(result, true);
  check_out_size(dest, count * width);
  refuse_partial_overlap(src, dest);
  msbin_array_result flags;
  {
    py::gil_scoped_release unlocked;
    if constexpr (width == 4) {
      flags = msbin_mbf4_to_ieee4(src.data(), reinterpret_cast<float*>(dest.data()), count);
    } else {
      flags = msbin_mbf8_to_ieee8(src.data(), reinterpret_cast<double*>(dest.data()), count);
    }
  }
  return py::make_tuple(result, flags.count, flags.first);
}

// The values with no MBF form among count IEEE values at src, of which the kernel flagged
// flags.count from flags.first on. An IEEE double -0.0 is flagged too, yet it has an MBF form,
// the zero with only the sign bit set that the kernel writes for it (as mbf recode and load
// take it); a single -0.0 becomes the MBF zero and is not flagged.
template <typename Float>
msbin_array_result impossible_values(const Float* src, std::size_t count,
                                     msbin_array_result flags) {
  if constexpr (sizeof(Float) == 4) {
    return flags;
  } else {
    msbin_array_result impossible{0, count};
    for (std::size_t i = flags.first; i < count && flags.count > 0; ++i) {
      double ignored;
      if (_dieeetomsbin(&src[i], &ignored) == 0) continue;
      --flags.count;
      if (src[i] == 0) continue;
      if (impossible.count++ == 0) impossible.first = i;
    }
    return impossible;
  }
}

std::string ieee_text(float value) {
  char text[msbin::f4_chars_max];
  return {text, msbin::format_f4(text, value)};
}

std::string ieee_text(double value) {
  char text[msbin::f8_chars_max];
  return {text, msbin::format_f8(text, value)};
}

// IEEE to MBF: src is a C-contiguous array of Float (the package makes it one). Returns
// (bytes or out, count of impossible values, first index, text of the first).
template <typename Float>
py::tuple ieee_to_mbf(py::array_t<Float, py::array::c_style> src_array, py::object out) {
  constexpr std::size_t width = sizeof(Float);
  const byte_view src(src_array, false);
  const std::size_t count = src.size() / width;
  py::object result = out;
  if (out.is_none()) {
    result = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(count * width)));
    if (!result) throw py::error_already_set();
  }
  // A new bytes object is not shared yet, so filling it in place is allowed.
  unsigned char* dest_data;
  std::unique_ptr<byte_view> dest;
  if (out.is_none()) {
    dest_data = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(result.ptr()));
  } else {
    dest = std::make_unique<byte_view>(out, true);
    check_out_size(*dest, count * width);
    refuse_partial_overlap(src, *dest);
    dest_data = dest->data();
  }
  const auto* values = reinterpret_cast<const Float*>(src.data());
  msbin_array_result impossible;
  {
    py::gil_scoped_release unlocked;
    msbin_array_result flags;
    if constexpr (width == 4) {
      flags = msbin_ieee4_to_mbf4(values, dest_data, count);
    } else {
      flags = msbin_ieee8_to_mbf8(values, dest_data, count);
    }
    impossible = impossible_values(values, count, flags);
  }
  const std::string first =
      impossible.count > 0 ? ieee_text(values[impossible.first]) : std::string();
  return py::make_tuple(result, impossible.count, impossible.first, first);
}

std::uint64_t little_endian(const unsigned char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

std::string format_mbf(py::object value) {
  const byte_view bytes(value, false);
  char text[msbin::mbf8_chars_max];
  if (bytes.size() == 4) {
    const auto bits = static_cast<std::uint32_t>(little_endian(bytes.data(), 4));
    return {text, msbin::format_mbf4(text, bits)};
  }
  if (bytes.size() == 8) return {text, msbin::format_mbf8(text, little_endian(bytes.data(), 8))};
  fail("mbf: an MBF value is 4 or 8 bytes, not " + std::to_string(bytes.size()));
}

// Text in double quotes, cut after 40 bytes, for a message that stays one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text.substr(0, 40));
  return out + (text.size() > 40 ? "\"..." : "\"");
}

py::bytes parse_mbf(std::string_view text, int width) {
  const char* first = text.data();
  const char* last = first + text.size();
  msbin::parse_error error;
  unsigned char bytes[8];
  if (width == 4) {
    std::uint32_t bits = 0;
    error = msbin::parse_mbf4(first, last, bits);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  } else if (width == 8) {
    std::uint64_t bits = 0;
    error = msbin::parse_mbf8(first, last, bits);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  } else {
    fail("mbf: width is 4 or 8 (bytes), not " + std::to_string(width));
  }
  if (error == msbin::parse_error::syntax) fail("mbf: " + quoted(text) + " is not a number");
  if (error == msbin::parse_error::out_of_range) {
    fail("mbf: " + quoted(text) + " has no " + std::to_string(width) + "-byte MBF form");
  }
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(width)};
}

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

msbin::code_page code_page_or_fail(const std::string& name) {
  if (name.empty()) fail("encoding: the name is empty");
  try {
    return msbin::code_page(name);
  } catch (const msbin::encoding_error& e) {
    fail(std::string("encoding: ") + e.what());
  }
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
// the fields packed in layout order and a string of N bytes as N characters (an N-byte field
// never holds more).
class record_format {
 public:
  record_format(std::string_view layout_text, const std::string& encoding)
      : layout_(layout_or_fail(layout_text)),
        strings_layout_(strings_only(layout_)),
        code_page_(code_page_or_fail(encoding)) {
    std::size_t offset = 0;
    for (const std::size_t i : layout_.visible) {
      const msbin::field& f = layout_.fields[i];
      const std::size_t size = f.type == msbin::field_type::str ? 4 * f.size : f.size;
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
      // A string is N characters; an hN field its N bytes as they are.
      formats.append(format ? std::string(format)
                     : c.field->type == msbin::field_type::hex
                         ? "V" + std::to_string(c.field->size)
                         : "<U" + std::to_string(c.field->size));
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
  // the first), with (0, 0) for none and (-1, 0) where the library counts nothing.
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
    for (const msbin_array_result& r : losses_) {
      lossy.append(py::make_tuple(r.count, r.count > 0 ? first_record + r.first : 0));
    }
    losses_.clear();
    if (!strings_layout_.visible.empty()) decode_strings(records.data(), count, first_record, base);
    return lossy;
  }

 private:
  // Returns the lossy count of an MBF field, {0, 0} for any other.
  msbin_array_result decode_numbers(const column& c, const unsigned char* records,
                                    std::size_t count, unsigned char* items) {
    const std::size_t stride = layout_.record_size;
    const std::size_t size = c.field->size;
    const unsigned char* field = records + c.field->offset;
    unsigned char* item = items + c.offset;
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
        copy_strided(gathered_.data(), size, item, item_size_, size, count);
        return r;
      }
      case msbin::field_type::str:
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
    msbin::record_codec codec(strings_layout_, code_page_, msbin::number_text{});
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
};

// Columns to records: the MBF fields through the array kernels, IEEE and integer fields as
// their bytes, string fields through the record codec (as mbf load writes them); hidden
// fields are zero bytes.
class record_encoder : public record_format {
 public:
  using record_format::record_format;

  // Encodes rows start .. start + count - 1 of columns into records at out, a writable buffer
  // of count records. columns holds, for each visible field in order, a C-contiguous numpy
  // array of the field's dtype (the package casts and range-checks integers first), or for a
  // string field a list of str. first_record is the 1-based number of the first record
  // written, for messages.
  void encode(py::list columns, std::size_t start, std::size_t count, std::uint64_t first_record,
              py::object out) {
    if (columns.size() != columns_.size()) fail("encode: wrong number of columns");
    const byte_view records(out, true);
    const std::size_t stride = layout_.record_size;
    if (records.size() < count * stride) fail("encode: out too small");
    encode_strings(columns, start, count, first_record, records.data());
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      const column& c = columns_[k];
      if (c.field->type == msbin::field_type::str) continue;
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
          impossible = impossible_values(floats, count,
                                         msbin_ieee4_to_mbf4(floats, gathered_.data(), count));
          copy_strided(gathered_.data(), 4, field, stride, 4, count);
        } else if (c.field->type == msbin::field_type::mbf8) {
          gathered_.resize(count * 8);
          const auto* doubles = reinterpret_cast<const double*>(src);
          impossible = impossible_values(doubles, count,
                                         msbin_ieee8_to_mbf8(doubles, gathered_.data(), count));
          copy_strided(gathered_.data(), 8, field, stride, 8, count);
        } else {
          copy_strided(src, size, field, stride, size, count);
        }
      }
      if (impossible.count > 0) {
        const std::size_t i = impossible.first;
        const std::string value = size == 4 ? ieee_text(reinterpret_cast<const float*>(src)[i])
                                            : ieee_text(reinterpret_cast<const double*>(src)[i]);
        fail("record " + std::to_string(first_record + i) + ", field " + c.field->name + ": " +
             value + " has no " + std::to_string(size) + "-byte MBF form");
      }
    }
  }

 private:
  // Each record goes through the codec with its string fields as cells; the codec writes them,
  // padded, and zeros over every other field, which the numbers then fill.
  void encode_strings(py::list columns, std::size_t start, std::size_t count,
                      std::uint64_t first_record, unsigned char* records) {
    msbin::record_codec codec(strings_layout_, code_page_, msbin::number_text{});
    std::vector<py::list> strings;
    std::vector<const msbin::field*> fields;
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      if (columns_[k].field->type != msbin::field_type::str) continue;
      strings.push_back(columns[k].cast<py::list>());
      fields.push_back(columns_[k].field);
    }
    msbin::row row;
    row.cells.resize(strings.size());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t number = first_record + i;
      for (std::size_t s = 0; s < strings.size(); ++s) {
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

const char* exactness_name(msbin::exactness how) {
  switch (how) {
    case msbin::exactness::exact:
      return "exact";
    case msbin::exactness::lossy:
      return "lossy";
    default:
      return "impossible";
  }
}

// The description mbf show prints, as a dict: what was given, its value, and for each of the
// four formats its bytes, exactness and fields.
py::dict description_dict(const msbin::value_description& d) {
  using kind = msbin::value_description::kind;
  py::dict out;
  out["input"] = d.input;
  out["given"] = d.given == kind::mbf4   ? "MBF single"
                 : d.given == kind::mbf8 ? "MBF double"
                                         : "decimal";
  out["value"] = d.value.empty() ? py::object(py::none()) : py::str(d.value);
  out["exactly"] = d.exactly.empty() ? py::object(py::none()) : py::str(d.exactly);
  py::dict forms;
  for (const msbin::value_form& f : d.forms) {
    py::dict form;
    const bool possible = f.how != msbin::exactness::impossible;
    form["exactness"] = exactness_name(f.how);
    form["why"] = f.why.empty() ? py::object(py::none()) : py::str(f.why);
    if (possible) {
      std::string bytes(f.size, '\0');
      for (std::size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<char>(f.bits >> (8 * i));
      form["bytes"] = py::bytes(bytes);
      form["hex"] = msbin::hex_bytes(f.bits, f.size);
      form["sign"] = f.sign;
      form["exponent"] = f.exponent;
      form["fraction"] = f.fraction;
      form["power"] = f.power ? py::object(py::int_(*f.power)) : py::object(py::none());
      form["subnormal"] = f.subnormal;
    } else {
      form["bytes"] = py::none();
      form["hex"] = py::none();
    }
    forms[py::str(std::string(f.name))] = form;
  }
  out["forms"] = forms;
  return out;
}

// Describes MBF bytes (4 or 8, as stored) or text: hex bytes or a decimal, as mbf show reads
// its arguments.
py::dict describe(py::object value) {
  if (py::isinstance<py::str>(value)) {
    const std::string text = value.cast<std::string>();
    const std::optional<msbin::value_description> d = msbin::describe(text);
    if (!d)
      fail("mbf: " + text + ": neither MBF bytes in hex (8 or 16 digits) nor a decimal number");
    return description_dict(*d);
  }
  const byte_view bytes(value, false);
  if (bytes.size() == 4) {
    return description_dict(
        msbin::describe_mbf4(static_cast<std::uint32_t>(little_endian(bytes.data(), 4))));
  }
  if (bytes.size() == 8)
    return description_dict(msbin::describe_mbf8(little_endian(bytes.data(), 8)));
  fail("mbf: an MBF value is 4 or 8 bytes, not " + std::to_string(bytes.size()));
}

}  // namespace

PYBIND11_MODULE(_native, m) {
  m.doc() = "The msbin libraries for the msbin package; use the package's functions.";
  m.def("mbf4_to_ieee4", &mbf_to_ieee<float>);
  m.def("mbf8_to_ieee8", &mbf_to_ieee<double>);
  m.def("ieee4_to_mbf4", &ieee_to_mbf<float>);
  m.def("ieee8_to_mbf8", &ieee_to_mbf<double>);
  m.def("format_mbf", &format_mbf);
  m.def("shorter_than_skip", &msbin::shorter_than_skip);
  m.def("trailing_bytes", [](std::uint64_t records, std::uint64_t trailing, std::size_t record_size,
                             std::string_view accepted_by) {
    return msbin::trailing_bytes(records, trailing, record_size, accepted_by);
  });
  m.def("parse_mbf", &parse_mbf);
  m.def("describe", &describe);
  m.def("format_ieee4", [](float value) { return ieee_text(value); });
  m.def("format_ieee8", [](double value) { return ieee_text(value); });

  // The per-value functions of msbin.h over whole buffers: the reference the tests hold the
  // array bindings to. Each returns (IEEE or MBF bytes, per-value result codes).
  m.def("reference_mbf_to_ieee", [](py::bytes data, int width) {
    const std::string bytes = data;
    std::string out(bytes.size(), '\0');
    std::string codes(bytes.size() / static_cast<std::size_t>(width), '\0');
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (width == 4) {
        float src, dest;
        std::memcpy(&src, &bytes[4 * i], 4);
        codes[i] = static_cast<char>(_fmsbintoieee(&src, &dest));
        std::memcpy(&out[4 * i], &dest, 4);
      } else {
        double src, dest;
        std::memcpy(&src, &bytes[8 * i], 8);
        codes[i] = static_cast<char>(_dmsbintoieee(&src, &dest));
        std::memcpy(&out[8 * i], &dest, 8);
      }
    }
    return py::make_tuple(py::bytes(out), py::bytes(codes));
  });
  m.def("reference_ieee_to_mbf", [](py::bytes data, int width) {
    const std::string bytes = data;
    std::string out(bytes.size(), '\0');
    std::string codes(bytes.size() / static_cast<std::size_t>(width), '\0');
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (width == 4) {
        float src, dest = 0;
        std::memcpy(&src, &bytes[4 * i], 4);
        codes[i] = static_cast<char>(_fieeetomsbin(&src, &dest));
        std::memcpy(&out[4 * i], &dest, 4);
      } else {
        double src, dest = 0;
        std::memcpy(&src, &bytes[8 * i], 8);
        codes[i] = static_cast<char>(_dieeetomsbin(&src, &dest));
        std::memcpy(&out[8 * i], &dest, 8);
      }
    }
    return py::make_tuple(py::bytes(out), py::bytes(codes));
  });

  py::class_<record_decoder>(m, "RecordDecoder")
      .def(py::init<std::string_view, const std::string&>())
      .def_property_readonly("record_size", &record_decoder::record_size)
      .def("dtype_spec", &record_decoder::dtype_spec)
      .def("fields", &record_decoder::fields)
      .def("decode", &record_decoder::decode);
  py::class_<record_encoder>(m, "RecordEncoder")
      .def(py::init<std::string_view, const std::string&>())
      .def_property_readonly("record_size", &record_encoder::record_size)
      .def("dtype_spec", &record_encoder::dtype_spec)
      .def("fields", &record_encoder::fields)
      .def("encode", &record_encoder::encode);
}
