// Test support: a real temporary station directory (entered for the test's
// life and removed afterwards, also when an assertion fails), file helpers,
// and a runner that starts a built binary as a process in a directory.
#pragma once

#include <string>
#include <vector>

namespace tolbek::testing {

/// Makes a fresh temporary directory, enters it, and on destruction goes
/// back to the former working directory and removes the tree.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/// Turns every "\n" into "\r\n" (the bytes a DOS text file holds).
std::string crlf(const std::string& text);
/// n numbered DOS text lines: what + " line <i> of the log".
std::string textLines(int n, const std::string& what);

/// Writes bytes to a file (relative paths are in the working directory),
/// making missing parent directories.
void writeFile(const std::string& path, const std::string& bytes);
/// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDir(const std::string& path);
/// The names in a directory, hidden ones too, sorted; empty when it cannot
/// be read.
std::vector<std::string> entriesOf(const std::string& dir);
/// Sets a file's modification time (local time).
void setFileDate(const std::string& path, int year, int month, int day, int hour = 12);

/// The eight lines of a TOLBEK.CNF, each written "value ;comment".
struct StationConfig {
  std::string operatorCall = "N0OP";
  std::string requestFile = "EXPORT.REQ";
  std::string replyFile = "IMPORT.MSG";
  std::string textDir = "TEXT\\";
  std::string binaryDir = "BIN\\";
  std::string defaultPartSize = "20";
  std::string maxSize = "300";
  std::string copyToOperator = "N";
};

/// Writes TOLBEK.CNF (CR LF lines) into the working directory and makes the
/// two area directories when they are relative.
void writeConfig(const StationConfig& config);

/// One request message: header line, title line, a body line, "/EX".
std::string requestMessage(const std::string& sender, const std::string& title,
                           const std::string& service = "REQFIL");

struct RunResult {
  int exitStatus = -1;  // 128 + the signal number when a signal ended it
  std::string console;  // standard output, bytes as written
  std::string errors;   // standard error, bytes as written
};

/// How runWith starts a program. SIGPIPE and SIGXFSZ have their default
/// actions in the program, whatever the test process does with them.
struct RunOptions {
  std::vector<std::string> args;
  std::vector<std::string> environment;  // "NAME=value" additions
  /// Largest file the program may write (RLIMIT_FSIZE), in bytes; -1 for
  /// none. A write beyond it ends the program by SIGXFSZ, so a run that
  /// never ends cannot fill the disk.
  long long fileSizeLimit = -1;
  /// Standard output is a pipe whose reader closed before the start.
  bool closedOutput = false;
  /// Started by root, the program runs as user and group 65534, so that
  /// file modes count (the test gives the station directory to everyone).
  bool unprivileged = false;
};

/// Whether a run with RunOptions::unprivileged can start binary: false when
/// user 65534 cannot reach it (a build inside a private home directory).
bool canRunUnprivileged(const std::string& binary);

/// Runs a binary in a directory as options say; TOLBEK_DATE is fixed to
/// 2024-12-21 unless the environment gives it.
RunResult runWith(const std::string& binary, const std::string& dir, const RunOptions& options);

/// Runs a binary in a directory with the given arguments and environment
/// additions ("NAME=value"); TOLBEK_DATE is fixed to 2024-12-21 unless given.
RunResult runProgram(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args = {},
                     const std::vector<std::string>& environment = {});

/// Runs build/tolbek in dir.
RunResult runTolbek(const std::string& dir, const std::vector<std::string>& environment = {});

/// A built binary started as a process in a directory (as runProgram starts
/// it, with its standard output thrown away), for tests that stop or kill it
/// while it runs. A process still running at destruction is killed and reaped.
class StartedProgram {
 public:
  StartedProgram(const std::string& binary, const std::string& dir,
                 const std::vector<std::string>& environment = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  /// Sends sig to the process (nothing once it has been waited for).
  void signal(int sig);
  /// Waits for the process to end; its raw wait status.
  int wait();

 private:
  int pid_ = -1;
  int status_ = 0;
};

/// A built binary started as a process in a directory whose standard output
/// the test reads as it comes, to act when the program reaches a given
/// point (its standard error is thrown away). A process still running at
/// destruction is killed and reaped.
class WatchedProgram {
 public:
  WatchedProgram(const std::string& binary, const std::string& dir,
                 const std::vector<std::string>& environment = {});
  ~WatchedProgram();
  WatchedProgram(const WatchedProgram&) = delete;
  WatchedProgram& operator=(const WatchedProgram&) = delete;

  /// Reads standard output until it holds text (true) or ends (false).
  bool readUntil(const std::string& text);
  /// Sends sig to the process (nothing once it has ended).
  void signal(int sig);
  /// Reads standard output to its end and waits for the process.
  RunResult finish();

 private:
  bool readMore();
  int pid_ = -1;
  int out_ = -1;
  std::string console_;
};

}  // namespace tolbek::testing
