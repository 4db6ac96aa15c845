/*
 * Reads and writes whole files in binary mode, and keeps a temporary directory for the life of an
 * object. The constructor sets path_ once, the other members work on that path, and the destructor
 * deletes the tree.
 */
#include "msbin/test/scratch.hpp"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace msbin::test {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open makes write do nothing and leaves the stream failed, so this one check covers
  // opening, writing and flushing the buffered bytes.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

bool read_file(const fs::path& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string read_file(const fs::path& path) {
  std::string content;
  read_file(path, content);
  return content;
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

scratch_dir::scratch_dir(std::string_view prefix) {
  // mkdtemp needs the six X at the end and overwrites them in place, so pattern holds the real
  // name only after the call.
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  }
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void scratch_dir::put(const std::string& name, std::string_view content) const {
  write_file(path_ / name, content);
}

std::string scratch_dir::get(const std::string& name) const { return read_file(path_ / name); }

bool scratch_dir::has(const std::string& name) const { return fs::exists(path_ / name); }

// A name that does not exist is no error here.
void scratch_dir::remove(const std::string& name) const { fs::remove(path_ / name); }

std::set<std::string> scratch_dir::names() const {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(path_)) {
    found.insert(entry.path().filename().string());
  }
  return found;
}

void scratch_dir::clear() const {
  for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
}

}  // namespace msbin::test
