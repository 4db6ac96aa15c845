// The layout parser on any text: it either throws layout_error at a column inside the text, or
// gives a layout whose fields are consistent and which, written out again, parses to itself.
#include "msbin/layout.hpp"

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
      return 0;  // sN and xN take their size from the text
  }
}

// Letters, digits and _ $ . -, and one of BASIC's suffixes $ % ! # at the end of a longer name.
bool valid_name(const std::string& name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$' || c == '.' || c == '-' ||
                    (i > 0 && i + 1 == name.size() && (c == '%' || c == '!' || c == '#'));
    if (!ok) return false;
  }
  return true;
}

std::string spelled(const msbin::layout& layout) {
  std::string text;
  for (const msbin::field& f : layout.fields) {
    if (!text.empty()) text += " , ";
    text += f.name + ":" + std::string(msbin::type_name(f.type));
    if (fixed_size(f.type) == 0) text += std::to_string(f.size);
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
  const msbin::layout reparsed = msbin::parse_layout(again);
  FUZZ_CHECK(spelled(reparsed) == again && reparsed.record_size == layout.record_size, again);
  return 0;
}
