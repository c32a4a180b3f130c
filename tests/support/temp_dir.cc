/*
 * Claims a randomly named directory for each TempDir and deletes the whole tree when the object
 * goes. Names pass through Utf8Path on the way in and Utf8Text on the way out, so tests work with
 * plain UTF-8 strings. The random generator is shared by the whole process.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

namespace platform::testing {

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, as the stream iterator then equals the end
  // at once.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

// Tests make directories from several threads at once (programs run side by side).
TempDir::TempDir() {
  static std::mutex drawing;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t drawn = 0;
    {
      // Two threads advancing the generator at once would be a data race; only the draw needs the
      // lock.
      const std::lock_guard lock(drawing);
      drawn = random();
    }
    path_ = std::filesystem::temp_directory_path() / ("wadcarve-test-" + std::to_string(drawn));
    std::error_code error;
    // The result is false, too, when the directory exists already, so one made by another process
    // is never shared: the loop draws a new name.
    if (std::filesystem::create_directory(path_, error)) return;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave directories without write permission behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are passed over because permissions() follows them and would change a target outside
    // the tree. Each directory is opened up before increment() descends into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  const std::filesystem::path target = path_ / Utf8Path(name);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDir::Read(const std::string& name) const {
  return ReadFileBytes(path_ / Utf8Path(name));
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    std::string relative = Utf8Text(std::filesystem::relative(entry.path(), path_));
    // A link to a directory gets no slash, and the iterator does not descend into it.
    if (entry.is_directory() && !entry.is_symlink()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace platform::testing
