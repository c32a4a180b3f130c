// The system a program runs on, as the four seams it reaches it through.
#ifndef PLATFORM_SYSTEM_H_
#define PLATFORM_SYSTEM_H_

#include "platform/input_files.h"
#include "platform/output_files.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace platform {

struct System {
  InputFiles& inputs;
  OutputFiles& outputs;
  Terminal& terminal;
  Process& process;
};

// The system the program runs on. The first call settles the standard streams (a stream
// closed at the start gets /dev/null in its place, so that no file opened later receives the
// program's messages) and the handling of the signals that end the process.
System OperatingSystem();

}  // namespace platform

#endif  // PLATFORM_SYSTEM_H_
