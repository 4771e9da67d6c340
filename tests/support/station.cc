/*
 * Lays out a station's files on disk and runs a program there as a child process, gathering its
 * output and exit status. ScopedTempDir moves the working directory of the whole test process, so
 * relative paths given to the file helpers land in the station only while one is alive. The three
 * ways to run a program each fork, point descriptors 1 and 2 where they want them, and hand over
 * to execInChild. They differ in the parent: runWith blocks until the end, StartedProgram discards
 * output, and WatchedProgram reads it piece by piece.
 */
#include "station.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolbek::testing {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  previous_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "tolbek-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so path_ can be taken from tmpl only after this call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The error codes here and below keep the destructor from throwing.
  fs::current_path(previous_, ec);
  // Give back write and search permission that a test may have taken away.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a directory before descending into it, so permission is back in time for
    // the next increment. Links are skipped because chmod follows them and could change a
    // directory outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

// Expects bare line feeds: text that already has CR LF would come out as CR CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string textLines(int n, const std::string& what) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += what + " line " + std::to_string(i) + " of the log\n";
  return crlf(text);
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file reads as "", just like an empty one; fileExists tells them apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void makeDir(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void setFileDate(const std::string& path, int year, int month, int day, int hour) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  // Lets mktime work out daylight saving for the date. With 0, a summer date in a zone that
  // observes it would come out an hour late.
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  struct utimbuf times = {when, when};
  if (utime(path.c_str(), &times) != 0) throw std::runtime_error("utime failed: " + path);
}

void writeConfig(const StationConfig& c) {
  std::string text = c.operatorCall + " ;operator\n" + c.requestFile + " ;request file\n" +
                     c.replyFile + " ;reply file\n" + c.textDir + " ;text area\n" + c.binaryDir +
                     " ;binary area\n" + c.defaultPartSize + " ;part size\n" + c.maxSize +
                     " ;max size\n" + c.copyToOperator + " ;copy\n";
  writeFile("TOLBEK.CNF", crlf(text));
  for (const std::string* dir : {&c.textDir, &c.binaryDir}) {
    std::string d = *dir;
    for (char& ch : d)
      if (ch == '\\') ch = '/';
    // Only relative directories are made, from a copy with the separators turned: "BIN\" becomes
    // "BIN/". Absolute paths and those with a colon are left to the test.
    if (!d.empty() && d[0] != '/' && d.find(':') == std::string::npos) fs::create_directories(d);
  }
}

std::string requestMessage(const std::string& sender, const std::string& title,
                           const std::string& service) {
  return "SP " + service + " < " + sender + "\n" + title + "\nPlease send it.\n/EX\n";
}

namespace {

/// Reads standard output and standard error of the child to their ends.
void collect(int outFd, int errFd, RunResult& result) {
  // Both pipes are polled together: reading one to its end first could hang while the child blocks
  // on the other, full one.
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.console, &result.errors};
  int open = 0;
  // A descriptor of -1 is not counted, and poll ignores it; this is how closedOutput and finished
  // streams drop out.
  for (const pollfd& p : fds) open += p.fd >= 0 ? 1 : 0;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, since a closed pipe may report POLLHUP without POLLIN; the read
      // then returns 0 and ends that stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
}

/// In a child process whose standard output and error are set: standard
/// input from /dev/null, the limits, directory, user and environment as
/// options say, then the binary.
[[noreturn]] void execInChild(const std::string& binary, const std::string& dir,
                              const RunOptions& options) {
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // Ignored signals stay ignored across execv, so a SIG_IGN set by the test process, as
  // FileSizeLimit does, would otherwise reach the program.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  if (options.fileSizeLimit >= 0) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (options.unprivileged && geteuid() == 0) {
    // The user goes last: once setuid has given up root, the groups could no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
  }
  bool dateGiven = false;
  for (const std::string& e : options.environment) {
    if (e.rfind("TOLBEK_DATE=", 0) == 0) dateGiven = true;
    // putenv stores the pointer itself, so the strings in options must live until execv.
    putenv(const_cast<char*>(e.c_str()));
  }
  // Replaces an inherited date too, so a run depends on the real day only if a test asks for it.
  if (!dateGiven) setenv("TOLBEK_DATE", "2024-12-21", 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The directory has already changed, so a relative binary path is resolved from dir. execv
  // returns only on failure.
  execv(binary.c_str(), argv.data());
  _exit(127);
}

}  // namespace

bool canRunUnprivileged(const std::string& binary) {
  if (geteuid() != 0) return true;  // such a run keeps the user it has
  pid_t child = fork();
  if (child < 0) return false;
  // Tried in a child because the test process could not take root back afterwards.
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    _exit(access(binary.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunResult runWith(const std::string& binary, const std::string& dir, const RunOptions& options) {
  int outFds[2];
  int errFds[2];
  if (pipe(outFds) != 0 || pipe(errFds) != 0) throw std::runtime_error("pipe failed");
  if (options.closedOutput) {
    // With no reader left, the child's first write to standard output raises SIGPIPE; if that
    // kills it, exitStatus is 128 + 13 = 141.
    close(outFds[0]);
    outFds[0] = -1;
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outFds[1], 1);
    dup2(errFds[1], 2);
    if (outFds[0] >= 0) close(outFds[0]);
    close(outFds[1]);
    close(errFds[0]);
    close(errFds[1]);
    execInChild(binary, dir, options);
  }
  // While the parent held these write ends, collect would never see an end of output.
  close(outFds[1]);
  close(errFds[1]);
  RunResult result;
  // Must come before waitpid: a child blocked on a full pipe would never exit.
  collect(outFds[0], errFds[0], result);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runProgram(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args,
                     const std::vector<std::string>& environment) {
  RunOptions options;
  options.args = args;
  options.environment = environment;
  return runWith(binary, dir, options);
}

RunResult runTolbek(const std::string& dir, const std::vector<std::string>& environment) {
  return runProgram(TOLBEK_BINARY, dir, {}, environment);
}

StartedProgram::StartedProgram(const std::string& binary, const std::string& dir,
                               const std::vector<std::string>& environment) {
  // The copies made by dup2 lose the close-on-exec flag, so descriptors 1 and 2 survive execv
  // while this one closes.
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0) throw std::runtime_error("cannot open /dev/null");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(devnull, 1);
    dup2(devnull, 2);
    RunOptions options;
    options.environment = environment;
    execInChild(binary, dir, options);
  }
  close(devnull);
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

void StartedProgram::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int StartedProgram::wait() {
  if (pid_ > 0) {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    // Guards against a second wait or a signal to a reaped process; later calls return the saved
    // status. That status is the raw waitpid value, not an exit code.
    pid_ = -1;
  }
  return status_;
}

WatchedProgram::WatchedProgram(const std::string& binary, const std::string& dir,
                               const std::vector<std::string>& environment) {
  int outFds[2];
  if (pipe(outFds) != 0) throw std::runtime_error("pipe failed");
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0) throw std::runtime_error("cannot open /dev/null");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(outFds[1], 1);
    dup2(devnull, 2);
    close(outFds[0]);
    close(outFds[1]);
    RunOptions options;
    options.environment = environment;
    execInChild(binary, dir, options);
  }
  close(devnull);
  close(outFds[1]);
  out_ = outFds[0];
}

WatchedProgram::~WatchedProgram() {
  if (pid_ > 0) {
    // The kill comes first because finish reads until the output ends, which a running program
    // might never allow.
    kill(pid_, SIGKILL);
    (void)finish();
  }
  if (out_ >= 0) close(out_);
}

// Blocks until some output arrives; false means the stream has ended.
bool WatchedProgram::readMore() {
  char buf[4096];
  for (;;) {
    if (out_ < 0) return false;
    ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      console_.append(buf, static_cast<size_t>(n));
      return true;
    }
    close(out_);
    out_ = -1;
    return false;
  }
}

bool WatchedProgram::readUntil(const std::string& text) {
  // Searches everything read so far, since the text may be split between two reads or have arrived
  // earlier.
  while (console_.find(text) == std::string::npos) {
    if (!readMore()) return false;
  }
  return true;
}

void WatchedProgram::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

RunResult WatchedProgram::finish() {
  // Draining the pipe first lets a program blocked on output go on to its exit.
  while (readMore()) {
  }
  RunResult result;
  result.console = console_;
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace tolbek::testing
