// Prints the name and size of each file in a VAGWAD archive, using the tonecrate library.
//   list_entries <archive> <dictionary> <game>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tonecrate/vag.h>

namespace {

// The whole file, or nothing after printing why.
std::optional<std::vector<std::uint8_t>> ReadFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "list_entries: cannot open %s: %s\n", path, std::strerror(errno));
    return std::nullopt;
  }
  std::vector<std::uint8_t> content;
  std::uint8_t buffer[1 << 16];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    content.insert(content.end(), buffer, buffer + count);
  }
  // A directory opens, and fails on reading.
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "list_entries: cannot read %s: %s\n", path, std::strerror(error));
    return std::nullopt;
  }
  return content;
}

// The game number, 1, 2 or 3, written in decimal.
std::optional<std::int8_t> ParseGame(std::string_view text) {
  int game = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), game);
  if (error != std::errc() || end != text.data() + text.size() || game < 1 || game > 3) {
    return std::nullopt;
  }
  return static_cast<std::int8_t>(game);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: list_entries <archive> <dictionary> <game>\n");
    return 2;
  }
  const std::optional<std::int8_t> game = ParseGame(argv[3]);
  if (!game) {
    std::fprintf(stderr, "list_entries: the game must be 1, 2 or 3, not \"%s\"\n", argv[3]);
    return 1;
  }
  const std::optional<std::vector<std::uint8_t>> wad = ReadFile(argv[1]);
  if (!wad) return 1;
  const std::optional<std::vector<std::uint8_t>> dictionary = ReadFile(argv[2]);
  if (!dictionary) return 1;
  // No progress lines: an empty sink receives nothing.
  const tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(*wad, *dictionary, *game, tonecrate::LineSink{});
  if (!entries) {
    std::fprintf(stderr, "list_entries: %s\n", entries.error().message().c_str());
    return 1;
  }
  for (const tonecrate::VAGEntry& entry : *entries) {
    // Names are bytes, NUL included, so they are written whole rather than as C strings.
    std::fwrite(entry.Name.data(), 1, entry.Name.size(), stdout);
    std::printf(" %zu\n", entry.Data.size());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
