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
#include <vector>

#include "msbin/sessions.hpp"

namespace msbin {

struct folder_file {
  std::string path;  // relative to the folder, with / between its parts
  std::vector<unsigned char> bytes;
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
  std::size_t unreadable_programs = 0;  // a tokenised or protected program that did not list
  std::size_t data_files = 0;           // files neither a program nor plain text
  std::size_t matched = 0;              // dumped with the views of a program
  std::size_t guessed = 0;              // dumped with a strong guess
  std::size_t weak = 0;                 // a weak guess, listed with its evidence, not dumped
  std::size_t left_alone = 0;           // no guess, or a layout that did not fit
  std::size_t text_files = 0;           // plain text, not looked at further
};

struct migration {
  // The listings (PATH.txt), the tables (PATH.csv and PATH-header.csv beside it, ...),
  // REPORT.md and report.json, sorted by path; the same files give the same bytes.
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
 * strong guess is dumped, a weak one listed with its evidence. The report says per data file
 * its size, records, layout, where the layout came from, its outputs and what the bytes hold
 * that a careful person would want to know. Calls progress, from any thread but one at a time,
 * with the bytes of the folder done. Throws only std::bad_alloc and what settings_error the
 * dump settings raise.
 */
migration migrate_folder(const std::vector<folder_file>& files, const migrate_settings& settings,
                         const std::function<void(std::uint64_t)>& progress = {});

/**
 * What a migration did, in the words every front end says it: "2 programs listed; 4 data files:
 * 1 matched to programs, 1 guessed, 1 weak guess, 1 left alone".
 */
std::string summary_words(const migrate_summary& summary);

}  // namespace msbin

#endif  // MSBIN_MIGRATION_HPP
