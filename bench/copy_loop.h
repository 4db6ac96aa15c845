#ifndef MSBIN_BENCH_COPY_LOOP_H
#define MSBIN_BENCH_COPY_LOOP_H

#include <cstddef>

// Copies count 8-byte words from src to dest with a plain loop, one word at a time, built for
// the instruction set that the array kernels run (msbin::detail::dispatched_set()).
void copy_words(const void* src, void* dest, std::size_t count);

#endif  // MSBIN_BENCH_COPY_LOOP_H
