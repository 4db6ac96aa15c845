// Throughput of the array conversions against memcpy, a plain copy loop and a loop calling
// the scalar msbin function once per value, all on the same inputs in one run. Each benchmark
// takes the input size in bytes as its argument. After the run, a table states every direction
// as ratios to those baselines, from the medians when the run has repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "copy_loop.h"
#include "msbin/array.h"
#include "msbin/detail/clones.hpp"
#include "msbin/msbin.h"

namespace {

constexpr std::int64_t in_cache = std::int64_t{16} << 10;
constexpr std::int64_t out_of_cache = std::int64_t{64} << 20;

enum class input { ieee4, mbf4, ieee8, mbf8 };

// Prices and measurements: magnitudes spread evenly over 10^-3 to 10^7, either sign, and one
// value in 4096 without an MBF form (an infinity or a NaN). MBF doubles use all 55 fraction
// bits, as values computed in BASIC do.
std::vector<unsigned char> make_input(input kind, std::size_t bytes) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> exponent(-3.0, 7.0);
  std::vector<unsigned char> data(bytes);
  const bool single = kind == input::ieee4 || kind == input::mbf4;
  const std::size_t width = single ? 4 : 8;
  for (std::size_t i = 0; i < bytes / width; ++i) {
    const std::uint64_t bits = random();
    double value = std::pow(10.0, exponent(random));
    if (bits & 1) value = -value;
    if (bits % 4096 == 2) value = bits & 2 ? INFINITY : NAN;
    unsigned char* at = data.data() + i * width;
    if (single) {
      const auto f = static_cast<float>(value);
      if (kind == input::ieee4) {
        std::memcpy(at, &f, 4);
      } else if (_fieeetomsbin(&f, reinterpret_cast<float*>(at)) != 0) {
        std::memset(at, 0, 4);
      }
    } else if (kind == input::ieee8) {
      std::memcpy(at, &value, 8);
    } else {
      double mbf = 0;
      _dieeetomsbin(&value, &mbf);
      std::uint64_t word;
      std::memcpy(&word, &mbf, 8);
      if (word >> 56 != 0) word |= bits >> 61;  // the three fraction bits IEEE cannot hold
      std::memcpy(at, &word, 8);
    }
  }
  return data;
}

// Inputs are made once per kind and size and shared by all repetitions.
const std::vector<unsigned char>& input_of(input kind, std::int64_t bytes) {
  static std::map<std::pair<input, std::int64_t>, std::vector<unsigned char>> made;
  auto& data = made[{kind, bytes}];
  if (data.empty()) data = make_input(kind, static_cast<std::size_t>(bytes));
  return data;
}

// The source and destination of every benchmark, at the same places for all of them: both
// start on a cache line, half a page apart, since loads from an address that a pending store
// matches in its low 12 bits stall, and the distance malloc happens to choose would otherwise
// decide the in-cache figures.
class buffers {
 public:
  buffers(const std::vector<unsigned char>& input)
      : bytes_(input.size()), storage_(2 * input.size() + 3 * page) {
    const auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    const std::size_t start = (page - base % page) % page;
    src_ = storage_.data() + start;
    dest_ = src_ + (bytes_ + page - 1) / page * page + page / 2;
    std::memcpy(src_, input.data(), bytes_);
  }
  const unsigned char* src() const { return src_; }
  unsigned char* dest() { return dest_; }
  std::size_t size() const { return bytes_; }

 private:
  static constexpr std::size_t page = 4096;
  std::size_t bytes_;
  std::vector<unsigned char> storage_;
  unsigned char* src_;
  unsigned char* dest_;
};

// Counts the input bytes and the values (or, for the copies, the 8-byte words) they hold.
void finish(benchmark::State& state, std::size_t value_size) {
  const std::int64_t bytes = static_cast<std::int64_t>(state.iterations()) * state.range(0);
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(bytes / static_cast<std::int64_t>(value_size));
}

void BM_memcpy(benchmark::State& state) {
  buffers b(input_of(input::ieee8, state.range(0)));
  for (auto _ : state) {
    std::memcpy(b.dest(), b.src(), b.size());
    benchmark::DoNotOptimize(b.dest());
    benchmark::ClobberMemory();
  }
  finish(state, 8);
}

void BM_copy(benchmark::State& state) {
  buffers b(input_of(input::ieee8, state.range(0)));
  for (auto _ : state) {
    copy_words(b.src(), b.dest(), b.size() / 8);
    benchmark::DoNotOptimize(b.dest());
    benchmark::ClobberMemory();
  }
  finish(state, 8);
}

// One direction: the array function, and the scalar function applied to each value in turn.
template <class Value>
struct direction {
  input from;
  msbin_array_result (*array)(const void* src, void* dest, std::size_t count);
  int (*scalar)(const Value* src, Value* dest);
};

const direction<float> mbf4_to_ieee4{input::mbf4,
                                     [](const void* src, void* dest, std::size_t count) {
                                       msbin_mbf4_to_ieee4(src, static_cast<float*>(dest), count);
                                       return msbin_array_result{0, count};
                                     },
                                     _fmsbintoieee};
const direction<float> ieee4_to_mbf4{input::ieee4,
                                     [](const void* src, void* dest, std::size_t count) {
                                       return msbin_ieee4_to_mbf4(static_cast<const float*>(src),
                                                                  dest, count);
                                     },
                                     _fieeetomsbin};
const direction<double> mbf8_to_ieee8{input::mbf8,
                                      [](const void* src, void* dest, std::size_t count) {
                                        return msbin_mbf8_to_ieee8(src, static_cast<double*>(dest),
                                                                   count);
                                      },
                                      _dmsbintoieee};
const direction<double> ieee8_to_mbf8{input::ieee8,
                                      [](const void* src, void* dest, std::size_t count) {
                                        return msbin_ieee8_to_mbf8(static_cast<const double*>(src),
                                                                   dest, count);
                                      },
                                      _dieeetomsbin};

// Converts the input value by value; refused values leave zeros, as the arrays write for
// the positive ones.
template <class Value>
void per_value(const direction<Value>& d, const unsigned char* src, unsigned char* dest,
               std::size_t bytes) {
  for (std::size_t i = 0; i < bytes / sizeof(Value); ++i) {
    Value in;
    Value out{};
    std::memcpy(&in, src + i * sizeof(Value), sizeof in);
    d.scalar(&in, &out);
    std::memcpy(dest + i * sizeof(Value), &out, sizeof out);
  }
}

template <class Value>
void BM_array(benchmark::State& state, const direction<Value>& d) {
  buffers b(input_of(d.from, state.range(0)));
  const std::size_t count = b.size() / sizeof(Value);
  std::vector<unsigned char> expected(b.size());
  per_value(d, b.src(), expected.data(), b.size());
  d.array(b.src(), b.dest(), count);
  std::vector<unsigned char> got(b.dest(), b.dest() + b.size());
  // A refused single is an MBF zero that keeps its sign in the array output, and the
  // destination's previous zero in the per-value output; clear the sign to compare.
  if (d.from == input::ieee4) {
    for (std::size_t i = 0; i < got.size(); i += sizeof(Value)) {
      if (got[i + sizeof(Value) - 1] == 0) got[i + sizeof(Value) - 2] &= 0x7F;
    }
  }
  if (got != expected) {
    state.SkipWithError("the array output differs from the per-value output");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.array(b.src(), b.dest(), count));
    benchmark::ClobberMemory();
  }
  finish(state, sizeof(Value));
}

template <class Value>
void BM_per_value(benchmark::State& state, const direction<Value>& d) {
  buffers b(input_of(d.from, state.range(0)));
  for (auto _ : state) {
    per_value(d, b.src(), b.dest(), b.size());
    benchmark::DoNotOptimize(b.dest());
    benchmark::ClobberMemory();
  }
  finish(state, sizeof(Value));
}

// The console output, and after it a table of each direction's throughput as ratios to
// memcpy out of cache, to the copy loop in cache and to the per-value loop at both sizes.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[key] = rate->second.value;
      } else if (run.run_type == Run::RT_Iteration) {
        singles_[key] = rate->second.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string small = std::to_string(in_cache);
    const std::string large = std::to_string(out_of_cache);
    std::printf("\n%s, per direction (input bytes per second), %s copies\n",
                medians_.empty() ? "Single runs" : "Medians of the repetitions",
                msbin::detail::name_of(msbin::detail::dispatched_set()));
    std::printf("%-14s %10s %10s %10s %10s %12s %12s %11s %11s\n", "direction", "16K GB/s",
                "64M GB/s", "16K Gval/s", "64M Gval/s", "64M/memcpy", "16K/copy", "16K/value",
                "64M/value");
    const double memcpy_large = rate("BM_memcpy/" + large);
    const double copy_small = rate("BM_copy/" + small);
    for (const char* name : {"mbf4_to_ieee4", "ieee4_to_mbf4", "mbf8_to_ieee8", "ieee8_to_mbf8"}) {
      const std::string array = std::string("BM_") + name;
      const std::string value = array + "_per_value";
      const double s = rate(array + "/" + small);
      const double l = rate(array + "/" + large);
      const double size = array.back() == '4' ? 4 : 8;  // bytes per value
      std::printf("%-14s %10.2f %10.2f %10.2f %10.2f %11.3fx %11.3fx %10.1fx %10.1fx\n", name,
                  s / 1e9, l / 1e9, s / size / 1e9, l / size / 1e9, l / memcpy_large,
                  s / copy_small, s / rate(value + "/" + small), l / rate(value + "/" + large));
    }
    std::printf("%-14s %10.2f %10.2f\n", "memcpy", rate("BM_memcpy/" + small) / 1e9,
                memcpy_large / 1e9);
    std::printf("%-14s %10.2f %10.2f\n", "copy loop", copy_small / 1e9,
                rate("BM_copy/" + large) / 1e9);
    std::fflush(stdout);
  }

 private:
  // Returns the median rate of a benchmark, or its only rate; NaN when it did not run.
  double rate(const std::string& key) const {
    if (auto found = medians_.find(key); found != medians_.end()) return found->second;
    if (auto found = singles_.find(key); found != singles_.end()) return found->second;
    return NAN;
  }

  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

template <class Value>
void register_direction(const std::string& name, const direction<Value>& d) {
  benchmark::RegisterBenchmark(("BM_" + name).c_str(), BM_array<Value>, d)
      ->Arg(in_cache)
      ->Arg(out_of_cache);
  benchmark::RegisterBenchmark(("BM_" + name + "_per_value").c_str(), BM_per_value<Value>, d)
      ->Arg(in_cache)
      ->Arg(out_of_cache);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_memcpy", BM_memcpy)->Arg(in_cache)->Arg(out_of_cache);
  benchmark::RegisterBenchmark("BM_copy", BM_copy)->Arg(in_cache)->Arg(out_of_cache);
  register_direction("mbf4_to_ieee4", mbf4_to_ieee4);
  register_direction("ieee4_to_mbf4", ieee4_to_mbf4);
  register_direction("mbf8_to_ieee8", mbf8_to_ieee8);
  register_direction("ieee8_to_mbf8", ieee8_to_mbf8);
  benchmark::AddCustomContext("kernels and copy loop",
                              msbin::detail::name_of(msbin::detail::dispatched_set()));
  benchmark::AddCustomContext("compiler", MSBIN_BENCH_COMPILER);
  benchmark::AddCustomContext("flags", MSBIN_BENCH_FLAGS);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
