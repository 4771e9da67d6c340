#include "station.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <csignal>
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
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Give back write and search permission that a test may have taken away.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void makeDir(const std::string& path) { fs::create_directories(path); }

void setFileDate(const std::string& path, int year, int month, int day, int hour) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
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
    if (!d.empty() && d[0] != '/' && d.find(':') == std::string::npos) fs::create_directories(d);
  }
}

std::string requestMessage(const std::string& sender, const std::string& title,
                           const std::string& service) {
  return "SP " + service + " < " + sender + "\n" + title + "\nPlease send it.\n/EX\n";
}

namespace {

/// In a child process: standard output to outFd, standard input from
/// /dev/null, the directory and the environment set, then the binary.
[[noreturn]] void execInChild(int outFd, const std::string& binary, const std::string& dir,
                              const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
  dup2(outFd, 1);
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  if (chdir(dir.c_str()) != 0) _exit(127);
  bool dateGiven = false;
  for (const std::string& e : environment) {
    if (e.rfind("TOLBEK_DATE=", 0) == 0) dateGiven = true;
    putenv(const_cast<char*>(e.c_str()));
  }
  if (!dateGiven) setenv("TOLBEK_DATE", "2024-12-21", 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

}  // namespace

RunResult runProgram(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args,
                     const std::vector<std::string>& environment) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(pipeFds[0]);
    execInChild(pipeFds[1], binary, dir, args, environment);
  }
  close(pipeFds[1]);
  RunResult result;
  char buf[65536];
  for (;;) {
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.console.append(buf, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runTolbek(const std::string& dir, const std::vector<std::string>& environment) {
  return runProgram(TOLBEK_BINARY, dir, {}, environment);
}

StartedProgram::StartedProgram(const std::string& binary, const std::string& dir,
                               const std::vector<std::string>& environment) {
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull < 0) throw std::runtime_error("cannot open /dev/null");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) execInChild(devnull, binary, dir, {}, environment);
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
    pid_ = -1;
  }
  return status_;
}

}  // namespace tolbek::testing
