// The tool from the outside: each case runs the built binary in a fresh working directory with a
// chosen data1.json, environment and standard streams, and checks the bytes that reach standard
// output and standard error and the exit status. These are the runs that need POSIX process
// control (limits, closed descriptors, FIFOs, processor time); the end-to-end table and the
// stream cases that every build needs, Windows too, are run by run_cases.py.
// File sizes in 64 bits on a 32-bit system too, for the files larger than its address space.
#define _FILE_OFFSET_BITS 64  // NOLINT(*-reserved-identifier,*-macro-usage): the C library's switch

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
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

// The emulator that runs the tool where it is built for another processor (empty where it runs
// as it is). A limit of memory or stack set for the run then binds the emulator's own process,
// whose needs are not the tool's.
#if defined(ORVANE_EMULATOR)
constexpr const char* kEmulator = ORVANE_EMULATOR;
#else
constexpr const char* kEmulator = "";
#endif
constexpr bool kEmulated = kEmulator[0] != '\0';

constexpr int kFailureStatus = 2;
constexpr std::chrono::seconds kRunDeadline{120};
// A pipe set to its smallest size (one page), the byte it is filled with before a run, and how
// a slow reader reads it: only after a while, then a small piece at a time, pausing after each.
constexpr int kSmallestPipe = 4096;
constexpr char kFiller = '#';
constexpr std::chrono::milliseconds kSlowStart{1000};
constexpr std::size_t kSlowPiece = 1024;
constexpr std::chrono::milliseconds kSlowPause{1};

// What the working directory holds under the name data1.json.
enum class Placement {
  kNothing,         // no data1.json at all
  kFile,            // a file with `bytes`
  kDirectory,       // a directory named data1.json
  kInSubdirectory,  // the file exists, but in sub/data1.json
  kFifo,            // a FIFO into which a writer, waiting for the tool to open it, writes `bytes`;
                    // the writer and the tool share one processor
};

enum class OutputSetup {
  kPipe,          // standard output and standard error each go to a pipe read by the test
  kErrorClosed,   // standard output is a pipe; descriptor 2 is closed before the tool starts
  kJoinedInFile,  // standard output and standard error share one file
  kFile,          // standard output goes to a file, standard error to a pipe
  // Both streams are pipes set not to block, of the smallest size, already full when the tool
  // starts, and read in small pieces with a pause after each.
  kSlowNonBlockingPipe,
};

enum class InputSetup {
  kDevNull,
  kSilentPipe,  // a pipe kept open by the test and never written
};

struct RunSetup {
  Placement placement = Placement::kFile;
  std::string bytes;
  // For kFile: the size the file is extended to after `bytes`, by a hole, when it is larger.
  std::uint64_t file_size = 0;
  mode_t mode = 0644;
  std::optional<std::string> traceback;  // ORVANE_TRACEBACK, not set when absent
  std::vector<std::string> arguments;
  OutputSetup output = OutputSetup::kPipe;
  InputSetup input = InputSetup::kDevNull;
  rlim_t address_space_limit = 0;         // bytes; 0 leaves the limit as it is
  rlim_t data_limit = 0;                  // bytes; 0 leaves the limit as it is
  rlim_t stack_limit = 0;                 // bytes; 0 leaves the limit as it is
  std::optional<rlim_t> file_size_limit;  // bytes; none leaves the limit as it is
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
  // Processor time the tool took, and how long its streams were read (kSlowNonBlockingPipe).
  std::chrono::microseconds processor_time{0};
  std::size_t peak_rss = 0;  // bytes
  std::chrono::microseconds reading_time{0};
  // The bytes of data1.json after the run, when that is a file.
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
      if (setup.file_size > setup.bytes.size()) {
        EXPECT_EQ(truncate((work / "data1.json").c_str(), static_cast<off_t>(setup.file_size)), 0)
            << std::strerror(errno);
      }
      break;
    case Placement::kDirectory:
      std::filesystem::create_directory(work / "data1.json");
      break;
    case Placement::kInSubdirectory:
      std::filesystem::create_directory(work / "sub");
      WriteFile(work / "sub" / "data1.json", setup.bytes, setup.mode);
      break;
    case Placement::kFifo:
      EXPECT_EQ(mkfifo((work / "data1.json").c_str(), 0644), 0) << std::strerror(errno);
      break;
  }
  // One processor of those this process may run on, for the FIFO's writer and the tool alike.
  cpu_set_t one_processor;
  CPU_ZERO(&one_processor);
  if (setup.placement == Placement::kFifo) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one_processor);
        break;
      }
    }
  }
  pid_t writer = -1;
  if (setup.placement == Placement::kFifo) {
    const std::string fifo = (work / "data1.json").string();
    writer = fork();
    if (writer == 0) {
      sched_setaffinity(0, sizeof one_processor, &one_processor);
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the tool to open it
      if (fd < 0) _exit(1);
      for (std::size_t done = 0; done < setup.bytes.size();) {
        const ssize_t n = write(fd, setup.bytes.data() + done, setup.bytes.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    EXPECT_GT(writer, 0) << "fork: " << std::strerror(errno);
  }

  // Everything the child needs is prepared before fork: after it the child only makes calls
  // that are safe there.
  std::vector<std::string> argument_strings{ORVANE_BINARY};
  if (kEmulated) argument_strings.insert(argument_strings.begin(), kEmulator);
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
    case OutputSetup::kErrorClosed:
      if (setup.output != OutputSetup::kErrorClosed) {
        EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
      }
      EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
      break;
    case OutputSetup::kJoinedInFile:
    case OutputSetup::kFile:
      joined_fd = open(joined_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      EXPECT_GE(joined_fd, 0);
      if (setup.output == OutputSetup::kFile) {
        EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
      }
      break;
    case OutputSetup::kSlowNonBlockingPipe:
      EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
      EXPECT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
      for (int fd : {out_pipe[1], err_pipe[1]}) {
        EXPECT_EQ(fcntl(fd, F_SETPIPE_SZ, kSmallestPipe), kSmallestPipe) << std::strerror(errno);
        EXPECT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
        // Full from the start, so that even the first line meets a stream that is not ready.
        const std::string filler(kSmallestPipe, kFiller);
        while (write(fd, filler.data(), filler.size()) > 0) {
        }
        EXPECT_EQ(errno, EAGAIN);
      }
      break;
  }
  if (setup.input == InputSetup::kSilentPipe) {
    EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  }

  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // the tool has to keep itself alive on a broken pipe
    signal(SIGXFSZ, SIG_DFL);  // and past the file size limit
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (drop_root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannotRunUnprivileged);
    }
    if (chdir(work_path.c_str()) != 0) _exit(drop_root ? kCannotRunUnprivileged : 127);
    if (setup.placement == Placement::kFifo &&
        sched_setaffinity(0, sizeof one_processor, &one_processor) != 0) {
      _exit(127);
    }
    int input = setup.input == InputSetup::kSilentPipe ? in_pipe[0] : null_fd;
    if (dup2(input, 0) < 0) _exit(127);
    switch (setup.output) {
      case OutputSetup::kPipe:
      case OutputSetup::kSlowNonBlockingPipe:
        if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
        break;
      case OutputSetup::kFile:
        if (dup2(joined_fd, 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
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
    if (setup.data_limit != 0) {
      rlimit limit{setup.data_limit, setup.data_limit};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(127);
    }
    if (setup.file_size_limit) {
      rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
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
  const bool slow = setup.output == OutputSetup::kSlowNonBlockingPipe;
  const auto reading_start = std::chrono::steady_clock::now();
  const auto deadline = reading_start + kRunDeadline;
  if (slow) std::this_thread::sleep_for(kSlowStart);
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
      ssize_t n = read(watched[i].fd, buffer, slow ? kSlowPiece : sizeof buffer);
      if (slow) std::this_thread::sleep_for(kSlowPause);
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
  result.reading_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - reading_start);
  if (slow) {
    // What the test put there before the tool started comes first; the tool's bytes follow.
    for (std::string* bytes : {&result.out, &result.err}) {
      const std::string filler(kSmallestPipe, kFiller);
      EXPECT_TRUE(bytes->starts_with(filler)) << "the filler is missing";
      if (bytes->starts_with(filler)) bytes->erase(0, filler.size());
    }
  }

  if (pid > 0) {
    int wait_status = 0;
    rusage usage{};
    while (true) {
      pid_t done = wait4(pid, &wait_status, result.timed_out ? 0 : WNOHANG, &usage);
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
    result.processor_time =
        std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    result.peak_rss = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    if (WIFEXITED(wait_status)) {
      result.exited = true;
      result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
      result.signal = WTERMSIG(wait_status);
    }
  }
  if (writer > 0) {
    // A writer still waiting for a reader has been left behind by the tool: it goes.
    int writer_status = 0;
    if (waitpid(writer, &writer_status, WNOHANG) == 0) {
      kill(writer, SIGKILL);
      waitpid(writer, &writer_status, 0);
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  if (setup.output == OutputSetup::kJoinedInFile || setup.output == OutputSetup::kFile) {
    result.out = ReadFile(joined_path);
  }
  // (Not a file extended by a hole, which may be larger than this process can hold.)
  if (setup.placement == Placement::kFile && setup.mode != 0 && setup.file_size == 0) {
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
// The process around the run.

const std::string kLoadable = ZoneRows(R"([1,"a"])");
const std::string kMalformed = "[1,]";

// A document whose zone rows are `count` distinct texts: `prefix`0, `prefix`1 and so on.
std::string TextRows(std::string_view prefix, int count) {
  std::string rows = "[";
  for (int i = 0; i < count; ++i) {
    rows += (i == 0 ? "\"" : ",\"") + std::string(prefix) + std::to_string(i) + "\"";
  }
  rows += "]";
  return ZoneRows(rows);
}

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

// A line of tens of MiB whose rows hold long texts, some converted and some left in the document,
// beside sections that are loaded but not printed: while the line grows, the memory of the rows
// already written is given back, and nothing still to be written may go with it.
TEST(RunProcess, LineMuchLargerThanItsReleaseStepsIsExact) {
  constexpr int kRows = 300000;
  std::string document = R"({"device":{"rows":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i != 0) document += ',';
    document += R"(["device row"])";
  }
  document += R"(]},"zone":{"rows":[)";
  std::string line;
  for (int i = 0; i < kRows; ++i) {
    const std::string number = std::to_string(i);
    std::string long_text = "a text long enough to stay in the document ";
    long_text += number;
    if (i != 0) {
      document += ",\n  ";
      line += ' ';
    }
    document += "[\"";
    document += long_text;
    document += "\",\"tab\\t";
    document += number;
    document += R"(",{"key of a map":")";
    document += long_text;
    document += R"(","k":)";
    document += number;
    document += "}]";
    line += '[';
    line += long_text;
    line += " tab\t";
    line += number;
    line += " map[k:";
    line += number;
    line += " key of a map:";
    line += long_text;
    line += "]]";
  }
  document += "]}}";
  RunSetup setup;
  setup.bytes = document;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out.size(), 5 + line.size() + 1);
  EXPECT_TRUE(result.out == "true\n" + line + "\n") << "output differs from the expected line";
  EXPECT_EQ(result.err, "");
  ExpectExitedWith(result, 0);
}

// A large document, whose memory goes back behind the load, gives the same lines as a small one:
// where a fault lies near its front, where one row is longer than the steps in which the
// document's memory goes back, and where it ends in a long run of whitespace.
TEST(RunProcess, LargeDocumentGivesTheLinesOfASmallOne) {
  std::string rows;
  std::string line;
  for (int i = 0; i < 700000; ++i) {
    const std::string number = std::to_string(i);
    rows += "[" + number + ",\"zone\"],\n";
    line += "[" + number + " zone] ";
  }
  const std::string long_text(3 << 20, 't');
  struct Case {
    const char* name;
    std::string document;
    std::string out;
    std::string first_err_line;
  };
  const Case cases[] = {
      {"fault near the front", R"({"zone":{"rows":[[1 2],)" + rows + "[0]]}}",
       "false\nError unmarshal\n", "panic: invalid character '2' after array element"},
      {"long row", R"({"zone":{"rows":[)" + rows + "[\"" + long_text + "\"]," + rows + "[0]]}}",
       "true\n" + line + "[" + long_text + "] " + line + "[0]\n", ""},
      {"long trailing whitespace",
       R"({"zone":{"rows":[)" + rows + "[0]]}}" + std::string(200 << 10, ' '),
       "true\n" + line + "[0]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.document.size(), std::size_t{8} << 20);
    RunSetup setup;
    setup.bytes = c.document;
    const RunResult result = RunTool(setup);
    EXPECT_TRUE(result.out == c.out) << "output differs from the expected lines";
    if (c.first_err_line.empty()) {
      EXPECT_EQ(result.err, "");
      ExpectExitedWith(result, 0);
    } else {
      ExpectFailureReport(result.err, c.first_err_line);
      ExpectExitedWith(result, 2);
    }
  }
}

// A FIFO holds what its writer wrote only for the one reader that opened it: the tool opens the
// document once and reads all of it, whatever the writer and the tool do first on one processor.
TEST(RunProcess, DocumentInFifoIsOpenedOnceAndReadWhole) {
  RunSetup setup;
  setup.placement = Placement::kFifo;
  setup.bytes = kLoadable;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const RunResult result = RunTool(setup);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "true\n1 a\n");
    EXPECT_EQ(result.err, "");
    ExpectExitedWith(result, 0);
  }
}

// A file size limit refuses the writes past it for good: the lines beyond it are lost, the run
// goes on, the report still reaches standard error and the status stays the run's own. (Refused
// writes that every build meets, such as a full device, are run by run_cases.py.)
TEST(RunProcess, FileSizeLimitLeavesStatusUnchanged) {
  struct Case {
    const char* what;
    rlim_t file_size_limit;
    std::string bytes;
    std::string out;         // what reaches standard output
    std::string first_line;  // empty: standard error stays empty and the status is 0
  };
  const std::string malformed_report =
      "panic: invalid character ']' looking for beginning of value";
  const Case cases[] = {
      {"no file size allowed", 0, kLoadable, "", ""},
      {"no file size allowed", 0, TextRows("zone", 20000), "", ""},
      {"no file size allowed", 0, kMalformed, "", malformed_report},
      {"no file size allowed", 0, "[1]", "",
       "panic: json: cannot unmarshal array into value of type model.Orvane"},
      {"file size limit inside the first line", 3, kLoadable, "tru", ""},
      {"file size limit inside the second line", 7, kLoadable, "true\n1 ", ""},
      {"file size limit inside the message", 9, kMalformed, "false\nErr", malformed_report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", document " + c.bytes.substr(0, 40));
    RunSetup setup;
    setup.bytes = c.bytes;
    setup.output = OutputSetup::kFile;
    setup.file_size_limit = c.file_size_limit;
    RunResult result = RunTool(setup);
    EXPECT_EQ(result.out, c.out);
    if (c.first_line.empty()) {
      EXPECT_EQ(result.err, "");
      ExpectExitedWith(result, 0);
    } else {
      ExpectFailureReport(result.err, c.first_line);
      ExpectExitedWith(result, kFailureStatus);
    }
  }
  // Both streams in one file that may not grow at all: nothing arrives, the status stands.
  RunSetup joined;
  joined.bytes = kMalformed;
  joined.output = OutputSetup::kJoinedInFile;
  joined.file_size_limit = 0;
  RunResult result = RunTool(joined);
  EXPECT_EQ(result.out, "");
  ExpectExitedWith(result, kFailureStatus);
}

// Streams set not to block, full when the tool starts and read slowly: the tool waits for room
// instead of trying again and again, so its processor time stays a small part of the time its
// streams took to read. (Not so with a trace: naming its frames takes time of its own.) A tool
// that tried again and again would take nearly all of that time; a third leaves room for a host
// busy with other work, where starting a process costs more (a run beside a build once took
// 150 ms of the 1.37 s). The bytes that reach such streams are checked by run_cases.py, on
// every build.
TEST(RunProcess, NonBlockingStreamsAreWaitedOnWithoutSpinning) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> traceback;
    int status;
  };
  const Case cases[] = {
      {"long line", TextRows("zone", 20000), std::nullopt, 0},
      {"malformed, no trace", kMalformed, "none", kFailureStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSetup setup;
    setup.bytes = c.bytes;
    setup.traceback = c.traceback;
    setup.output = OutputSetup::kSlowNonBlockingPipe;
    RunResult result = RunTool(setup);
    ExpectExitedWith(result, c.status);
    EXPECT_LT(result.processor_time * 3, result.reading_time)
        << "the tool took " << result.processor_time.count() << " us of processor time while "
        << "its streams were read for " << result.reading_time.count() << " us";
  }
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
// A document larger than a 32-bit process can hold. The size the file reports is more than a block
// may have, so the run ends as memory exhausted before it reads anything, whatever the low 32
// bits of the size are: cut to them, 4 GiB and one byte would be a first guess of one byte, and
// 4 GiB less one a room of none. Each file is a zone row, then a hole.

TEST(RunLargeFile, BeyondA32BitAddressSpaceEndsAsMemoryExhausted) {
  if (sizeof(void*) >= 8) {
    GTEST_SKIP() << "a 64-bit process can hold these; the address-space limits below stand for "
                    "a document that does not fit";
  }
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  for (const std::uint64_t size : {2 * kGiB, 4 * kGiB - 1, 4 * kGiB, 4 * kGiB + 1, 9 * kGiB + 17}) {
    SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
    RunSetup setup;
    setup.bytes = ZoneRows("[1]");
    setup.file_size = size;
    RunResult result = RunTool(setup);
    EXPECT_EQ(result.out, "");
    ExpectFailureReport(result.err, "fatal error: out of memory");
    ExpectExitedWith(result, kFailureStatus);
    // Refused at its size, not read until memory ran out (an emulator's own memory included).
    EXPECT_LT(result.peak_rss, std::size_t{256} << 20);
  }
}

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

// A document of about 30 MiB, six million zone rows that are each a list holding an empty list:
// it reads within the limit, but its loaded form (ten bytes a row), though it takes the place of
// the document as the load goes, does not fit.
std::string ManyNestedRows() {
  constexpr std::size_t kRows = 6u << 20;
  std::string rows = "[[[]]";
  rows.reserve(kRows * 5 + 2);
  for (std::size_t i = 1; i < kRows; ++i) rows += ",[[]]";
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

// Under an emulator an address-space limit binds the emulator's process, which maps the tool's
// memory its own way: what the tool does at the limit is not seen there.
#define SKIP_LIMIT_UNDER_EMULATOR()                                                          \
  do {                                                                                       \
    if (kEmulated) GTEST_SKIP() << "an address-space limit binds the emulator, not the tool"; \
  } while (false)

TEST_F(OutOfMemory, DocumentTooLargeToRead) {
  SKIP_LIMIT_UNDER_EMULATOR();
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
  SKIP_LIMIT_UNDER_EMULATOR();
  RunSetup setup;
  setup.bytes = ManyNestedRows();
  setup.address_space_limit = kSmallAddressSpace;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "true\n");
  ExpectFailureReport(result.err, "fatal error: out of memory");
  ExpectExitedWith(result, kFailureStatus);
}

// Memory runs out while the document is loaded, before the fault at its very end is reached: the
// run still ends as a document that is not well-formed does.
TEST_F(OutOfMemory, MalformedDocumentTooLargeToLoad) {
  SKIP_LIMIT_UNDER_EMULATOR();
  RunSetup setup;
  setup.bytes = ManyNestedRows() + "x";
  setup.address_space_limit = kSmallAddressSpace;
  RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "false\nError unmarshal\n");
  ExpectFailureReport(result.err, "panic: invalid character 'x' after top-level value");
  ExpectExitedWith(result, kFailureStatus);
}

// A number as long as the document is copied into its report once, not again for each step of the
// report: the run's memory stays near twice the document. (The peak of a child counts the memory
// of this process as it was when the child was forked, so the test holds the document alone then,
// and tells the report by its parts.)
TEST_F(OutOfMemory, NumberAsLongAsTheDocumentIsReportedWithOneCopy) {
  constexpr std::size_t kDigits = std::size_t{96} << 20;
  const std::string head = R"({"zone":{"rows":[)";
  RunSetup setup;
  setup.bytes = head;
  setup.bytes.append(kDigits, '1');
  setup.bytes += "]}}";
  setup.traceback = "none";
  const RunResult result = RunTool(setup);
  EXPECT_EQ(result.out, "true\nError unmarshal\n");
  const std::string_view report_head = "panic: json: cannot unmarshal number ";
  const std::string_view report_tail = " into field Zone.zone.rows of type double\n";
  const std::string_view err = result.err;
  EXPECT_TRUE(err.size() == report_head.size() + kDigits + report_tail.size() &&
              err.starts_with(report_head) && err.ends_with(report_tail) &&
              err.find_first_not_of('1', report_head.size()) == report_head.size() + kDigits)
      << "report of " << result.err.size() << " bytes, beginning " << result.err.substr(0, 80);
  ExpectExitedWith(result, kFailureStatus);
  // (Under an emulator the peak is the emulator's, with its own copies and translations.)
  if (!kEmulated) {
    EXPECT_LE(static_cast<double>(result.peak_rss),
              2.2 * static_cast<double>(setup.bytes.size()))
        << "peak " << result.peak_rss << " bytes for a document of " << setup.bytes.size();
  }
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
// Any memory limit, from the smallest under which the program can be started up to one it never
// reaches: the run ends as it does without a limit, or with the out-of-memory report, or with
// its own report cut short where memory for the trace ran out; never by a signal, and no report
// is begun twice.

struct MemoryLimitCase {
  const char* name;
  bool data_segment;  // a limit on the data segment, else on the address space
  Placement placement;
  bool malformed;          // the document has an "x" after it
  std::string out;         // standard output when memory suffices
  std::string first_line;  // the first line of the run's own report; empty when it succeeds
};

void PrintTo(const MemoryLimitCase& c, std::ostream* os) {
  *os << c.name;
}

// True when `err` is a report beginning with `first_line`, with the whole trace after it or, when
// `cut_short_allowed`, a trace that stops after any of its lines (or the first line alone).
bool IsReport(std::string_view err, const std::string& first_line, bool cut_short_allowed) {
  const std::string head = first_line + "\n";
  if (!err.starts_with(head)) return false;
  err.remove_prefix(head.size());
  if (err.empty()) return cut_short_allowed;
  constexpr std::string_view kHeader = "\nthread 1 [running]:\n";
  if (!err.starts_with(kHeader)) return false;
  err.remove_prefix(kHeader.size());
  static const std::regex kFrame(
      R"([^\t\n ][^\n]*\(.*\)( const)?\n\t[^\t\n]+:([0-9]+|\?) \+0x([0-9a-f]+|\?)\n)");
  int frames = 0;
  std::cmatch match;
  while (!err.empty()) {
    if (!std::regex_search(err.data(), err.data() + err.size(), match, kFrame,
                           std::regex_constants::match_continuous)) {
      return false;
    }
    err.remove_prefix(static_cast<std::size_t>(match.length(0)));
    ++frames;
  }
  return frames > 0 || cut_short_allowed;
}

class MemoryLimit : public testing::TestWithParam<MemoryLimitCase> {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) {
      GTEST_SKIP() << "the sanitizer run-time needs far more memory than these limits leave";
    }
    SKIP_LIMIT_UNDER_EMULATOR();
  }

  RunResult RunUnder(rlim_t limit) const {
    RunSetup setup;
    setup.placement = GetParam().placement;
    // A member that is skipped makes the document large enough that reading and loading it
    // need memory of their own beside what the program needs to start.
    setup.bytes = R"({"padding":")" + std::string(std::size_t{512} << 10, 'x') + R"(",)" +
                  std::string(kLoadable).substr(1) + (GetParam().malformed ? "x" : "");
    (GetParam().data_segment ? setup.data_limit : setup.address_space_limit) = limit;
    return RunTool(setup);
  }

  // The run as it goes with memory enough: its lines, its status and, on failure, its whole
  // report.
  bool EndsAsWithoutLimit(const RunResult& result) const {
    const MemoryLimitCase& c = GetParam();
    if (!result.exited || result.out != c.out) return false;
    if (c.first_line.empty()) return result.status == 0 && result.err.empty();
    return result.status == kFailureStatus && IsReport(result.err, c.first_line, false);
  }
};

TEST_P(MemoryLimit, EveryLimitAroundTheLeastThatSufficesEndsInAnOrderlyWay) {
  const MemoryLimitCase& c = GetParam();
  constexpr rlim_t kPage = 4096;
  // The least limit under which the run goes as it does without one, to a page.
  rlim_t enough = rlim_t{256} << 20;
  rlim_t too_little = 0;
  ASSERT_TRUE(EndsAsWithoutLimit(RunUnder(enough))) << "the run fails even with 256 MiB";
  while (enough - too_little > kPage) {
    const rlim_t middle = (too_little + (enough - too_little) / 2) / kPage * kPage;
    if (middle <= too_little) break;
    (EndsAsWithoutLimit(RunUnder(middle)) ? enough : too_little) = middle;
  }
  // The least limit under which the program starts at all: below it the system or the C
  // library's start-up gives up before the tool's first instruction, which no code of the tool
  // can change. A missing document is the first thing the run reports, with next to no memory.
  rlim_t starts = enough;
  rlim_t does_not_start = 0;
  while (starts - does_not_start > kPage) {
    const rlim_t middle = (does_not_start + (starts - does_not_start) / 2) / kPage * kPage;
    if (middle <= does_not_start) break;
    RunSetup probe;
    probe.placement = Placement::kNothing;
    probe.traceback = "none";
    (c.data_segment ? probe.data_limit : probe.address_space_limit) = middle;
    const RunResult started = RunTool(probe);
    (started.out == "No read file\n" ? starts : does_not_start) = middle;
  }
  // The sweep: limits on both sides of it, reaching down to where the program starts.
  constexpr rlim_t kStep = 8 * 1024;
  int limited = 0;
  int orderly_out_of_memory = 0;
  int as_without_limit = 0;
  const rlim_t lowest = std::max(starts, enough > 20 * kStep ? enough - 20 * kStep : kStep);
  for (rlim_t limit = lowest; limit <= enough + 2 * kStep; limit += kStep) {
    SCOPED_TRACE("limit " + std::to_string(limit) +
                 " (the least that suffices: " + std::to_string(enough) + ")");
    const RunResult result = RunUnder(limit);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal << "; standard error:\n"
                               << result.err.substr(0, 400);
    if (result.status == 127 && result.out.empty() && !result.err.starts_with("panic: ") &&
        !result.err.starts_with("fatal error: ")) {
      continue;  // the program loader could not start it
    }
    if (EndsAsWithoutLimit(result)) {
      ++as_without_limit;
      continue;
    }
    EXPECT_EQ(result.status, kFailureStatus) << result.err.substr(0, 400);
    // Lines on standard output are whole and those of the run, up to where it stopped.
    EXPECT_TRUE(c.out.starts_with(result.out) && (result.out.empty() || result.out.ends_with('\n')))
        << "standard output: " << result.out;
    ++limited;
    // Once the validity line is out, a malformed document ends as it does with memory enough.
    if (c.malformed && !result.out.empty()) {
      EXPECT_EQ(result.out, c.out);
      EXPECT_TRUE(IsReport(result.err, c.first_line, true)) << result.err.substr(0, 400);
    }
    if (IsReport(result.err, "fatal error: out of memory", true)) {
      ++orderly_out_of_memory;
    } else {
      EXPECT_TRUE(!c.first_line.empty() && result.out == c.out &&
                  IsReport(result.err, c.first_line, true))
          << "standard error is neither the out-of-memory report nor the run's own:\n"
          << result.err.substr(0, 400);
    }
  }
  EXPECT_GT(limited, 0) << "no limit of the sweep was short of memory";
  if (c.first_line.empty()) {
    EXPECT_GT(orderly_out_of_memory, 0) << "no limit of the sweep ran out of memory";
  }
  EXPECT_GT(as_without_limit, 0);
}

const MemoryLimitCase kMemoryLimitCases[] = {
    {"DataSegmentLoadableDocument", true, Placement::kFile, false, "true\n1 a\n", ""},
    {"DataSegmentMalformedDocument", true, Placement::kFile, true, "false\nError unmarshal\n",
     "panic: invalid character 'x' after top-level value"},
    {"DataSegmentMissingDocument", true, Placement::kNothing, false, "No read file\n",
     "panic: open data1.json: No such file or directory"},
    {"AddressSpaceLoadableDocument", false, Placement::kFile, false, "true\n1 a\n", ""},
    {"AddressSpaceMalformedDocument", false, Placement::kFile, true, "false\nError unmarshal\n",
     "panic: invalid character 'x' after top-level value"},
    {"AddressSpaceMissingDocument", false, Placement::kNothing, false, "No read file\n",
     "panic: open data1.json: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Runs, MemoryLimit, testing::ValuesIn(kMemoryLimitCases),
                         [](const testing::TestParamInfo<MemoryLimitCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Memory that runs out once the document has been read never takes the validity line with it:
// the load stops filling and the same pass goes on as the check, so a malformed document ends
// with "false", "Error unmarshal" and its syntax report, and a well-formed one with "true" and
// the fatal report. Each document is run as it is and with an "x" after it, under a limit that
// leaves room to read it but not to load it; and more room is never worse.

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A zone row that is a map of `keys` distinct keys.
std::string MapOfManyKeys(int keys) {
  std::string map = "{";
  for (int i = 0; i < keys; ++i) map += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
  return ZoneRows("[" + map + "}]");
}

// About 1 MiB of zone rows, and the line they print.
std::string MegabyteOfRows(std::string* line) {
  std::string rows = "[";
  for (int i = 0; i < 80000; ++i) {
    rows += (i == 0 ? "[" : ",[") + std::to_string(i) + ",\"zone\"]";
    *line += (i == 0 ? "[" : " [") + std::to_string(i) + " zone]";
  }
  return ZoneRows(rows + "]");
}

struct LimitCase {
  const char* name;
  std::string document;
  bool data_segment;  // a limit on the data segment, else on the address space
  rlim_t limit;       // bytes
  std::string out;
  std::string first_line;  // of standard error; empty when the run succeeds
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class LimitCases : public testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) {
      GTEST_SKIP() << "the sanitizer run-time needs far more memory than these limits leave";
    }
    SKIP_LIMIT_UNDER_EMULATOR();
  }
};

TEST_P(LimitCases, EndAsTheirLinesSay) {
  const LimitCase& c = GetParam();
  RunSetup setup;
  setup.bytes = c.document;
  (c.data_segment ? setup.data_limit : setup.address_space_limit) = c.limit;
  const RunResult result = RunTool(setup);
  EXPECT_TRUE(result.out == c.out) << "standard output of " << result.out.size() << " bytes: "
                                   << result.out.substr(0, 200);
  if (c.first_line.empty()) {
    EXPECT_EQ(result.err, "");
    ExpectExitedWith(result, 0);
  } else {
    ExpectFailureReport(result.err, c.first_line);
    ExpectExitedWith(result, kFailureStatus);
  }
}

const std::string kRowsLine = [] {
  std::string line;
  MegabyteOfRows(&line);
  return line;
}();
const std::string kMegabyteOfRows = [] {
  std::string line;
  return MegabyteOfRows(&line);
}();
constexpr std::string_view kAfterTop = "panic: invalid character 'x' after top-level value";
constexpr std::string_view kOutOfMemory = "fatal error: out of memory";
constexpr std::string_view kMalformedOut = "false\nError unmarshal\n";

const LimitCase kLimitCases[] = {
    // The ranks of a map's keys and the room to sort them.
    {"MapOfManyKeys", MapOfManyKeys(5000), true, 7000000, "true\n", std::string(kOutOfMemory)},
    {"MalformedMapOfManyKeys", MapOfManyKeys(5000) + "x", true, 7000000,
     std::string(kMalformedOut), std::string(kAfterTop)},
    // The room to decode a member name.
    {"LongEscapedName", "{\"" + Repeat("\\u00e9", 200000) + "\":1}", true, 5000000, "true\n",
     std::string(kOutOfMemory)},
    {"MalformedLongEscapedName", "{\"" + Repeat("\\u00e9", 200000) + "\":1}x", true, 5000000,
     std::string(kMalformedOut), std::string(kAfterTop)},
    // The report of a number out of range, which holds its token.
    {"LongNumberToken", ZoneRows("[" + std::string(3000000, '1') + "]"), true, 7000000, "true\n",
     std::string(kOutOfMemory)},
    {"MalformedLongNumberToken", ZoneRows("[" + std::string(3000000, '1') + "]") + "x", true,
     7000000, std::string(kMalformedOut), std::string(kAfterTop)},
    // A document that loads under a small address space loads under every larger one.
    {"MegabyteUnder16MiB", kMegabyteOfRows, false, 16 * kMiB, "true\n" + kRowsLine + "\n", ""},
    {"MegabyteUnder36MiB", kMegabyteOfRows, false, 36 * kMiB, "true\n" + kRowsLine + "\n", ""},
    {"MegabyteUnder40MiB", kMegabyteOfRows, false, 40 * kMiB, "true\n" + kRowsLine + "\n", ""},
    {"MegabyteUnder47MiB", kMegabyteOfRows, false, 47 * kMiB, "true\n" + kRowsLine + "\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, LimitCases, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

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
// The build links the tool statically: it names no program interpreter (dynamic loader). The
// tool is of this process's word size and byte order (the tests are built for its processor).
TEST(RunExecutable, IsStaticallyLinked) {
  constexpr bool kWide = sizeof(void*) == 8;
  using Header = std::conditional_t<kWide, Elf64_Ehdr, Elf32_Ehdr>;
  using ProgramHeader = std::conditional_t<kWide, Elf64_Phdr, Elf32_Phdr>;
  std::string tool = ToolBytes();
  ASSERT_GE(tool.size(), sizeof(Header));
  Header header;
  std::memcpy(&header, tool.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_ident[EI_CLASS], kWide ? ELFCLASS64 : ELFCLASS32);
  ASSERT_GT(header.e_phnum, 0u);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    std::size_t at = header.e_phoff + i * header.e_phentsize;
    ASSERT_LE(at + sizeof(ProgramHeader), tool.size());
    ProgramHeader program_header;
    std::memcpy(&program_header, tool.data() + at, sizeof program_header);
    EXPECT_NE(program_header.p_type, static_cast<decltype(program_header.p_type)>(PT_INTERP));
  }
}
#endif

}  // namespace
