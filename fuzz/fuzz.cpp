/*
 * Ends the run on a failed check, flushing the message before abort(), and creates the scratch
 * directory once, when first asked.
 */
#include "fuzz.hpp"

#include <cstdio>
#include <cstdlib>

namespace msbin::fuzz {

void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

const test::scratch_dir& scratch() {
  static const test::scratch_dir directory("msbin-fuzz");
  return directory;
}

}  // namespace msbin::fuzz
