// Writes five MBF singles, k x 3.15149 for k = 0 to 4, to "fmbf.dat" in the current directory.
// Exits 1 with one line on standard error if the file cannot be written completely.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msbin/msbin.h"

namespace {

constexpr const char* file_name = "fmbf.dat";

int fail() {
  std::fprintf(stderr, "makesng: %s: %s\n", file_name, std::strerror(errno));
  return 1;
}

}  // namespace

int main() {
  std::FILE* basic = std::fopen(file_name, "wb");
  if (basic == nullptr) return fail();

  for (int i = 0; i < 5; ++i) {
    // The product is computed in double and then rounded to single precision.
    float ieee = static_cast<float>(i * 3.15149);
    float fmsbin = 0;
    _fieeetomsbin(&ieee, &fmsbin);
    if (std::fwrite(&fmsbin, sizeof fmsbin, 1, basic) != 1) return fail();
  }
  // Buffered bytes reach the file only here, so a full disk shows up at the close.
  if (std::fclose(basic) != 0) return fail();
  return 0;
}
