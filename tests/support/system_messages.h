// What the system says about the failures the tests provoke, as the program reports it on the
// system it runs on.
#ifndef TESTS_SUPPORT_SYSTEM_MESSAGES_H_
#define TESTS_SUPPORT_SYSTEM_MESSAGES_H_

#include <string>

namespace platform::testing {

enum class Failure {
  kNoSuchFile,         // opening a file that does not exist
  kEmptyPath,          // opening ""
  kReadDirectory,      // reading a directory that was opened
  kPlainFileOnTheWay,  // opening "file/name" where file is a plain file
  kInvalidArgument,    // a path holding a NUL byte
  kAlreadyExists,      // making a directory where a plain file is
  kIsDirectory,        // moving a file onto a directory
  kClosedStream,       // writing to a standard stream that was closed
#ifdef _WIN32
  kInvalidName,  // a file name with a character Windows forbids, or a device name
  kNotUtf8,      // a file name with bytes that are not UTF-8
#endif
};

std::string Describe(Failure failure);

}  // namespace platform::testing

#endif  // TESTS_SUPPORT_SYSTEM_MESSAGES_H_
