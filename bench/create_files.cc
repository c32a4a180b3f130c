// create_files: the bare cost of creating files, the floor for extraction. Creates <count>
// files of <size> bytes in <directory>, each with one open, one write and one close.
//   create_files <directory> <count> <size>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: create_files <directory> <count> <size>\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  const std::vector<char> content(std::strtoul(argv[3], nullptr, 10), 'x');
  for (unsigned long i = 0; i < count; ++i) {
    const std::string path = directory + "/" + std::to_string(i) + ".bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 ||
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::close(fd) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
