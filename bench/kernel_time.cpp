// Times the array kernel alone on a file of MBF singles, for bench/dump_load's ratio of dump and
// load to the conversion itself: the file is read into memory once, then converted to IEEE
// singles the given number of times; prints the median seconds of one pass and the instruction
// set the kernels dispatched to.
//
//   kernel_time FILE [PASSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "msbin/array.h"
#include "msbin/detail/clones.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kernel_time FILE [PASSES]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  const int passes = argc == 3 ? std::atoi(argv[2]) : 5;
  const std::size_t count = bytes.size() / 4;
  std::vector<float> out(count);
  std::vector<double> seconds;
  for (int i = 0; i < passes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    msbin_mbf4_to_ieee4(bytes.data(), out.data(), count);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.6f %s\n", seconds[seconds.size() / 2],
              msbin::detail::name_of(msbin::detail::dispatched_set()));
  return 0;
}
