// The layout parser on any text: it either throws layout_error at a column inside the text, or
// gives a layout whose fields are consistent and which, written out again, parses to itself:
// on one line, or a field a line with comments, blank lines and types in upper case.
#include "msbin/layout.hpp"

#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "fuzz.hpp"

namespace {

using msbin::field_type;

std::size_t fixed_size(field_type type) {
  switch (type) {
    case field_type::mbf4:
    case field_type::f4:
    case field_type::i4:
    case field_type::u4:
      return 4;
    case field_type::mbf8:
    case field_type::f8:
      return 8;
    case field_type::i2:
    case field_type::u2:
      return 2;
    case field_type::i1:
    case field_type::u1:
      return 1;
    default:
      return 0;  // sN, hN and xN take their size from the text
  }
}

// ASCII letters, digits and _ $ . -, and at the end one of BASIC's suffixes $ % ! # (not alone).
bool valid_name(const std::string& name) {
  if (name.empty()) return false;
  const bool suffix =
      name.size() > 1 && std::string_view("$%!#").find(name.back()) != std::string_view::npos;
  for (std::size_t i = 0; i < name.size() - (suffix ? 1 : 0); ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The layout written out: on one line with style 0; else a field a line, with blank lines and
// comments (style 1), types in upper case and CR LF line ends (style 2), or both (style 3).
std::string spelled(const msbin::layout& layout, unsigned style = 0) {
  std::string text = style == 0 ? "" : "# the layout\n\n";
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const msbin::field& f = layout.fields[i];
    if (i > 0 && style == 0) text += " , ";
    std::string type(msbin::type_name(f.type));
    if ((style & 2) != 0) {
      for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    text += f.name + ":" + type;
    if (fixed_size(f.type) == 0) text += std::to_string(f.size);
    if (style == 0) continue;
    if ((style & 1) != 0) text += "  # field " + std::to_string(i + 1) + ", a note: x1, i2";
    text += (style & 2) != 0 ? "\r\n" : "\n";
    if ((style & 1) != 0 && i % 2 == 0) text += "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(text);
  } catch (const msbin::layout_error& e) {
    FUZZ_CHECK(e.column() >= 1 && e.column() <= size + 1, e.what());
    FUZZ_CHECK(!e.message().empty(), "a message");
    return 0;
  }

  FUZZ_CHECK(!layout.fields.empty(), "a layout has a field");
  std::size_t offset = 0;
  std::set<std::string> names;
  std::vector<std::size_t> visible;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const msbin::field& f = layout.fields[i];
    FUZZ_CHECK(valid_name(f.name), f.name);
    FUZZ_CHECK(names.insert(f.name).second, "names are unique: " + f.name);
    FUZZ_CHECK(f.offset == offset, f.name);
    FUZZ_CHECK(f.size >= 1, f.name);
    if (fixed_size(f.type) != 0) FUZZ_CHECK(f.size == fixed_size(f.type), f.name);
    FUZZ_CHECK(f.size <= msbin::max_record_size, f.name);
    offset += f.size;
    if (f.visible()) visible.push_back(i);
  }
  FUZZ_CHECK(layout.record_size == offset, "the record is the sum of its fields");
  FUZZ_CHECK(layout.record_size <= msbin::max_record_size, std::to_string(layout.record_size));
  FUZZ_CHECK(layout.visible == visible, "the visible fields");

  const std::string again = spelled(layout);
  for (unsigned style = 0; style < 4; ++style) {
    const std::string written = spelled(layout, style);
    const msbin::layout reparsed = msbin::parse_layout(written);
    FUZZ_CHECK(spelled(reparsed) == again && reparsed.record_size == layout.record_size, written);
  }
  return 0;
}
