// Dumps a record to CSV and to JSON Lines and loads each back, through the installed headers:
// the record codec of msbin::records with the decimal text of msbin::text, and the rows of
// msbin::formats, whose readers are libcsv and nlohmann::json.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "msbin/code_page.hpp"
#include "msbin/decimal_text.hpp"
#include "msbin/layout.hpp"
#include "msbin/record_codec.hpp"
#include "msbin/row_format.hpp"
#include "msbin/row_reader.hpp"
#include "msbin/row_writer.hpp"

namespace {

struct format_case {
  msbin::row_format format;
  std::string_view text;  // what the record dumps to, header included
};

constexpr format_case format_cases[] = {
    {msbin::row_format::csv, "price,name\n3.15149,ACME\n"},
    {msbin::row_format::jsonl, "{\"price\":3.15149,\"name\":\"ACME\"}\n"},
};

}  // namespace

int main() {
  const msbin::layout fields = msbin::parse_layout("price:mbf4, name:s6");
  const msbin::code_page strings;
  msbin::record_codec codec(fields, strings, msbin::decimal_number_text());

  // 3.15149 as an MBF single, then a name padded with spaces as LSET pads it.
  const unsigned char record[10] = {0x03, 0xB2, 0x49, 0x82, 'A', 'C', 'M', 'E', ' ', ' '};
  for (const format_case& row : format_cases) {
    msbin::row_writer out(row.format, fields);
    out.header();
    codec.dump(record, 1, out);
    if (out.data() != row.text) {
      std::fprintf(stderr, "dumped %.*s\n", static_cast<int>(out.size()), out.data().data());
      return 1;
    }
    std::istringstream in{std::string(out.data())};
    const auto reader = msbin::make_row_reader(row.format, fields, in);
    msbin::row cells;
    unsigned char back[sizeof record] = {};
    if (!reader->next(cells)) return 1;
    codec.load(cells, back);
    if (std::memcmp(back, record, sizeof record) != 0 || reader->next(cells)) return 1;
  }
  std::puts("msbin tool consumer: ok");
  return 0;
}
