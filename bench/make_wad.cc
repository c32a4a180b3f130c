// make_wad: writes a generated benchmark archive and its dictionary.
//   make_wad <archive> <dictionary> <size in MiB> [--game N] [--stereo] [--adpcm] [--sectors]
//   [--seed N]
//            [--min-piece BYTES] [--max-piece BYTES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "wadgen.h"

// Turns the arguments into an ArchiveShape, streams the archive to its path chunk by chunk as it
// is generated, then writes the dictionary, which is complete only once the last chunk is out. Bad
// arguments end the run with status 2 before either file is opened; a failed open or write gives
// 1.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs(
        "usage: make_wad <archive> <dictionary> <MiB> [--game N] [--stereo] [--adpcm] [--sectors] "
        "[--seed N] "
        "[--min-piece BYTES] [--max-piece BYTES]\n",
        stderr);
    return 2;
  }
  wadgen::ArchiveShape shape;
  // MiB to bytes: 16 becomes 16777216. Text that is no number reads as 0, which makes an empty
  // archive.
  shape.size = std::strtoull(argv[3], nullptr, 10) << 20;
  for (int i = 4; i < argc; ++i) {
    const std::string flag = argv[i];
    // A flag that needs a value but comes last matches no branch below and is reported as unknown.
    const bool has_value = i + 1 < argc;
    if (flag == "--stereo") {
      shape.stereo = true;
    } else if (flag == "--sectors") {
      shape.sectors = true;
    } else if (flag == "--adpcm") {
      shape.adpcm = true;
    } else if (flag == "--game" && has_value) {
      shape.game = std::atoi(argv[++i]);
    } else if (flag == "--seed" && has_value) {
      shape.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (flag == "--min-piece" && has_value) {
      shape.min_piece = std::strtoull(argv[++i], nullptr, 10);
    } else if (flag == "--max-piece" && has_value) {
      shape.max_piece = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "make_wad: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::FILE* wad = std::fopen(argv[1], "wb");
  if (wad == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = true;
  const wadgen::Generated generated =
      wadgen::Generate(shape, [&](std::span<const std::uint8_t> chunk) {
        // After one short write the rest are skipped, though generation still runs to its end.
        ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), wad) == chunk.size();
      });
  // Closing comes before the test of ok, so it happens even after a failed write; buffered bytes
  // may fail only here.
  ok = std::fclose(wad) == 0 && ok;
  std::FILE* dict = std::fopen(argv[2], "wb");
  ok = dict != nullptr &&
       std::fwrite(generated.dictionary.data(), 1, generated.dictionary.size(), dict) ==
           generated.dictionary.size() &&
       std::fclose(dict) == 0 && ok;
  if (!ok) {
    std::fputs("make_wad: cannot write the output\n", stderr);
    return 1;
  }
  std::printf("%zu files\n", generated.files);
  return 0;
}
