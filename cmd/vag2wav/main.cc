// vag2wav: decodes VAG sound files, as wadcarve carves them, into WAV files.
#include "platform/entry.h"
#include "program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return platform::RunMain(argc, argv, vag2wav::RunProgram, platform::Wildcards::kExpand);
}
#else
int main(int argc, char** argv) {
  return platform::RunMain(argc, argv, vag2wav::RunProgram, platform::Wildcards::kExpand);
}
#endif
