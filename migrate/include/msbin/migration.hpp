// A folder of old files migrated in one step: every program listed, every data file matched to
// the programs that open it and dumped with their views, the files no program claims guessed,
// and a report of what was decided and what a careful person would want to know. The files are
// given and the outputs returned in memory, so that every front end writes them its own way.
#ifndef MSBIN_MIGRATION_HPP
#define MSBIN_MIGRATION_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msbin/sessions.hpp"

namespace msbin {

struct folder_file {
  folder_file() = default;
  folder_file(std::string path_, std::vector<unsigned char> bytes_, std::string skipped_ = {})
      : path(std::move(path_)), bytes(std::move(bytes_)), skipped(std::move(skipped_)) {}

  std::string path;  // relative to the folder, with / between its parts
  std::vector<unsigned char> bytes;
  // Why the front end did not read it ("a FIFO", "a link to nothing"), for the report; empty
  // for a file read.
  std::string skipped;
};

struct migrate_settings {
  // How the tables are written: format, encoding, trim, record numbers and the like. Its
  // layout, skip, record choice and kinds are the migration's own and are not read.
  dump_settings dump;
  std::size_t jobs = 0;  // files migrated at once; 0 for every processor
};

struct migrate_output {
  std::string path;  // relative to the output folder, with / between its parts
  std::string bytes;
};

struct migrate_summary {
  std::size_t programs = 0;             // listed
  std::size_t unreadable_programs = 0;  // a tokenised or protected program that did not list whole
  std::size_t data_files = 0;           // files neither a program nor plain text
  std::size_t matched = 0;              // dumped with the views of a program
  std::size_t guessed = 0;              // dumped with a strong guess
  std::size_t weak = 0;                 // a weak guess, listed with its evidence, not dumped
  std::size_t left_alone = 0;           // no guess, or a layout that did not fit
  std::size_t text_files = 0;           // plain text, not looked at further
  std::size_t skipped = 0;              // not read by the front end (folder_file::skipped)
};

struct migration {
  // The listings (PATH.txt), the tables (PATH.csv and PATH-header.csv beside it, ...) sorted
  // by path, then report.json and REPORT.md last, so that a front end writing them in order
  // leaves no report when an output fails. No two paths are the same with case ignored, and
  // none is the folder of another: a name another output has already taken gets a number
  // before its extension (GRADES.DAT-header~2.csv), the report says so. The same files give
  // the same bytes.
  std::vector<migrate_output> outputs;
  migrate_summary summary;
  // What the report says that a person must not miss, one line each, "PATH: what", by path:
  // a program's layout that does not fit its file's bytes, bytes no table shows.
  std::vector<std::string> warnings;
};

/**
 * Migrates the files of a folder. A program is a file of the tokenised or protected form that
 * lists, or a text file named .BAS; its listing goes to PATH.txt, and its $INCLUDE files are
 * found beside it. A data file is any other
 * file that is not plain text. Each data file is matched to the programs whose views name it
 * (plan_views), those in its own directory first, and dumped with the first one's plan; the
 * others are named in the report. A data file no program claims is guessed (guess_layout): a
 * strong guess is dumped, a weak one listed with its evidence; a file of a kind that holds no
 * records is left alone as that kind, and for a BSAVE image the programs in its directory
 * that BLOAD and name it in a string are named. The report says per data file
 * its size, records, layout, where the layout came from, its outputs and what the bytes hold
 * that a careful person would want to know. Calls progress, from any thread but one at a time,
 * with the bytes of the folder done. Throws only std::bad_alloc, what settings_error the
 * dump settings raise, and settings_error for a path that is absolute, empty, has an empty,
 * "." or ".." part, or is given twice.
 */
migration migrate_folder(const std::vector<folder_file>& files, const migrate_settings& settings,
                         const std::function<void(std::uint64_t)>& progress = {});

/**
 * What a migration did, in the words every front end says it: "2 programs listed; 4 data files:
 * 1 matched to programs, 1 guessed, 1 weak guess, 1 left alone"; then, when there are any,
 * "; 1 program not listed", "; 3 plain text files", "; 1 skipped".
 */
std::string summary_words(const migrate_summary& summary);

/**
 * A path as the report shows it, in REPORT.md and in report.json alike: its UTF-8 as it is,
 * each byte that is not part of UTF-8 or is a control byte written \xHH (two upper-case hex
 * digits) and a backslash written \\, so that the shown form gives the name's bytes back.
 */
std::string shown_name(std::string_view path);

}  // namespace msbin

#endif  // MSBIN_MIGRATION_HPP
