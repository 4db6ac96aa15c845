// Scratch directories for tests that run programs on files, and whole-file reads and writes.
#ifndef MSBIN_TEST_SCRATCH_HPP
#define MSBIN_TEST_SCRATCH_HPP

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace msbin::test {

// Writes content to path, replacing what was there. Throws std::runtime_error when it cannot.
void write_file(const std::filesystem::path& path, std::string_view content);
// The contents of path; false when it cannot be read.
bool read_file(const std::filesystem::path& path, std::string& content);
// The contents of path; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Names joined by single spaces, in the set's order, for comparisons that print well.
std::string joined(const std::set<std::string>& names);

// A fresh directory under the system's temporary directory, named after prefix, removed with
// all it holds when the object goes. Throws std::system_error when it cannot be made.
class scratch_dir {
 public:
  explicit scratch_dir(std::string_view prefix = "msbin");
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void put(const std::string& name, std::string_view content) const;
  std::string get(const std::string& name) const;
  bool has(const std::string& name) const;
  void remove(const std::string& name) const;
  // The names of the entries directly inside.
  std::set<std::string> names() const;
  // Removes everything inside, keeping the directory.
  void clear() const;

 private:
  std::filesystem::path path_;
};

}  // namespace msbin::test

#endif
