// wadcarve: splits a JAK VAGWAD sound archive into its VAG files.
#include "platform/entry.h"
#include "program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return platform::RunMain(argc, argv, wadcarve::RunProgram); }
#else
int main(int argc, char** argv) { return platform::RunMain(argc, argv, wadcarve::RunProgram); }
#endif
