// The tool from the outside: each case runs the built binary in a fresh working directory with a
// chosen data1.json, environment and standard streams, and checks the bytes that reach standard
// output and standard error and the exit status.
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

constexpr int kFailureStatus = 2;
constexpr std::chrono::seconds kRunDeadline{120};

// What the working directory holds under the name data1.json.
enum class Placement {
  kNothing,         // no data1.json at all
  kFile,            // a file with `bytes`
  kDirectory,       // a directory named data1.json
  kInSubdirectory,  // the file exists, but in sub/data1.json
};

enum class OutputSetup {
  kPipe,          // standard output and standard error each go to a pipe read by the test
  kClosed,        // descriptor 1 is closed before the tool starts
  kErrorClosed,   // standard output is a pipe; descriptor 2 is closed before the tool starts
  kReaderGone,    // standard output is a pipe whose read end is already closed
  kJoinedInFile,  // standard output and standard error share one file
};

enum class InputSetup {
  kDevNull,
  kSilentPipe,  // a pipe kept open by the test and never written
};

struct RunSetup {
  Placement placement = Placement::kFile;
  std::string bytes;
  mode_t mode = 0644;
  std::optional<std::string> traceback;  // ORVANE_TRACEBACK, not set when absent
  std::vector<std::string> arguments;
  OutputSetup output = OutputSetup::kPipe;
  InputSetup input = InputSetup::kDevNull;
  rlim_t address_space_limit = 0;  // bytes; 0 leaves the limit as it is
  rlim_t stack_limit = 0;          // bytes; 0 leaves the limit as it is
  // Run the tool as the unprivileged user `nobody` when the test runs as root, so that file
  // modes are enforced.
  bool unprivileged = false;
};

// The child's status when it could not become `nobody` or reach its working directory or the
// binary as `nobody`.
constexpr int kCannotRunUnprivileged = 125;
constexpr uid_t kNobody = 65534;

struct RunResult {
  std::string out;  // standard output; for kJoinedInFile both streams
  std::string err;
  bool exited = false;
  int status = -1;
  int signal = 0;
  bool timed_out = false;
  // What the working directory holds after the run: its entry names, sorted, and the bytes of
  // data1.json when that is a file.
  std::vector<std::string> entries_after;
  std::string document_after;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  bool written = WriteAll(fd, bytes);
  close(fd);
  ASSERT_TRUE(written) << path << ": " << std::strerror(errno);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << std::strerror(errno);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

// Runs the tool as `setup` says, in a new working directory, and collects what it wrote.
RunResult RunTool(const RunSetup& setup) {
  RunResult result;
  TempDir root;
  const std::filesystem::path work = root.path() / "work";
  std::filesystem::create_directory(work);
  const bool drop_root = setup.unprivileged && geteuid() == 0;
  if (drop_root) chmod(root.path().c_str(), 0755);
  switch (setup.placement) {
    case Placement::kNothing:
      break;
    case Placement::kFile:
      WriteFile(work / "data1.json", setup.bytes, setup.mode);
      break;
    case Placement::kDirectory:
      std::filesystem::create_directory(work / "data1.json");
      break;
    case Placement::kInSubdirectory:
      std::filesystem::create_directory(work / "sub");
      WriteFile(work / "sub" / "data1.json", setup.bytes, setup.mode);
      break;
  }

  // Everything the child needs is prepared before fork: after it the child only makes calls
  // that are safe there.
  std::vector<std::string> argument_strings{ORVANE_BINARY};
  argument_strings.insert(argument_strings.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argument_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_strings{"PATH=/usr/bin:/bin", "LC_ALL=C"};
  if (setup.traceback) environment_strings.push_back("ORVANE_TRACEBACK=" + *setup.traceback);
  std::vector<char*> envp;
  for (std::string& entry : environment_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string work_path = work.string();

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  int joined_fd = -1;
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(null_fd, 0);
  const std::filesystem::path joined_path = root.path() / "joined";
  switch (setup.output) {
    case OutputSetup::kPipe:
    case OutputSetup::kClosed:
    case OutputSetup::kErrorClosed:
      if (setup.output != OutputSetup::kErrorClosed) {
        EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
      }
      if (setup.output != OutputSetup::kClosed) {
        EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
      }
      break;
    case OutputSetup::kReaderGone:
      EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
      EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
      close(out_pipe[0]);
      out_pipe[0] = -1;
      break;
    case OutputSetup::kJoinedInFile:
      joined_fd = open(joined_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      EXPECT_GE(joined_fd, 0);
      break;
  }
  if (setup.input == InputSetup::kSilentPipe) {
    EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  }

  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // the tool has to keep itself alive on a broken pipe
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (drop_root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotRunUnprivileged);
    }
    if (chdir(work_path.c_str()) != 0) _exit(drop_root ? kCannotRunUnprivileged : 127);
    int input = setup.input == InputSetup::kSilentPipe ? in_pipe[0] : null_fd;
    if (dup2(input, 0) < 0) _exit(127);
    switch (setup.output) {
      case OutputSetup::kPipe:
      case OutputSetup::kReaderGone:
        if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
        break;
      case OutputSetup::kClosed:
        if (dup2(err_pipe[1], 2) < 0) _exit(127);
        close(1);
        break;
      case OutputSetup::kErrorClosed:
        if (dup2(out_pipe[1], 1) < 0) _exit(127);
        close(2);
        break;
      case OutputSetup::kJoinedInFile:
        if (dup2(joined_fd, 1) < 0 || dup2(joined_fd, 2) < 0) _exit(127);
        break;
    }
    if (setup.address_space_limit != 0) {
      rlimit limit{setup.address_space_limit, setup.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (setup.stack_limit != 0) {
      rlimit limit{setup.stack_limit, setup.stack_limit};
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(drop_root ? kCannotRunUnprivileged : 127);
  }
  EXPECT_GT(pid, 0) << "fork: " << std::strerror(errno);

  for (int fd : {out_pipe[1], err_pipe[1], in_pipe[0], null_fd, joined_fd}) {
    if (fd >= 0) close(fd);
  }

  // Drain both pipes together so that neither can fill up and stall the tool.
  const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
  std::vector<pollfd> watched;
  if (out_pipe[0] >= 0) watched.push_back({out_pipe[0], POLLIN, 0});
  if (err_pipe[0] >= 0) watched.push_back({err_pipe[0], POLLIN, 0});
  while (!watched.empty() && pid > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    int ready = poll(watched.data(), watched.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    for (std::size_t i = watched.size(); i-- > 0;) {
      if (watched[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(watched[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (watched[i].fd == out_pipe[0] ? result.out : result.err)
            .append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(watched[i].fd);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (const pollfd& entry : watched) close(entry.fd);

  if (pid > 0) {
    int wait_status = 0;
    while (true) {
      pid_t done = waitpid(pid, &wait_status, result.timed_out ? 0 : WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline && !result.timed_out) {
        result.timed_out = true;
        kill(pid, SIGKILL);
        continue;
      }
      if (result.timed_out) {
        kill(pid, SIGKILL);
      } else {
        usleep(1000);
      }
    }
    if (WIFEXITED(wait_status)) {
      result.exited = true;
      result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
      result.signal = WTERMSIG(wait_status);
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  if (setup.output == OutputSetup::kJoinedInFile) result.out = ReadFile(joined_path);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(work, error)) {
    result.entries_after.push_back(entry.path().filename().string());
  }
  std::sort(result.entries_after.begin(), result.entries_after.end());
  if (setup.placement == Placement::kFile && setup.mode != 0) {
    result.document_after = ReadFile(work / "data1.json");
  }
  return result;
}

// Splits bytes into lines; every line must end in a line feed.
std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "last line has no line feed: " << bytes;
      lines.emplace_back(bytes);
      break;
    }
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

struct Frame {
  std::string routine;
  std::string place;  // file:line +0xOFFSET, without the tab
  bool operator==(const Frame&) const = default;
};

// Checks the layout of a report that carries a trace, starting with `first_line`, and returns
// its frames: the header of the failing thread, then pairs of a routine with its arguments and,
// after a tab, its source place.
std::vector<Frame> TraceFrames(const std::string& err, const std::string& first_line) {
  std::vector<Frame> frames;
  std::vector<std::string> lines = Lines(err);
  EXPECT_GE(lines.size(), 5u) << err;
  if (lines.size() < 3) return frames;
  EXPECT_EQ(lines[0], first_line);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "thread 1 [running]:");
  EXPECT_EQ((lines.size() - 3) % 2, 0u) << "frames come in pairs of lines:\n" << err;
  static const std::regex kRoutine(R"(^[^\t ].*\(.*\)( const)?$)");
  static const std::regex kPlace(R"(^\t[^\t]+:([0-9]+|\?) \+0x([0-9a-f]+|\?)$)");
  for (std::size_t i = 3; i + 1 < lines.size(); i += 2) {
    EXPECT_TRUE(std::regex_match(lines[i], kRoutine)) << "routine line: " << lines[i];
    EXPECT_TRUE(std::regex_match(lines[i + 1], kPlace)) << "place line: " << lines[i + 1];
    frames.push_back({lines[i], lines[i + 1].substr(1)});
  }
  return frames;
}

// A full failure report: the first line, an empty line, the trace, with the entry routine among
// the frames at a line of main.cpp.
void ExpectFailureReport(const std::string& err, const std::string& first_line) {
  std::vector<Frame> frames = TraceFrames(err, first_line);
  bool names_main = false;
  for (const Frame& frame : frames) {
    if (frame.routine.starts_with("main(") && frame.place.find("main.cpp:") != std::string::npos) {
      names_main = true;
    }
  }
  EXPECT_TRUE(names_main) << "no frame of main at main.cpp:\n" << err;
}

void ExpectExitedWith(const RunResult& result, int status) {
  EXPECT_FALSE(result.timed_out) << "the run did not end in time";
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.status, status);
}

std::string ZoneRows(std::string_view rows) {
  return R"({"zone":{"rows":)" + std::string(rows) + "}}";
}

// ---------------------------------------------------------------------------------------------
// How a run ends, for one document each.

struct EndingCase {
  const char* name;
  Placement placement;
  std::string bytes;
  std::string out;
  std::string first_err_line;  // empty: standard error stays empty and the status is 0
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class RunEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(RunEnding, WritesExactLinesAndStatus) {
  const EndingCase& c = GetParam();
  RunSetup setup;
  setup.placement = c.placement;
  setup.bytes = c.bytes;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, c.out);
  // The run writes no file: the working directory holds what it held before.
  std::vector<std::string> expected_entries;
  if (c.placement != Placement::kNothing) expected_entries.push_back("data1.json");
  EXPECT_EQ(result.entries_after, expected_entries);
  if (c.placement == Placement::kFile) {
    EXPECT_EQ(result.document_after, c.bytes);
  }
  if (c.first_err_line.empty()) {
    EXPECT_EQ(result.err, "");
    ExpectExitedWith(result, 0);
  } else {
    ExpectFailureReport(result.err, c.first_err_line);
    ExpectExitedWith(result, kFailureStatus);
  }
}

const EndingCase kEndings[] = {
    {"MissingFile", Placement::kNothing, "", "No read file\n",
     "panic: open data1.json: No such file or directory"},
    {"DirectoryNamedLikeTheFile", Placement::kDirectory, "", "No read file\n",
     "panic: read data1.json: Is a directory"},
    {"EmptyFile", Placement::kFile, "", "false\nError unmarshal\n",
     "panic: unexpected end of JSON input"},
    {"WhitespaceOnly", Placement::kFile, " \t\r\n \n", "false\nError unmarshal\n",
     "panic: unexpected end of JSON input"},
    {"MemberWithoutValue", Placement::kFile, R"({"zone": })", "false\nError unmarshal\n",
     "panic: invalid character '}' looking for beginning of value"},
    {"ByteOrderMarkBeforeObject", Placement::kFile, "\xEF\xBB\xBF{}", "false\nError unmarshal\n",
     "panic: invalid character '\xC3\xAF' looking for beginning of value"},
    {"TopLevelList", Placement::kFile, "[1]", "true\nError unmarshal\n",
     "panic: json: cannot unmarshal array into value of type model.Orvane"},
    {"TopLevelTrue", Placement::kFile, "true", "true\nError unmarshal\n",
     "panic: json: cannot unmarshal bool into value of type model.Orvane"},
    {"ZoneSectionGivenAsList", Placement::kFile, R"({"zone":[]})", "true\nError unmarshal\n",
     "panic: json: cannot unmarshal array into field Orvane.zone of type model.Zone"},
    {"RowNumberBeyondDoubleRange", Placement::kFile, ZoneRows("[1e400]"), "true\nError unmarshal\n",
     "panic: json: cannot unmarshal number 1e400 into field Zone.zone.rows of type double"},
    {"NumberBeyondRangeInSkippedMember", Placement::kFile,
     R"({"other":[1e400],"zone":{"rows":[2]}})", "true\n2\n", ""},
    {"EmptyObject", Placement::kFile, "{}", "true\n\n", ""},
    {"TopLevelNull", Placement::kFile, "null", "true\n\n", ""},
    {"EmptyRowsArray", Placement::kFile, ZoneRows("[]"), "true\n\n", ""},
    {"NumberTextAndBoolean", Placement::kFile, ZoneRows(R"([1,"a",true])"), "true\n1 a true\n", ""},
    {"TypicalRun", Placement::kFile,
     R"({"zone":{"keys":["id","name"],"rows":[[1,"Hall"],[2,"Store"]]}})",
     "true\n[1 Hall] [2 Store]\n", ""},
    {"NumberTextNullBoolean", Placement::kFile, ZoneRows(R"([1,"two",null,true])"),
     "true\n1 two <nil> true\n", ""},
    {"TextsWithSpaceAreNotQuoted", Placement::kFile, ZoneRows(R"(["a b","c"])"), "true\na b c\n",
     ""},
    {"TwoEmptyTexts", Placement::kFile, ZoneRows(R"(["",""])"), "true\n \n", ""},
    {"NestedAndEmptyLists", Placement::kFile, ZoneRows("[[1,[2,3]],[]]"), "true\n[1 [2 3]] []\n",
     ""},
    {"MapKeysSortedByBytes", Placement::kFile, ZoneRows(R"([{"b":1,"a":[true,null],"B":{}}])"),
     "true\nmap[B:map[] a:[true <nil>] b:1]\n", ""},
    {"MapWithEmptyAndNumericKeys", Placement::kFile, ZoneRows(R"([{"10":"x","9":"y","":0}])"),
     "true\nmap[:0 10:x 9:y]\n", ""},
    {"NumbersInScientificForm", Placement::kFile, ZoneRows(R"([{"k":1000000},0.00001])"),
     "true\nmap[k:1e+06] 1e-05\n", ""},
    {"TextWithLineFeedInside", Placement::kFile, ZoneRows(R"(["one\ntwo","x"])"),
     "true\none\ntwo x\n", ""},
    {"ZoneNameInCapitals", Placement::kFile, R"({"ZONE":{"Rows":[-0,12.50]}})", "true\n-0 12.5\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Documents, RunEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The process around the run.

const std::string kLoadable = ZoneRows(R"([1,"a"])");
const std::string kMalformed = "[1,]";

TEST(RunProcess, ArgumentsChangeNothing) {
  for (const std::string& document : {kLoadable, kMalformed}) {
    RunSetup plain;
    plain.bytes = document;
    RunSetup with_arguments = plain;
    with_arguments.arguments = {"--help", "zone", "-", "other.json"};
    RunResult expected = RunTool(plain);
    RunResult result = RunTool(with_arguments);
    EXPECT_EQ(result.out, expected.out) << document;
    EXPECT_EQ(result.err, expected.err) << document;
    EXPECT_EQ(result.status, expected.status) << document;
    EXPECT_TRUE(result.exited);
  }
}

TEST(RunProcess, DocumentInSubdirectoryIsNotFound) {
  RunSetup setup;
  setup.placement = Placement::kInSubdirectory;
  setup.bytes = kLoadable;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "No read file\n");
  ExpectFailureReport(result.err, "panic: open data1.json: No such file or directory");
  ExpectExitedWith(result, kFailureStatus);
}

TEST(RunProcess, UnreadableFileIsRefused) {
  RunSetup setup;
  setup.bytes = kLoadable;
  setup.mode = 0;
  setup.unprivileged = true;  // root reads a file of mode 000 all the same
  RunResult result = RunTool(setup);
  if (geteuid() == 0 && result.exited && result.status == kCannotRunUnprivileged) {
    GTEST_SKIP() << "running as root, and the tool cannot be run as nobody here (the binary or "
                    "the temporary directory is out of its reach), so access cannot be refused";
  }
  EXPECT_EQ(result.out, "No read file\n");
  ExpectFailureReport(result.err, "panic: open data1.json: Permission denied");
  ExpectExitedWith(result, kFailureStatus);
}

TEST(RunProcess, StandardInputIsNeverRead) {
  for (InputSetup input : {InputSetup::kSilentPipe, InputSetup::kDevNull}) {
    RunSetup setup;
    setup.bytes = kLoadable;
    setup.input = input;
    RunResult result = RunTool(setup);
    EXPECT_EQ(result.out, "true\n1 a\n");
    EXPECT_EQ(result.err, "");
    ExpectExitedWith(result, 0);
  }
}

TEST(RunProcess, MessageLineComesBeforeReportInJoinedOutput) {
  struct Case {
    std::string bytes;
    Placement placement;
    std::string expected_start;
  };
  const Case cases[] = {
      {"[1]", Placement::kFile,
       "true\nError unmarshal\npanic: json: cannot unmarshal array into value of type "
       "model.Orvane\n\nthread 1 [running]:\n"},
      {"", Placement::kNothing,
       "No read file\npanic: open data1.json: No such file or directory\n\nthread 1 "
       "[running]:\n"},
  };
  for (const Case& c : cases) {
    RunSetup setup;
    setup.bytes = c.bytes;
    setup.placement = c.placement;
    setup.output = OutputSetup::kJoinedInFile;
    RunResult result = RunTool(setup);
    EXPECT_TRUE(result.out.starts_with(c.expected_start)) << result.out;
    ExpectExitedWith(result, kFailureStatus);
  }
}

TEST(RunProcess, ClosedStandardOutputLeavesStatusUnchanged) {
  RunSetup loadable;
  loadable.bytes = kLoadable;
  loadable.output = OutputSetup::kClosed;
  RunResult result = RunTool(loadable);
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
  // With descriptor 1 free, the document may be opened on it: the lines must not land in it.
  EXPECT_EQ(result.document_after, kLoadable);
  EXPECT_EQ(result.entries_after, std::vector<std::string>{"data1.json"});

  RunSetup failing = loadable;
  failing.bytes = kMalformed;
  result = RunTool(failing);
  ExpectFailureReport(result.err, "panic: invalid character ']' looking for beginning of value");
  ExpectExitedWith(result, kFailureStatus);

  RunSetup missing = loadable;
  missing.placement = Placement::kNothing;
  result = RunTool(missing);
  ExpectFailureReport(result.err, "panic: open data1.json: No such file or directory");
  ExpectExitedWith(result, kFailureStatus);
}

TEST(RunProcess, ClosedStandardErrorLeavesStatusUnchanged) {
  struct Case {
    std::string bytes;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {kLoadable, "true\n1 a\n", 0},
      {kMalformed, "false\nError unmarshal\n", kFailureStatus},
      {"[1]", "true\nError unmarshal\n", kFailureStatus},
  };
  for (const Case& c : cases) {
    RunSetup setup;
    setup.bytes = c.bytes;
    setup.output = OutputSetup::kErrorClosed;
    RunResult result = RunTool(setup);
    EXPECT_EQ(result.out, c.out) << c.bytes;
    ExpectExitedWith(result, c.status);
    EXPECT_EQ(result.document_after, c.bytes);
  }
}

// A line far longer than a pipe holds arrives whole, in order, after the validity line.
TEST(RunProcess, LongLineThroughPipeArrivesWhole) {
  constexpr int kRows = 200000;
  std::string rows = "[";
  std::string line;
  for (int i = 0; i < kRows; ++i) {
    std::string text = "row" + std::to_string(i);
    rows += (i == 0 ? "\"" : ",\"") + text + "\"";
    line += (i == 0 ? "" : " ") + text;
  }
  rows += "]";
  RunSetup setup;
  setup.bytes = ZoneRows(rows);
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out.size(), 5 + line.size() + 1);
  EXPECT_TRUE(result.out == "true\n" + line + "\n") << "output differs from the expected line";
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
}

TEST(RunProcess, PipeWithoutReaderLeavesStatusUnchanged) {
  RunSetup loadable;
  loadable.bytes = kLoadable;
  loadable.output = OutputSetup::kReaderGone;
  RunResult result = RunTool(loadable);
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);

  RunSetup failing = loadable;
  failing.bytes = "[1]";
  result = RunTool(failing);
  ExpectFailureReport(result.err,
                      "panic: json: cannot unmarshal array into value of type model.Orvane");
  ExpectExitedWith(result, kFailureStatus);
}

// ---------------------------------------------------------------------------------------------
// The depth of the trace, chosen by ORVANE_TRACEBACK.

struct TracebackCase {
  const char* name;
  Placement placement;
  std::string bytes;
  std::string out;
  std::string first_line;
};

void PrintTo(const TracebackCase& c, std::ostream* os) {
  *os << c.name;
}

class Traceback : public testing::TestWithParam<TracebackCase> {};

RunResult RunWithTraceback(const TracebackCase& c, std::optional<std::string> setting) {
  RunSetup setup;
  setup.placement = c.placement;
  setup.bytes = c.bytes;
  setup.traceback = std::move(setting);
  return RunTool(setup);
}

TEST_P(Traceback, NoneLeavesTheFirstLineAlone) {
  const TracebackCase& c = GetParam();
  RunResult result = RunWithTraceback(c, "none");
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.first_line + "\n");
  ExpectExitedWith(result, kFailureStatus);
}

TEST_P(Traceback, UnsetEmptyAndUnknownActAsSingle) {
  const TracebackCase& c = GetParam();
  RunResult single = RunWithTraceback(c, "single");
  ExpectFailureReport(single.err, c.first_line);
  ExpectExitedWith(single, kFailureStatus);
  const std::optional<std::string> settings[] = {std::nullopt, "", "verbose", "NONE", "ALL"};
  for (const std::optional<std::string>& setting : settings) {
    RunResult result = RunWithTraceback(c, setting);
    const std::string shown = setting ? "\"" + *setting + "\"" : "unset";
    EXPECT_EQ(result.out, c.out) << shown;
    EXPECT_EQ(result.err, single.err) << shown;
    ExpectExitedWith(result, kFailureStatus);
  }
}

TEST_P(Traceback, AllListsEveryFrameOfSingleInOrder) {
  const TracebackCase& c = GetParam();
  RunResult single = RunWithTraceback(c, "single");
  RunResult all = RunWithTraceback(c, "all");
  EXPECT_EQ(all.out, c.out);
  ExpectExitedWith(all, kFailureStatus);
  std::vector<Frame> single_frames = TraceFrames(single.err, c.first_line);
  std::vector<Frame> all_frames = TraceFrames(all.err, c.first_line);
  ASSERT_FALSE(single_frames.empty()) << single.err;
  EXPECT_GE(all_frames.size(), single_frames.size()) << all.err;
  // The frames of the tool's own code appear in the same order among all frames.
  std::size_t found = 0;
  for (const Frame& frame : all_frames) {
    if (found < single_frames.size() && frame == single_frames[found]) ++found;
  }
  EXPECT_EQ(found, single_frames.size()) << "single:\n" << single.err << "all:\n" << all.err;
}

// The trace names the tool's own routines, each with its source file relative to the source
// tree and its line; the innermost is the routine that reports the failure.
TEST_P(Traceback, SingleNamesOwnRoutinesWithFilesOfTheSourceTree) {
  const TracebackCase& c = GetParam();
  RunResult result = RunWithTraceback(c, std::nullopt);
  std::vector<Frame> frames = TraceFrames(result.err, c.first_line);
  ASSERT_FALSE(frames.empty()) << result.err;
  EXPECT_TRUE(frames.front().routine.starts_with("(anonymous namespace)::ReportFailure("))
      << result.err;
  EXPECT_EQ(frames.back().routine, "main()") << result.err;
  static const std::regex kOwnPlace(R"(^([a-z0-9_/]+\.(cpp|h)):[1-9][0-9]* \+0x[0-9a-f]+$)");
  for (const Frame& frame : frames) {
    EXPECT_FALSE(frame.routine.starts_with("?")) << result.err;
    std::smatch place;
    ASSERT_TRUE(std::regex_match(frame.place, place, kOwnPlace)) << frame.place;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(ORVANE_SOURCE_DIR) /
                                                 place[1].str()))
        << place[1] << " is not a file of the source tree";
  }
}

const TracebackCase kTracebackCases[] = {
    {"ReadFailure", Placement::kNothing, "", "No read file\n",
     "panic: open data1.json: No such file or directory"},
    {"SyntaxFailure", Placement::kFile, "{\"zone\":1,}", "false\nError unmarshal\n",
     "panic: invalid character '}' looking for beginning of object key string"},
    {"Mismatch", Placement::kFile, R"({"zone":{"keys":[1]}})", "true\nError unmarshal\n",
     "panic: json: cannot unmarshal number into field Zone.zone.keys of type std::string"},
};

INSTANTIATE_TEST_SUITE_P(Failures, Traceback, testing::ValuesIn(kTracebackCases),
                         [](const testing::TestParamInfo<TracebackCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Exhausted memory under an address-space limit.

constexpr rlim_t kMiB = 1024 * 1024;
constexpr rlim_t kSmallAddressSpace = 64 * kMiB;

// A well-formed document of `size` bytes whose bulk is one skipped text member.
std::string LargeSkippedDocument(std::size_t size) {
  const std::string head = R"({"zone":{"rows":[1]},"pad":")";
  const std::string tail = "\"}";
  std::string document = head;
  document.append(size - head.size() - tail.size(), 'x');
  document += tail;
  return document;
}

// A document of about 18 MiB, six million empty lists as zone rows: it reads within the limit but
// its loaded form does not fit beside it.
std::string ManyEmptyRows() {
  constexpr std::size_t kRows = 6u << 20;
  std::string rows = "[[]";
  rows.reserve(kRows * 3 + 2);
  for (std::size_t i = 1; i < kRows; ++i) rows += ",[]";
  rows += "]";
  return ZoneRows(rows);
}

class OutOfMemory : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) {
      GTEST_SKIP() << "the sanitizer run-time reserves far more address space than the 64 MiB "
                      "limit these cases set";
    }
  }
};

TEST_F(OutOfMemory, DocumentTooLargeToRead) {
  RunSetup setup;
  setup.bytes = LargeSkippedDocument(128 * kMiB);
  setup.address_space_limit = kSmallAddressSpace;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "");
  std::vector<Frame> frames = TraceFrames(result.err, "fatal error: out of memory");
  EXPECT_FALSE(frames.empty());
  ExpectExitedWith(result, kFailureStatus);

  setup.traceback = "none";
  result = RunTool(setup);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "fatal error: out of memory\n");
  ExpectExitedWith(result, kFailureStatus);
}

TEST_F(OutOfMemory, DocumentReadButTooLargeToLoad) {
  RunSetup setup;
  setup.bytes = ManyEmptyRows();
  setup.address_space_limit = kSmallAddressSpace;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "true\n");
  ExpectFailureReport(result.err, "fatal error: out of memory");
  ExpectExitedWith(result, kFailureStatus);
}

TEST_F(OutOfMemory, SmallDocumentRunsWithinTheLimit) {
  RunSetup setup;
  setup.bytes = kLoadable;
  setup.address_space_limit = kSmallAddressSpace;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "true\n1 a\n");
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
}

// ---------------------------------------------------------------------------------------------
// Nesting up to the deepest level a document may have.

constexpr int kMaxDepth = 10000;
constexpr int kZoneLevels = 3;  // the top object, the zone object and the rows array

std::string Repeated(char c, int count) {
  return std::string(static_cast<std::size_t>(count), c);
}

TEST(RunNesting, RowsAtTheDeepestLevelArePrinted) {
  const int row_depth = kMaxDepth - kZoneLevels;
  RunSetup setup;
  setup.bytes = ZoneRows("[" + Repeated('[', row_depth) + "1" + Repeated(']', row_depth) + "]");
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out,
            "true\n" + Repeated('[', row_depth) + "1" + Repeated(']', row_depth) + "\n");
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
}

TEST(RunNesting, MapsAtTheDeepestLevelArePrinted) {
  const int row_depth = kMaxDepth - kZoneLevels;
  std::string row;
  std::string printed;
  for (int i = 0; i < row_depth; ++i) {
    row += R"({"k":)";
    printed += "map[k:";
  }
  row += "null" + Repeated('}', row_depth);
  printed += "<nil>" + Repeated(']', row_depth);
  RunSetup setup;
  setup.bytes = ZoneRows("[" + row + "]");
  RunResult result = RunTool(setup);
  EXPECT_TRUE(result.out == "true\n" + printed + "\n") << result.out.substr(0, 200);
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
}

TEST(RunNesting, OneLevelMoreIsMalformed) {
  const int row_depth = kMaxDepth - kZoneLevels + 1;
  RunSetup setup;
  setup.bytes = ZoneRows("[" + Repeated('[', row_depth) + "1" + Repeated(']', row_depth) + "]");
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "false\nError unmarshal\n");
  ExpectFailureReport(result.err, "panic: invalid character '[' exceeded max depth");
  ExpectExitedWith(result, kFailureStatus);
}

TEST(RunNesting, DeepestLevelInsideSkippedMemberLoads) {
  const int depth = kMaxDepth - 1;  // below the top object
  RunSetup setup;
  setup.bytes = R"({"zone":{"rows":["x"]},"other":)" + Repeated('[', depth) + "1" +
                Repeated(']', depth) + "}";
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "true\nx\n");
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
}

// ---------------------------------------------------------------------------------------------
// A failure report on a very small stack: the first line and status 2 always; the trace is
// written as far as the stack allows.

TEST(RunSmallStack, ReportEndsWithItsFirstLineAndStatus) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "the sanitizer run-time needs a larger stack than these cases give";
  }
  struct Case {
    Placement placement;
    std::string bytes;
    std::string out;
    std::string first_line;
  };
  const Case cases[] = {
      {Placement::kNothing, "", "No read file\n",
       "panic: open data1.json: No such file or directory\n"},
      {Placement::kFile, "[1,]", "false\nError unmarshal\n",
       "panic: invalid character ']' looking for beginning of value\n"},
  };
  constexpr rlim_t kKiB = 1024;
  for (rlim_t stack_kib : {24, 28, 32, 48, 64}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(stack_kib) + " KiB of stack, " + c.first_line);
      RunSetup setup;
      setup.placement = c.placement;
      setup.bytes = c.bytes;
      setup.stack_limit = stack_kib * kKiB;
      RunResult result = RunTool(setup);
      ExpectExitedWith(result, kFailureStatus);
      EXPECT_EQ(result.out, c.out);
      EXPECT_TRUE(result.err.starts_with(c.first_line)) << result.err;
      // Whatever follows is the trace's header and whole frames.
      if (result.err.size() > c.first_line.size()) {
        TraceFrames(result.err, c.first_line.substr(0, c.first_line.size() - 1));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The executable as it ships.

std::string ToolBytes() {
  return ReadFile(ORVANE_BINARY);
}

// No path of the machine it was built on is compiled into the tool.
TEST(RunExecutable, HoldsNoPathOfTheBuildMachine) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "the address sanitizer records each source file's full path for its reports";
  }
  std::string tool = ToolBytes();
  ASSERT_GT(tool.size(), 0u);
  EXPECT_EQ(tool.find(ORVANE_SOURCE_DIR), std::string::npos);
}

#if defined(ORVANE_TOOL_STATIC) && ORVANE_TOOL_STATIC
// The build links the tool statically: it names no program interpreter (dynamic loader).
TEST(RunExecutable, IsStaticallyLinked) {
  std::string tool = ToolBytes();
  ASSERT_GE(tool.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, tool.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    std::size_t at = header.e_phoff + i * header.e_phentsize;
    ASSERT_LE(at + sizeof(Elf64_Phdr), tool.size());
    Elf64_Phdr program_header;
    std::memcpy(&program_header, tool.data() + at, sizeof program_header);
    EXPECT_NE(program_header.p_type, static_cast<Elf64_Word>(PT_INTERP));
  }
}
#endif

}  // namespace
