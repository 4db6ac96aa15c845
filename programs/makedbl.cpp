// Writes five MBF doubles, k x 3.15149 for k = 0 to 4, to "dmbf.dat" in the current directory.
// Exits 1 with one line on standard error if the file cannot be written completely.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msbin/msbin.h"

namespace {

constexpr const char* file_name = "dmbf.dat";

int fail() {
  std::fprintf(stderr, "makedbl: %s: %s\n", file_name, std::strerror(errno));
  return 1;
}

}  // namespace

int main() {
  std::FILE* basic = std::fopen(file_name, "wb");
  if (basic == nullptr) return fail();

  for (int i = 0; i < 5; ++i) {
    double ieee = i * 3.15149;
    double dmsbin = 0;
    _dieeetomsbin(&ieee, &dmsbin);
    if (std::fwrite(&dmsbin, sizeof dmsbin, 1, basic) != 1) return fail();
  }
  // Buffered bytes reach the file only here, so a full disk shows up at the close.
  if (std::fclose(basic) != 0) return fail();
  return 0;
}
