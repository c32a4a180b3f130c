// wav2vag: encodes WAV files as VAG sound files, as the JAK games' archives hold them.
#include "platform/entry.h"
#include "program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return platform::RunMain(argc, argv, wav2vag::RunProgram, platform::Wildcards::kExpand);
}
#else
int main(int argc, char** argv) {
  return platform::RunMain(argc, argv, wav2vag::RunProgram, platform::Wildcards::kExpand);
}
#endif
