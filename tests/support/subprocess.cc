/*
 * Runs a program as a child process and gathers its output and how it ended. RunProcess sends the
 * output to files in a temporary directory, waits for the end and only then reads them, so the
 * program may write any amount without the test reading along. PipedProcess, for POSIX only, pipes
 * standard output to the test instead: ReadUntil follows it, Signal reaches the program while it
 * runs, and Finish drains the pipe, waits and returns the result. Arguments travel as a vector on
 * POSIX and as one quoted command line on Windows.
 */
#include "support/subprocess.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/utf16.h"
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace platform::testing {

// Arguments are joined by single spaces without quoting, so the text is for reading and not for
// running again. No line break is added after the output: "a" without one gives "a--- standard
// error". The signal is not shown; on POSIX a program ended by one appears with exit status -1.
std::string Transcript(const std::string& program, const std::vector<std::string>& arguments,
                       const ProcessResult& result) {
  std::string text = "$ " + program;
  for (const std::string& argument : arguments) text += " " + argument;
  text += "\n--- standard output\n" + result.out;
  text += "--- standard error\n" + result.err;
  text += "--- exit status " + std::to_string(result.exit_status) + "\n";
  return text;
}

std::optional<std::filesystem::path> FindProgram(const std::string& name) {
#ifdef _WIN32
  constexpr char kListSeparator = ';';
  const std::string file = name + ".exe";
#else
  constexpr char kListSeparator = ':';
  const std::string& file = name;
#endif
  const char* path = std::getenv("PATH");
  // An unset PATH is treated as an empty one, which yields no directories and so no program.
  std::istringstream directories(path == nullptr ? "" : path);
  for (std::string directory; std::getline(directories, directory, kListSeparator);) {
    // A shell takes an empty entry as the working directory; here it is passed over.
    if (directory.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(directory) / file;
    std::error_code error;
    // The first match in PATH order wins. The overload with an error code keeps an unreadable
    // directory from throwing. Permission to run the file is not checked.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

#ifdef _WIN32
namespace {

// One argument as the C runtime of the started program splits its command line again.
std::wstring QuoteArgument(const std::wstring& argument) {
  // An argument without blanks or quotes goes through unchanged, backslashes included. An empty
  // one must be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character shows whether they stand before a quote. In
  // a\"b the single one becomes 1 * 2 + 1 = 3, giving a\\\"b inside the quotes; in "a b\c" it
  // stays single.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Backslashes at the end come before the closing quote, so they are doubled too; otherwise the
  // last one would escape that quote and the argument would run on into the next.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::wstring Wide(const std::string& text) { return WideFromUtf8(text).value_or(std::wstring()); }

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Runs `program` with the whole `command_line`.
ProcessResult RunWindowsProcess(const std::filesystem::path& program, std::wstring command_line,
                                const std::filesystem::path& working_directory, OutputTarget output,
                                const std::filesystem::path& input) {
  if (output == OutputTarget::kFullDevice || output == OutputTarget::kBrokenPipe) {
    throw std::runtime_error("no such output on Windows");
  }
  // The output files live here and must be read before this object goes out of scope.
  TempDir capture;
  const std::filesystem::path out_path = capture.path() / "out";
  const std::filesystem::path err_path = capture.path() / "err";
  const bool merged = output == OutputTarget::kMerged;
  const HANDLE input_handle =
      Inheritable(input.empty() ? L"NUL" : input.wstring(), GENERIC_READ, OPEN_EXISTING);
  const HANDLE err = Inheritable(err_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  // Stays null for kClosed, the one target left that neither captures nor merges, so the program
  // gets no handle for standard output.
  HANDLE out = nullptr;
  if (output == OutputTarget::kCapture) {
    out = Inheritable(out_path.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  } else if (merged) {
    // Both streams share one handle and thus one file position, so their writes follow each other
    // in the order they are made instead of overwriting one another.
    out = err;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_handle;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = working_directory.wstring();
  // CreateProcessW may write into the command line, which is why it is taken by value and passed
  // through data(). The TRUE lets the child inherit the handles opened above.
  const BOOL started =
      ::CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, directory.c_str(), &startup, &process);
  ::CloseHandle(input_handle);
  ::CloseHandle(err);
  // When merged, out is the same handle as err, which is already closed.
  if (output == OutputTarget::kCapture) ::CloseHandle(out);
  // Thrown only after the test's copies of the handles are closed, so a failed start leaves none
  // of them open.
  if (!started) throw std::runtime_error("cannot start " + program.string());
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // Asked for only after the wait; a program still running would report a placeholder code.
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);

  ProcessResult result;
  result.exit_status = static_cast<int>(exit_code);
  if (merged) {
    result.out = ReadFileBytes(err_path);
  } else {
    if (output == OutputTarget::kCapture) result.out = ReadFileBytes(out_path);
    result.err = ReadFileBytes(err_path);
  }
  return result;
}
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory, OutputTarget output,
                         const std::filesystem::path& input) {
  // The program's own name comes first, as the started program expects to find it in place of
  // argument zero.
  std::wstring command_line = QuoteArgument(program.wstring());
  for (const std::string& argument : arguments) {
    command_line += L" " + QuoteArgument(Wide(argument));
  }
  return RunWindowsProcess(program, std::move(command_line), working_directory, output, input);
}

// Passes the command line as it stands, with no quoting and no program name put in front, so the
// caller supplies the whole text, first word included. Output is always captured and standard
// input is empty.
ProcessResult RunCommandLine(const std::filesystem::path& program, const std::string& command_line,
                             const std::filesystem::path& working_directory) {
  return RunWindowsProcess(program, Wide(command_line), working_directory, OutputTarget::kCapture,
                           {});
}
#else
namespace {

// The argument vector of `program`, which the strings must outlive.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The casts only satisfy the parameter type; posix_spawn does not change the strings.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // The null pointer marks the end of the vector for the started program.
  argv.push_back(nullptr);
  return argv;
}

// Waits for `pid` to end, and how it ended.
ProcessResult Reap(pid_t pid) {
  int status = 0;
  // A signal handled by the test itself may interrupt the wait, which is then simply taken up
  // again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  // Exactly one of the two fields tells how the program ended: exit code 3 gives exit_status 3 and
  // signal 0, while SIGKILL gives exit_status -1 and signal 9.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory, OutputTarget output,
                         const std::filesystem::path& input) {
  TempDir capture;
  const std::string out_path = (capture.path() / "out").string();
  const std::string err_path = (capture.path() / "err").string();
  const std::string directory = working_directory.string();
  const bool merged = output == OutputTarget::kMerged;

  // These actions run in the child in the order they are added, before the program starts, so the
  // order below matters.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string input_path = input.empty() ? "/dev/null" : input.string();
  posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  int pipe_ends[2] = {-1, -1};
  switch (output) {
    case OutputTarget::kCapture:
      posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      break;
    case OutputTarget::kMerged:
      // Descriptor 2 is already open on the error file, so 1 becomes a second name for it with the
      // same file position, and both streams land in one file in the order written.
      posix_spawn_file_actions_adddup2(&actions, 2, 1);
      break;
    case OutputTarget::kClosed:
      // The program starts with no descriptor 1 at all, so a write to it fails with EBADF for as
      // long as nothing else takes that number.
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case OutputTarget::kFullDevice:
      // On Linux this device refuses each write with ENOSPC, as a full disk would.
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case OutputTarget::kBrokenPipe:
      // With the read end closed before the start, the pipe has no reader, and a write to it fails
      // with EPIPE.
      if (::pipe(pipe_ends) != 0) throw std::runtime_error("cannot make a pipe");
      ::close(pipe_ends[0]);
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
      // The child needs only the copy at descriptor 1.
      posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
      break;
  }
  // Added after the opens, so a relative input path is resolved against the test's own directory
  // and not against the program's.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  const std::string program_name = program.string();
  std::vector<char*> argv = ArgumentVector(program_name, arguments);

  // An ignored signal stays ignored in the started program.
  struct sigaction previous {};
  // By default SIGPIPE would end the program at its first write; ignored, it lets the write return
  // EPIPE for the program to handle. The setting holds for the whole test process, so it is put
  // back right after the start.
  if (output == OutputTarget::kBrokenPipe) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program_name.c_str(), &actions, nullptr, argv.data(), environ);
  if (output == OutputTarget::kBrokenPipe) {
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(pipe_ends[1]);
  }
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so any value but 0 means that no program was
  // started.
  if (spawned != 0) throw std::runtime_error("cannot start " + program_name);
  ProcessResult result = Reap(pid);
  if (merged) {
    result.out = ReadFileBytes(err_path);
  } else {
    if (output == OutputTarget::kCapture) result.out = ReadFileBytes(out_path);
    result.err = ReadFileBytes(err_path);
  }
  return result;
}

// The test must close its own copy of the write end once the program has started: while any copy
// is open, reading never reaches the end, and ReadUntil would wait forever.
PipedProcess::PipedProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& working_directory) {
  const std::string error_path = (capture_.path() / "err").string();
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps the pipe's original descriptors out of the program. The copy that adddup2
  // makes at descriptor 1 does not carry the flag, so it stays open there.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  // A page, the least a pipe holds: the program runs at most a few lines ahead of the test.
  ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  const std::string directory = working_directory.string();
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const std::string program_name = program.string();
  std::vector<char*> argv = ArgumentVector(program_name, arguments);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program_name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  output_ = pipe_ends[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + program_name);
  // Set last, once there is a program; the destructor acts only on a positive pid_.
  pid_ = pid;
}

// A program that Finish has not waited for is killed and then reaped, so that a test which stops
// early leaves neither a running program nor a zombie.
PipedProcess::~PipedProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (output_ >= 0) ::close(output_);
}

// Searches everything read so far, so a text split across two reads is found, and one that has
// already appeared returns true at once without reading. False means that the output ended or a
// read failed first.
bool PipedProcess::ReadUntil(const std::string& text) {
  char buffer[4096];
  while (out_.find(text) == std::string::npos) {
    const ssize_t count = ::read(output_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

// Must come before Finish, after which pid_ no longer names the program.
void PipedProcess::Signal(int signal_number) { ::kill(pid_, signal_number); }

// Call it once, as the last step. The output is drained before the wait, since a program blocked
// on a full pipe would never end.
ProcessResult PipedProcess::Finish() {
  // The text is one the program is not expected to print, so ReadUntil goes on to the end of the
  // output; its result does not matter here.
  ReadUntil(std::string(1, '\0') + "the end that never comes");
  ProcessResult result = Reap(pid_);
  // The process is reaped and its number may be used again, so the destructor must not signal it.
  pid_ = -1;
  result.out = out_;
  result.err = ReadFileBytes(capture_.path() / "err");
  return result;
}

#endif

}  // namespace platform::testing
