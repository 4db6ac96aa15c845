// From a program's record views to the dumps of one data file: which views are the file's,
// which records each of them reads, and what was decided, a line per view. The command line's
// dump --program and load --program and the migration of a folder share this plan, and so can
// the Python package and the web page.
#ifndef MSBIN_MIGRATE_HPP
#define MSBIN_MIGRATE_HPP

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msbin/basic/program_layout.hpp"

namespace msbin {

// Whether one of the names a program can give a view's file is file_name: the last part of a
// path on this machine, compared as DOS compares names (case ignored), the drive and directory
// the program gives dropped.
bool view_names_file(const basic::record_view& view, std::string_view file_name);

enum class view_role {
  data,         // the file's records after any header records: the main output
  own_records,  // header records at fixed numbers (GET #1,1): an output of their own
  unused,       // laid over records another view is used for, or of another record length
};

struct view_use {
  basic::record_view view;
  view_role role = view_role::unused;
  // The records it is used for, numbered as GET numbers them; no last for the data view.
  std::uint64_t first_record = 1;
  std::optional<std::uint64_t> last_record;
  // What its output's name gets (kind_file): "header" for the one view of header records,
  // "record-N" when there are several; empty for the data view and the unused ones.
  std::string output_suffix;
  // Why it was used so or not used, for its line on standard error.
  std::string reason;
};

// The views of one data file: the data view first, then the views of header records by their
// first record, then the unused ones. Empty when no view names the file or none has a layout.
struct view_plan {
  std::vector<view_use> uses;
  // Whether the data view's layout fits the file's bytes as guess --program judges it; true
  // when the plan was made without the bytes. misfit says why not ("field p, bytes 1-4: ...").
  bool data_fits = true;
  std::string misfit;
  // The data view; requires !uses.empty().
  const view_use& data() const { return uses.front(); }
};

/**
 * Plans the dump of the data file file_name (its name, not its path) from the views of a
 * program. Views with a layout and a record length that name the file count; the first view
 * that reads records chosen at run time ("from 2", "next", "by N+1") or no record at all is the
 * data view, and one whose records are all fixed numbers is a view of header records when
 * those numbers, with the other header views', are records 1 to K and no other view claims
 * them. The data view then gets records K+1 on; another data view, a header view laid over
 * another's records and a view of another record length are unused. With no view of records
 * chosen at run time, the first view is the data view for every record.
 */
view_plan plan_views(const basic::program_layouts& layouts, std::string_view file_name);

/**
 * Plans the dump of the data file file_name whose bytes are data: as above, but each view that
 * could be the data view is first checked against the bytes (guess::check_layout), and the
 * first that fits is the data view; the others are unused, and those that do not fit say why.
 * When none fits the choice is made as without the bytes, and data_fits and misfit say so.
 */
view_plan plan_views(const basic::program_layouts& layouts, std::string_view file_name,
                     std::span<const unsigned char> data);

// One line that says what the plan does with a use: "records 2 on: nm:s20,cl:s4r (lines 10,
// 40, 90)"; output, when not empty, is where its rows go.
std::string describe_use(const view_use& use, const std::string& output = "");

}  // namespace msbin

#endif  // MSBIN_MIGRATE_HPP
