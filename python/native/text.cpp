// Decimal text of MBF values and what mbf show says of them.
#include "msbin/text.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "common.hpp"
#include "msbin/describe.hpp"

namespace msbin::python {

namespace {

// The length alone picks the format: 4 bytes are read as a single, 8 as a double, lowest byte
// first. Every other length, zero included, ends in fail, which has to throw because no return
// follows it.
std::string format_mbf(py::object value) {
  const byte_view bytes(value, false);
  // One buffer serves both widths. The returned string copies the characters out, so the array may
  // end with the call.
  char text[msbin::mbf8_chars_max];
  if (bytes.size() == 4) {
    const auto bits = static_cast<std::uint32_t>(little_endian(bytes.data(), 4));
    return {text, msbin::format_mbf4(text, bits)};
  }
  if (bytes.size() == 8) return {text, msbin::format_mbf8(text, little_endian(bytes.data(), 8))};
  fail("mbf: an MBF value is 4 or 8 bytes, not " + std::to_string(bytes.size()));
}

const char* exactness_name(msbin::exactness how) {
  switch (how) {
    case msbin::exactness::exact:
      return "exact";
    case msbin::exactness::lossy:
      return "lossy";
    // Any value other than exact and lossy is reported as impossible.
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
  // An empty text becomes None, so Python callers never see "" here.
  out["value"] = d.value.empty() ? py::object(py::none()) : py::str(d.value);
  out["exactly"] = d.exactly.empty() ? py::object(py::none()) : py::str(d.exactly);
  py::dict forms;
  for (const msbin::value_form& f : d.forms) {
    py::dict form;
    // Decides which keys the form has: an impossible one has None for bytes and hex, and no sign,
    // exponent, fraction, power or subnormal key at all.
    const bool possible = f.how != msbin::exactness::impossible;
    form["exactness"] = exactness_name(f.how);
    form["why"] = f.why.empty() ? py::object(py::none()) : py::str(f.why);
    if (possible) {
      std::string bytes(f.size, '\0');
      // Lowest byte first, the order little_endian reads: with size 4, bits 0x81000000 give 00 00
      // 00 81.
      for (std::size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<char>(f.bits >> (8 * i));
      form["bytes"] = py::bytes(bytes);
      form["hex"] = msbin::hex_bytes(f.bits, f.size);
      form["sign"] = f.sign;
      form["exponent"] = f.exponent;
      form["fraction"] = f.fraction;
      // Only an unset power becomes None; a power of 0 stays 0.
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
  // The type is tested before the length: the str "00000081" is parsed as text, while the same
  // eight characters passed as bytes are read as a stored double.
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

void bind_text(py::module_& m) {
  m.def("format_mbf", &format_mbf);
  m.def("describe", &describe);
  // The float parameter narrows Python's double to single before formatting, so 0.1 arrives as the
  // nearest single, about 0.100000001.
  m.def("format_ieee4", [](float value) { return ieee_text(value); });
  m.def("format_ieee8", [](double value) { return ieee_text(value); });
}

}  // namespace msbin::python
