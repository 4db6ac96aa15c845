// mbf recode on any bytes with any layout, both ways, with either policy for values that have
// no MBF form, any skip and either choice for trailing bytes: the output is the input with each
// converted field as the scalar functions convert it, and every other byte as it was; or the
// run fails with its one-line message, leaves nothing behind, and there was a reason to fail.
// Byte 0: bit 0 --to mbf (else ieee), bit 1 --impossible zero, bit 3 --ignore-trailing, bits
// 6-7 the bytes to skip; then the layout up to a newline, then the file.
#include <cstring>

#include "fuzz.hpp"
#include "msbin/test/array_reference.hpp"
#include "tool.hpp"

namespace {

using msbin::field_type;

// Converts the bytes of a floating-point field as recode must (a field of the other family
// stays as it is); false when the value has no MBF form.
bool convert(field_type type, bool to_mbf, char* bytes) {
  std::uint64_t bits = 0;
  const std::size_t size = type == field_type::mbf4 || type == field_type::f4 ? 4 : 8;
  std::memcpy(&bits, bytes, size);
  msbin::test::element e{bits, false};
  bool possible = true;
  if (!to_mbf && type == field_type::mbf4) {
    e = msbin::test::reference_mbf4_to_ieee4(static_cast<std::uint32_t>(bits));
  } else if (!to_mbf && type == field_type::mbf8) {
    e = msbin::test::reference_mbf8_to_ieee8(bits);
  } else if (to_mbf && type == field_type::f4) {
    e = msbin::test::reference_ieee4_to_mbf4(static_cast<std::uint32_t>(bits));
    possible = !e.flagged;
    // -0.0 becomes BASIC's -0, the zero with only the sign bit, as at double precision.
    if (bits == 0x80000000u) e.bits = 0x00800000u;
  } else if (to_mbf && type == field_type::f8) {
    e = msbin::test::reference_ieee8_to_mbf8(bits);
    // -0.0 has an exact MBF form, the zero with the sign bit, which is what is written.
    possible = !e.flagged || bits == std::uint64_t{1} << 63;
  }
  std::memcpy(bytes, &e.bits, size);
  return possible;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace msbin::fuzz;
  const std::optional<tool_input> input = split_input(data, size);
  if (!input) return 0;
  mbf::recode_options options;
  options.layout = input->layout;
  options.to = (input->options & 1) != 0 ? mbf::recode_target::mbf : mbf::recode_target::ieee;
  options.impossible =
      (input->options & 2) != 0 ? mbf::impossible_policy::zero : mbf::impossible_policy::error;
  options.ignore_trailing = input->flag;
  options.skip = input->skip;
  const bool to_mbf = options.to == mbf::recode_target::mbf;
  const std::optional<std::string> output = run_recode(options, input->body);

  // Why the run may fail.
  msbin::layout layout;
  try {
    layout = msbin::parse_layout(input->layout);
  } catch (const msbin::layout_error&) {
    FUZZ_CHECK(!output, "recode accepted a layout that does not parse");
    return 0;
  }
  bool convertible = false;
  for (const msbin::field& f : layout.fields) {
    convertible |= to_mbf ? f.type == field_type::f4 || f.type == field_type::f8
                          : f.type == field_type::mbf4 || f.type == field_type::mbf8;
  }
  const std::string_view body = input->body;
  if (!convertible || body.size() < options.skip ||
      ((body.size() - options.skip) % layout.record_size != 0 && !options.ignore_trailing)) {
    FUZZ_CHECK(!output, "recode accepted a layout or a file it should refuse");
    return 0;
  }

  std::string expected(body);
  bool impossible = false;
  const std::size_t end = body.size() - (body.size() - options.skip) % layout.record_size;
  for (std::size_t start = options.skip; start < end; start += layout.record_size) {
    for (const msbin::field& f : layout.fields) {
      const bool floating = f.type == field_type::mbf4 || f.type == field_type::mbf8 ||
                            f.type == field_type::f4 || f.type == field_type::f8;
      if (floating) impossible |= !convert(f.type, to_mbf, &expected[start + f.offset]);
    }
  }
  if (impossible && options.impossible == mbf::impossible_policy::error) {
    FUZZ_CHECK(!output, "recode wrote values that have no MBF form");
    return 0;
  }
  FUZZ_CHECK(output, "recode refused a good file (" + last_failure() + ")");
  FUZZ_CHECK(*output == expected,
             hex(body) + " became " + hex(*output) + " instead of " + hex(expected));
  return 0;
}
