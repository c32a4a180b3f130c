// wadpatch: replaces sounds of a JAK VAGWAD archive and keeps every other byte.
#include "platform/entry.h"
#include "program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return platform::RunMain(argc, argv, wadpatch::RunProgram); }
#else
int main(int argc, char** argv) { return platform::RunMain(argc, argv, wadpatch::RunProgram); }
#endif
