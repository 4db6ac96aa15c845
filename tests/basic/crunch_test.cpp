// The tokeniser against the interpreter's own saves of the fixtures: the text each was made
// from, and the listing of it, both crunch back to the saved bytes.
#include "msbin/basic/crunch.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "msbin/basic/listing.hpp"
#include "program.hpp"

namespace {

using msbin::basic::program_line;
using msbin::testing::bytes;
using msbin::testing::read_fixture;

// The lines of a crunched program whose bytes differ from the saved one's, by number; the link
// is not compared, as it is off whenever a line before it is.
std::set<std::uint32_t> differing_lines(const bytes& saved, const bytes& crunched) {
  const std::vector<program_line> want = msbin::basic::list_tokenised(saved);
  const std::vector<program_line> got = msbin::basic::list_tokenised(crunched);
  const auto text = [](const bytes& b, const std::vector<program_line>& lines, std::size_t n) {
    const std::size_t end = n + 1 < lines.size() ? lines[n + 1].offset : b.size() - 3;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(lines[n].offset + 2),
                       b.begin() + static_cast<std::ptrdiff_t>(end));
  };
  std::set<std::uint32_t> out;
  EXPECT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    if (text(crunched, got, i) != text(saved, want, i)) out.insert(*want[i].number);
  }
  return out;
}

struct exception_case {
  const char* fixture;
  std::set<std::uint32_t> lines;
  const char* reason;
};

// Where typing the source gives other bytes than the interpreter stored: its decimal scaling,
// which rounds a few singles one unit lower than the nearest (11.1429, 3.14159, 1E-36), and the
// oddity .E1.
const exception_case source_exceptions[] = {
    {"MANYLINE", {800, 870, 940, 1010, 1080}, "x.1429 rounded one unit low"},
    {"NUMQUIRK", {20}, "1E-36 one unit low; .E1 stored as 1.469368E-38"},
    {"STRINGS", {80}, "3.14159 rounded one unit low"},
};

// Where crunching the listing gives other bytes: the spaces the listing puts next to keywords
// (PRINT A from the bytes PRINT, A), constants whose 7 or 16 digits do not give back the value
// stored, and the bytes ODDBYTES holds that typing never makes.
const exception_case listing_exceptions[] = {
    {"DBLCONST", {30, 50, 80}, "16 digits do not give back the double"},
    {"EDGES", {10, 20, 70, 80}, "spaces the listing adds next to keywords"},
    {"MANYLINE", {590, 800, 870, 940, 1010, 1080}, "7 digits do not give back the single"},
    {"NUMQUIRK", {20, 30, 40, 50, 60}, "7 digits do not give back the single"},
    {"ODDBYTES", {20, 30, 40, 50, 60, 70, 80}, "hand-made bytes: 0D, 1B, bare A1, E9 E9 ..."},
    {"SNGCONST", {40, 60, 70}, "7 digits do not give back the single"},
    {"STRINGS", {80}, "3.14159 rounded one unit low when typed"},
};

std::set<std::uint32_t> expected(const exception_case* begin, const exception_case* end,
                                 const std::string& name) {
  for (const exception_case* c = begin; c != end; ++c) {
    if (c->fixture == name) return c->lines;
  }
  return {};
}

std::string shown(const std::set<std::uint32_t>& lines) {
  std::string out;
  for (std::uint32_t n : lines) out += std::to_string(n) + " ";
  return out;
}

TEST(crunch, the_source_of_every_fixture_gives_its_saved_bytes) {
  for (const std::string name : msbin::testing::fixtures) {
    if (name == "ODDBYTES") continue;  // made by hand, not typed
    SCOPED_TRACE(name);
    const bytes saved = read_fixture(name + ".BAS");
    const bytes crunched =
        msbin::basic::crunch(msbin::basic::split_text(read_fixture("source/" + name + ".ASC")));
    const std::set<std::uint32_t> want =
        expected(std::begin(source_exceptions), std::end(source_exceptions), name);
    EXPECT_EQ(shown(differing_lines(saved, crunched)), shown(want));
    if (want.empty()) {
      EXPECT_EQ(crunched, saved);
    }
  }
}

TEST(crunch, the_listing_of_every_fixture_gives_its_saved_bytes) {
  for (const std::string name : msbin::testing::fixtures) {
    SCOPED_TRACE(name);
    const bytes saved = read_fixture(name + ".BAS");
    const bytes crunched = msbin::basic::crunch(msbin::basic::list_tokenised(saved));
    const std::set<std::uint32_t> want =
        expected(std::begin(listing_exceptions), std::end(listing_exceptions), name);
    EXPECT_EQ(shown(differing_lines(saved, crunched)), shown(want));
    if (want.empty()) {
      EXPECT_EQ(crunched, saved);
    }
  }
}

}  // namespace
