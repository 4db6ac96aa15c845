// Converts a few values both ways through the installed C++ interface.
#include <cstdio>
#include <vector>

#include "msbin/array.hpp"

int main() {
  const std::vector<double> prices = {1.0, 3.15149, -0.5, 1e300};
  std::vector<unsigned char> mbf(prices.size() * 8);
  const msbin::array_result refused = msbin::ieee8_to_mbf8(prices, mbf);
  // 1e300 is beyond the MBF double range, so only index 3 is refused.
  if (refused.count != 1 || refused.first != 3) return 1;
  // Each value's exponent is its last byte: 0x81 for 1.0, one more per doubling.
  if (mbf[7] != 0x81 || mbf[15] != 0x82 || mbf[23] != 0x80) return 1;

  std::vector<double> back(prices.size());
  const msbin::array_result lost = msbin::mbf8_to_ieee8(mbf, back);
  // The refused element reads back as 0.0; the others return exactly, as MBF doubles hold more
  // mantissa bits.
  if (lost.count != 0 || back[0] != prices[0] || back[1] != prices[1] || back[2] != prices[2] ||
      back[3] != 0.0) {
    return 1;
  }
  std::puts("msbin C++ consumer: ok");
  return 0;
}
