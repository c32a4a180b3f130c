// Prints the name and size of each file in a VAGWAD archive, using the tonecrate library.
//   list_entries <archive> <dictionary> <game>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <tonecrate/vag.h>

namespace {

bool ReadFile(const char* path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

tonecrate::ByteView View(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <archive> <dictionary> <game>\n", argv[0]);
    return 2;
  }
  std::string wad, dictionary;
  if (!ReadFile(argv[1], wad) || !ReadFile(argv[2], dictionary)) {
    std::fprintf(stderr, "cannot read the inputs\n");
    return 1;
  }
  const auto game = static_cast<std::int8_t>(std::atoi(argv[3]));
  // The progress lines are not wanted here.
  const auto entries =
      tonecrate::ParseVAG(View(wad), View(dictionary), game, [](std::string_view) {});
  if (!entries) {
    std::fprintf(stderr, "%s\n", entries.error().message().c_str());
    return 1;
  }
  for (const tonecrate::VAGEntry& entry : *entries) {
    // Names are bytes, NUL included, so they are written whole rather than as C strings.
    std::fwrite(entry.Name.data(), 1, entry.Name.size(), stdout);
    std::printf(" %zu\n", entry.Data.size());
  }
  return 0;
}
