// Writes a file of MBF records for timing the mbf tool: price-like values, as a BASIC program
// keeping quotes or ledgers would have stored them.
//
//   mbf_data mbf4|mbf8 BYTES FILE
//
// Values have two decimals and magnitudes spread evenly over 10^-2 to 10^5, either sign,
// rounded to the record's precision; a few are zero.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msbin/array.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "mbf4") != 0 && std::strcmp(argv[1], "mbf8") != 0)) {
    std::fprintf(stderr, "usage: mbf_data mbf4|mbf8 BYTES FILE\n");
    return 2;
  }
  const bool single = std::strcmp(argv[1], "mbf4") == 0;
  const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  std::mt19937_64 random(19830301);
  std::uniform_real_distribution<double> exponent(-2.0, 5.0);
  constexpr std::size_t chunk = 1 << 16;
  std::vector<double> doubles(chunk);
  std::vector<float> floats(chunk);
  std::vector<unsigned char> mbf(chunk * 8);
  const std::size_t width = single ? 4 : 8;
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, (bytes - done) / width));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t bits = random();
      double value = std::round(std::pow(10.0, exponent(random)) * 100) / 100;
      if (bits & 1) value = -value;
      if (bits % 64 == 2) value = 0;
      doubles[i] = value;
      floats[i] = static_cast<float>(value);
    }
    if (single) {
      msbin_ieee4_to_mbf4(floats.data(), mbf.data(), n);
    } else {
      msbin_ieee8_to_mbf8(doubles.data(), mbf.data(), n);
    }
    if (std::fwrite(mbf.data(), width, n, out) != n) {
      std::perror(argv[3]);
      return 1;
    }
    done += n * width;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
