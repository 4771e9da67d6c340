// tolbek-decode run as a process on captured files in a temporary directory:
// what it writes, what it prints on each stream and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "support/station.h"
#include "support/transfer_fixture.h"

namespace tolbek::testing {
namespace {

struct DecodeRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs tolbek-decode in the working directory with standard input read
// from a file of these bytes (or from a pipe with them when piped).
DecodeRun decode(const std::vector<std::string>& args, const std::string& input = "",
                 bool piped = false) {
  writeFile(".stdin", input);
  int pipeFds[2] = {-1, -1};
  if (piped && pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    int in = piped ? pipeFds[0] : open(".stdin", O_RDONLY);
    int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (piped) close(pipeFds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TOLBEK_DECODE_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TOLBEK_DECODE_BINARY, argv.data());
    _exit(127);
  }
  if (piped) {
    close(pipeFds[0]);
    for (std::size_t done = 0; done < input.size();) {
      ssize_t n = write(pipeFds[1], input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(pipeFds[1]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  DecodeRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFile(".stdout");
  run.err = readFile(".stderr");
  unlink(".stdin");
  unlink(".stdout");
  unlink(".stderr");
  return run;
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string join(const std::vector<std::string>& messages, std::size_t from, std::size_t step) {
  std::string out;
  for (std::size_t i = from; i < messages.size(); i += step) out += messages[i];
  return out;
}

std::string rebuilt(const std::string& name, std::size_t size) {
  return name + " " + std::to_string(size) + " rebuilt, counts match\n";
}

// The parts of a binary file, every other one in each of two captures and
// the second capture first, rebuild it in the working directory.
TEST(DecodeE2eTest, RebuildsPartsSpreadOverTwoCaptures) {
  ScopedTempDir dir;
  std::string bytes = randomBytes(5000, 1);
  PartOptions options;
  options.codex = true;
  std::vector<std::string> parts =
      partMessages(encodedFile(bytes, true, "PROG.EXE"), "PROG.CDX", options);
  ASSERT_GT(parts.size(), 3u);
  writeFile("ONE.TXT", crlf("Messages of the day\n" + join(parts, 1, 2)));
  writeFile("TWO.TXT", "More\n" + join(parts, 0, 2) + "End of capture\n");
  DecodeRun run = decode({"TWO.TXT", "ONE.TXT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, rebuilt("PROG.EXE", 5000));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(readFile("PROG.EXE") == bytes);
}

// With -o the files go into that directory, made with its parents when
// missing; a split text file comes back as text under its name without the
// added '.', and a small encoded file sent as one message is found as well.
TEST(DecodeE2eTest, WritesIntoTheOutputDirectory) {
  ScopedTempDir dir;
  std::string text;
  for (int i = 0; i < 50; ++i) text += "Line " + std::to_string(i) + " of the read-me file\n";
  std::string capture = crlf(join(partMessages(text, "README.", PartOptions()), 0, 1) +
                             "SP N0CALL < TOLBEK\nBIN XFR => TINY.BIN\n\n" +
                             encodedFile("tiny", false, "TINY.BIN") + "\n/EX\n");
  writeFile("CAPTURE.TXT", capture);
  for (const char* out : {"got", "new/deep/dir"}) {
    DecodeRun run = decode({"-o", out, "CAPTURE.TXT"});
    EXPECT_EQ(run.status, 0) << out;
    EXPECT_EQ(run.out, rebuilt("README", text.size()) + rebuilt("TINY.BIN", 4)) << out;
    EXPECT_EQ(run.err, "") << out;
    EXPECT_EQ(readFile(std::string(out) + "/README"), text);
    EXPECT_EQ(readFile(std::string(out) + "/TINY.BIN"), "tiny");
  }
  EXPECT_FALSE(fileExists("README"));
  EXPECT_FALSE(fileExists("TINY.BIN"));

  // An output directory that cannot be made: the reason, status 1, nothing written.
  writeFile("FILE", "x");
  DecodeRun run = decode({"-o", "FILE/sub", "CAPTURE.TXT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tolbek-decode: cannot make directory FILE/sub: Not a directory\n");
}

// Standard input as "-", from a file or a pipe, among other captures.
TEST(DecodeE2eTest, ReadsStandardInput) {
  ScopedTempDir dir;
  std::string bytes = randomBytes(3000, 4);
  std::vector<std::string> parts =
      partMessages(encodedFile(bytes, false, "PIPE.BIN"), "PIPE.R95", PartOptions());
  ASSERT_GT(parts.size(), 2u);
  writeFile("REST.TXT", join(parts, 1, 1));
  for (bool piped : {false, true}) {
    DecodeRun run = decode({"-o", piped ? "p" : "f", "REST.TXT", "-"}, crlf(parts[0]), piped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, rebuilt("PIPE.BIN", 3000));
    EXPECT_TRUE(readFile(piped ? "p/PIPE.BIN" : "f/PIPE.BIN") == bytes);
  }
}

// Without -f an existing file is never overwritten and the run says so;
// with -f or --force it is replaced, and no temporary file is left.
TEST(DecodeE2eTest, OverwritesOnlyWhenForced) {
  ScopedTempDir dir;
  writeFile("CAPTURE.TXT", encodedFile("new bytes", true, "OLD.BIN"));
  writeFile("out/OLD.BIN", "the operator's own");
  DecodeRun run = decode({"-o", "out", "CAPTURE.TXT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tolbek-decode: OLD.BIN 9 exists already, not overwritten\n");
  EXPECT_EQ(readFile("out/OLD.BIN"), "the operator's own");
  for (const char* force : {"-f", "--force"}) {
    writeFile("out/OLD.BIN", "the operator's own");
    run = decode({force, "-o", "out", "CAPTURE.TXT"});
    EXPECT_EQ(run.status, 0) << force;
    EXPECT_EQ(run.out, rebuilt("OLD.BIN", 9));
    EXPECT_EQ(readFile("out/OLD.BIN"), "new bytes");
  }
  run = decode({"-o", "out", "CAPTURE.TXT", "--force"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The file stands alone in its directory: no temporary file is left.
  EXPECT_TRUE(fileExists("out/OLD.BIN"));
  EXPECT_EQ(entriesOf("out"), std::vector<std::string>{"OLD.BIN"});
}

// A missing part, a damaged count, an existing file and a name with a path
// each make the status 1 and write nothing for that file, with the problem
// on standard error; the good files of the same run are still written.
TEST(DecodeE2eTest, WritesNothingForABadFile) {
  ScopedTempDir dir;
  std::vector<std::string> parts =
      partMessages(encodedFile(randomBytes(1500, 2), false, "PART.EXE"), "PART.R95", PartOptions());
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::string> counted = partMessages(
      encodedFile(randomBytes(1500, 3), false, "COUNT.EXE"), "COUNT.R95", PartOptions());
  std::size_t open = counted[0].rfind('<');
  counted[0].replace(open, counted[0].find('>', open) + 1 - open, "<12>");
  makeDir("out");
  writeFile("out/OLD.BIN", "the operator's own");
  writeFile("A.TXT", parts[0] + parts[2] + join(counted, 0, 1));
  writeFile("B.TXT", encodedFile("new", false, "OLD.BIN") + encodedFile("x", false, "../UP.BIN") +
                         encodedFile("x", false, "SUB/IN.BIN") + encodedFile("x", true, ".HIDE") +
                         encodedFile("fine", true, "FINE.BIN"));
  DecodeRun run = decode({"-o", "out", "A.TXT", "B.TXT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, rebuilt("FINE.BIN", 4));
  const std::string& err = run.err;
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "tolbek-decode: PART.R95 - missing part 2 of 3; a BBS may have cut or dropped a "
            "message at an encoded line that begins /EX or /AB: asking again with the other "
            "format (/C or without) gives other lines\n");
  EXPECT_NE(err.find("tolbek-decode: COUNT.R95 - part 1 of 3 counts "), std::string::npos) << err;
  EXPECT_NE(err.find(", its end line says 12; a BBS may have cut"), std::string::npos) << err;
  for (const char* line : {"OLD.BIN 3 exists already, not overwritten\n",
                           "../UP.BIN 1 not a plain file name, refused\n",
                           "SUB/IN.BIN 1 not a plain file name, refused\n",
                           ".HIDE 1 not a plain file name, refused\n"}) {
    EXPECT_NE(err.find(std::string("tolbek-decode: ") + line), std::string::npos) << line << err;
  }
  EXPECT_EQ(readFile("out/OLD.BIN"), "the operator's own");
  EXPECT_EQ(readFile("out/FINE.BIN"), "fine");
  for (const char* never : {"out/PART.EXE", "out/PART.R95", "out/COUNT.EXE", "UP.BIN",
                            "out/SUB/IN.BIN", "out/.HIDE", "../UP.BIN"}) {
    EXPECT_FALSE(fileExists(never)) << never;
  }

  // A directory that takes no files: the system's reason.
  makeDir("locked");
  chmod("locked", 0555);
  if (access("locked", W_OK) != 0) {  // not so for root
    run = decode({"-o", "locked", "B.TXT"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tolbek-decode: FINE.BIN 4 cannot be written: Permission denied\n"),
              std::string::npos)
        << run.err;
  }
  chmod("locked", 0755);
}

TEST(DecodeE2eTest, AnswersHelpAndVersion) {
  ScopedTempDir dir;
  for (const char* help : {"--help", "-h"}) {
    DecodeRun run = decode({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: tolbek-decode [-o DIR] [-f|--force] FILE...\n", 0), 0u);
    for (const char* part :
         {"-o DIR", "-f, --force", "--version", "standard input", "rebuilt, counts match",
          "Exit status:\n  0  ", "\n  1  ", "\n  2  ", "/EX or /AB"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
  }
  DecodeRun run = decode({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "tolbek-decode 1.0.0\n");
  EXPECT_EQ(run.err, "");
}

TEST(DecodeE2eTest, RefusesBadUse) {
  ScopedTempDir dir;
  writeFile("CAPTURE.TXT", encodedFile("abc", false, "ABC.BIN"));
  const std::string usage = "usage: tolbek-decode [-o DIR] [-f|--force] FILE...\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no FILE given"},
      {{"-o"}, "option -o needs a directory"},
      {{"-o", "out"}, "no FILE given"},
      {{"-x", "CAPTURE.TXT"}, "unknown option -x"},
      {{"CAPTURE.TXT", "--frobnicate"}, "unknown option --frobnicate"},
      {{"-o", "", "CAPTURE.TXT"}, "option -o needs a directory"},
  };
  for (const auto& [args, why] : cases) {
    DecodeRun run = decode(args);
    EXPECT_EQ(run.status, 2) << why;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tolbek-decode: " + why + "\n" + usage);
  }
  EXPECT_FALSE(fileExists("ABC.BIN"));
  EXPECT_FALSE(fileExists("out"));

  // An input that cannot be read, or that holds nothing to rebuild, is a
  // failure with its reason; the other inputs are still rebuilt.
  writeFile("EMPTY.TXT", "Nothing here\n/EX\n");
  makeDir("ADIR");
  DecodeRun run = decode({"NO-SUCH.TXT", "CAPTURE.TXT", "ADIR"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, rebuilt("ABC.BIN", 3));
  EXPECT_EQ(run.err,
            "tolbek-decode: cannot read NO-SUCH.TXT: No such file or directory\n"
            "tolbek-decode: cannot read ADIR: Is a directory\n");
  EXPECT_EQ(readFile("ABC.BIN"), "abc");
  run = decode({"EMPTY.TXT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tolbek-decode: no split transfer or encoded file found\n");

  // After "--" a name that begins with '-' is an input.
  writeFile("-DASH.TXT", encodedFile("dash", true, "DASH.BIN"));
  run = decode({"--", "-DASH.TXT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile("DASH.BIN"), "dash");
}

}  // namespace
}  // namespace tolbek::testing
