// The command's files as the sessions' sources and sinks, and the sessions' errors as the
// command's failures.
#ifndef MSBIN_CLI_RECORD_INPUT_HPP
#define MSBIN_CLI_RECORD_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "input.hpp"
#include "msbin/record_error.hpp"
#include "msbin/sessions.hpp"
#include "output.hpp"

namespace mbf {

// An input file as a session reads it; a regular file lends its bytes through mappings of the
// page cache.
class file_source final : public msbin::byte_source {
 public:
  explicit file_source(input_file& input) : input_(input) {}
  std::size_t read(unsigned char* buffer, std::size_t size) override;
  std::uint64_t skip(std::uint64_t count) override;
  std::optional<std::uint64_t> size() const override;
  const unsigned char* borrow(std::size_t size) override;
  std::uint64_t position() const { return position_; }

 private:
  input_file& input_;
  std::uint64_t position_ = 0;
  std::unique_ptr<input_file::window> lent_;
};

class file_sink final : public msbin::byte_sink {
 public:
  explicit file_sink(output_file& output) : output_(output) {}
  void write(const void* data, std::size_t size) override { output_.write(data, size); }
  bool can_rewrite() const override { return output_.can_rewrite(); }
  void rewrite(std::uint64_t offset, std::string_view bytes) override {
    output_.rewrite(offset, bytes);
  }

 private:
  output_file& output_;
};

// Runs body, turning a session's errors into failures: a setting's as it is, the input's
// after its name.
template <typename Body>
decltype(auto) as_failure(const std::string& input_name, Body&& body) {
  try {
    return body();
  } catch (const msbin::settings_error& e) {
    throw failure(e.what());
  } catch (const msbin::input_error& e) {
    throw failure(input_name + ": " + e.what());
  } catch (const msbin::record_error& e) {
    throw failure(input_name + ": " + e.what());
  }
}

// Prints the notices after the input's name on standard error.
void say(const std::string& input_name, const msbin::notices& notices);

}  // namespace mbf

#endif  // MSBIN_CLI_RECORD_INPUT_HPP
