// mbf show: prints what the text library's description of each value holds.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "msbin/describe.hpp"

namespace mbf {

namespace {

// The sign, exponent and fraction fields of a form, and the power of two of the value
// written as 1.f x 2^p.
std::string fields_text(const msbin::value_form& f) {
  if (f.how == msbin::exactness::impossible) return "";
  // The widths follow the fields' bits: an exponent of 8 bits takes 2 hex digits and the 11 bits
  // of an IEEE double take 3. Fractions of 23 bits take 6 digits, the 55 bits of an MBF double 14
  // and the 52 bits of an IEEE double 13.
  const int exponent_digits = f.mbf || f.size == 4 ? 2 : 3;
  const int fraction_digits = f.mbf ? (f.size == 4 ? 6 : 14) : (f.size == 4 ? 6 : 13);
  char text[128];
  std::snprintf(text, sizeof text, "sign %u  exponent %0*llX  fraction %0*llX", f.sign,
                exponent_digits, static_cast<unsigned long long>(f.exponent), fraction_digits,
                static_cast<unsigned long long>(f.fraction));
  std::string result = text;
  if (f.subnormal) result += " (subnormal)";
  if (f.power) result += " (2^" + std::to_string(*f.power) + ")";
  return result;
}

void print(const msbin::value_description& d) {
  std::printf("%s: %s\n", d.input.c_str(), std::string(msbin::kind_label(d.given)).c_str());
  if (!d.value.empty()) std::printf("  value    %s\n", d.value.c_str());
  if (!d.exactly.empty()) std::printf("  exactly  %s\n", d.exactly.c_str());
  for (const msbin::value_form& f : d.forms) {
    const std::string how(msbin::exactness_label(f.how));
    // An impossible form has no bytes to show, and fields_text gives it an empty text, so its line
    // may hold nothing but the reason.
    const std::string bytes =
        f.how == msbin::exactness::impossible ? "-" : msbin::hex_bytes(f.bits, f.size);
    std::string line = fields_text(f);
    if (f.basic_overflow) line += ", BASIC's overflow value";
    // The comma is added only after earlier text, so a reason that stands alone does not start
    // with one.
    if (!f.why.empty()) line += line.empty() ? f.why : ", " + f.why;
    std::printf("  %-11s  %-23s  %-10s  %s\n", std::string(f.name).c_str(), bytes.c_str(),
                how.c_str(), line.c_str());
  }
}

}  // namespace

// Values are handled in order and the first that cannot be read ends the run with a failure; the
// descriptions before it have already been printed.
int show(const std::vector<std::string>& values) {
  bool first = true;
  for (const std::string& text : values) {
    if (!first) std::printf("\n");
    first = false;
    const std::optional<msbin::value_description> described = msbin::describe(text);
    if (!described) {
      throw failure(msbin::not_a_value(text));
    }
    // The note goes to standard error, so standard output holds only descriptions.
    if (described->digits_read_as_bytes) {
      std::fprintf(stderr, "mbf: %s\n", msbin::read_as_bytes_note(text).c_str());
    }
    print(*described);
  }
  // Output may still sit in the buffer, so a full disk can show only at the flush. The stream's
  // error flag stays set, so this one test also covers the earlier printf calls.
  std::fflush(stdout);
  if (std::ferror(stdout)) fail_with_errno("standard output");
  return 0;
}

command_runner add_show_command(CLI::App& app) {
  // Shared with the returned runner, since parsing fills the list after this function has ended.
  auto values = std::make_shared<std::vector<std::string>>();
  CLI::App* command =
      app.add_subcommand("show", "Explain values: MBF bytes in hex, or decimal numbers");
  command->footer(
      "A VALUE of 8 or 16 hex digits is MBF bytes in the order they are stored (as od -tx1\n"
      "prints them), with or without spaces between bytes or a leading 0x: 03B24982,\n"
      "\"03 B2 49 82\", 0x03B24982. Anything else is a decimal number: 3.15149, -1e5, inf.\n"
      "Bare decimal digits of that length (12345678) are read as bytes, with a note on\n"
      "standard error: write 12345678.0 for the number.");
  command->add_option("VALUE", *values, "03B24982, \"03 B2 49 82\", 3.15149, ...")->required();
  return [=] { return show(*values); };
}

}  // namespace mbf
