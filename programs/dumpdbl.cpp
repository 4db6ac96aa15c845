// Reads the five MBF doubles of "dmbf.dat" in the current directory and prints each as a
// decimal, one "%f" line per record. A longer file's further records are ignored. A shorter
// one has its complete records printed, then one line on standard error and exit status 1;
// so does any read or write failure.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msbin/msbin.h"

namespace {

constexpr const char* file_name = "dmbf.dat";
constexpr int record_count = 5;

int fail(const char* name) {
  std::fprintf(stderr, "dumpdbl: %s: %s\n", name, std::strerror(errno));
  return 1;
}

}  // namespace

int main() {
  std::FILE* basic = std::fopen(file_name, "rb");
  if (basic == nullptr) return fail(file_name);

  double dmsbin[record_count];
  const std::size_t records = std::fread(dmsbin, sizeof dmsbin[0], record_count, basic);
  if (std::ferror(basic)) return fail(file_name);
  const long bytes = std::ftell(basic);

  for (int i = 0; i < static_cast<int>(records); ++i) {
    double ieee;
    _dmsbintoieee(&dmsbin[i], &ieee);
    std::printf("%f\n", ieee);
  }
  if (std::fflush(stdout) != 0) return fail("standard output");

  if (records < record_count) {
    std::fprintf(stderr, "dumpdbl: %s: short file: %ld bytes hold %zu of the %d records\n",
                 file_name, bytes, records, record_count);
    return 1;
  }
  return 0;
}
