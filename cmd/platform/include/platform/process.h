// What the programs ask of the process they run in.
#ifndef PLATFORM_PROCESS_H_
#define PLATFORM_PROCESS_H_

#include <cstdint>

namespace platform {

// Every call may be made from any thread.
class Process {
 public:
  virtual ~Process() = default;

  // The processors that the process may run on, at least one.
  virtual unsigned ProcessorCount() = 0;

  // The process's number on the system, and whether the process with another number still runs
  // (or may: a number that cannot be told counts as running).
  virtual std::uint64_t Id() = 0;
  virtual bool IsRunning(std::uint64_t id) = 0;

  // Holds off the signals that end the process (an interrupt, a termination, a hang-up; on
  // Windows Ctrl-C and the closing of the console) until Release: one that comes meanwhile
  // acts then, as it would have when it came. For steps that must be done whole or not at all.
  virtual void HoldEndingSignals() = 0;
  virtual void ReleaseEndingSignals() = 0;

  // Whether the process has a console window of its own, which closes when it ends: on
  // Windows, a program started from the desktop (files dropped onto it). Never elsewhere.
  virtual bool OwnsConsoleWindow() = 0;
  // Waits for a key on that console.
  virtual void WaitForKeyPress() = 0;
};

}  // namespace platform

#endif  // PLATFORM_PROCESS_H_
