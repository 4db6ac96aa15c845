/*
 * Counts the processors this process may run on, from its affinity mask, so one held to 2 of 16
 * gets 2; a failed query or a zero count gives 1.
 */
#include "ordered_work.hpp"

#ifdef _WIN32
#include <windows.h>

#include <bit>
#else
#include <sched.h>
#endif

namespace mbf {

std::size_t available_processors() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  const int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? static_cast<std::size_t>(count) : 1;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
#endif
}

}  // namespace mbf
