// wadcarve: splits a JAK VAGWAD sound archive into its VAG files.
#include "toolkit/entry.h"
#include "wadcarve/program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return toolkit::RunMain(argc, argv, wadcarve::RunProgram); }
#else
int main(int argc, char** argv) { return toolkit::RunMain(argc, argv, wadcarve::RunProgram); }
#endif
