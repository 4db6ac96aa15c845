// What output_file does on every system; output_posix.cpp and output_windows.cpp hold the rest.
#include "output.hpp"

#include <cstring>

#include "failure.hpp"

namespace mbf {

void output_file::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Large blocks go straight to the file, after what the buffer holds: gathering them into
  // fewer writes saves less than the pass over their bytes that copying them costs.
  if (size >= buffer_.size() / 8) {
    flush();
    write_all(bytes, size);
    return;
  }
  if (used_ + size > buffer_.size()) flush();
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
}

void output_file::flush() {
  write_all(buffer_.data(), used_);
  used_ = 0;
}

void refuse_output_over_input(const input_file& input, const std::string& output) {
  if (output != "-" && input.is(output)) {
    throw failure(output + ": is the input file; write the output to another file");
  }
}

}  // namespace mbf
