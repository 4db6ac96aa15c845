// The tool's output files: written under a temporary name and renamed into place only when the
// run succeeds.
#ifndef MSBIN_CLI_OUTPUT_HPP
#define MSBIN_CLI_OUTPUT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.hpp"
#include "msbin/detail/page_buffer.hpp"

namespace mbf {

// Output written under a temporary name in the target's directory and renamed over the target
// by commit(). Until then the target, if it exists, is untouched; a run that fails, throws or
// is stopped by a signal that ends processes by default (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGQUIT, ...) leaves no temporary file behind, and any of those the tool was started with
// ignored (nohup) stays ignored. Through a symbolic link, the file it names is replaced, or
// made, and the link stays. The path "-" writes to standard output, /dev/stdout, /dev/fd/N and
// the like to their descriptor, and a target that is a device, FIFO or socket (/dev/null, a
// terminal) is written to directly. A write past the file-size limit fails as any other
// write does.
class output_file {
 public:
  explicit output_file(const std::string& path);
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  const std::string& name() const { return name_; }
  // Whether the output goes to a terminal.
  bool on_terminal() const;
  void write(const void* data, std::size_t size);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Whether rewrite works: the output is a file of its own (not standard output, a device or
  // a pipe).
  bool can_rewrite() const { return !target_.empty(); }
  // Overwrites bytes written before, at offset from the output's start; requires can_rewrite().
  void rewrite(std::uint64_t offset, std::string_view bytes);
  // Flushes and renames into place; the output is complete once this returns. Like cp, sed -i
  // and sort -o, it leaves the data to reach the disk in the system's own time (no fsync).
  void commit();

 private:
  void flush();
  void write_all(const unsigned char* bytes, std::size_t size);

  std::string name_;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  msbin::detail::page_buffer buffer_;
  std::size_t used_ = 0;
  bool owns_descriptor_ = false;  // false for standard output, and once closed
  bool committed_ = false;
  int pending_ = -1;  // the signal handling's slot for the temporary file
};

// Refuses an output path that names the input file.
void refuse_output_over_input(const input_file& input, const std::string& output);

}  // namespace mbf

#endif  // MSBIN_CLI_OUTPUT_HPP
