// Memory hygiene of the compiler and its code: compile-run-destroy cycles
// leak nothing, and no mapping of the process is writable and executable
// at any time.
//
// Every mmap and mprotect of the process passes through the definitions
// below, which note a request for a writable and executable mapping before
// they hand it to the kernel; a second thread reads /proc/self/maps
// throughout the cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tcompile/TCompile.h"
#include "test_maps.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALLIX_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLIX_LEAK_SANITIZER 1
#endif
#endif
#if defined(TALLIX_LEAK_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::atomic<int> WritableExecutableRequests{0};
std::atomic<int> ExecutableRequests{0};

void NoteProtection(int Protection) {
  if (Protection & PROT_EXEC) {
    ExecutableRequests.fetch_add(1);
    if (Protection & PROT_WRITE)
      WritableExecutableRequests.fetch_add(1);
  }
}

} // namespace

extern "C" void *mmap(void *Address, size_t Length, int Protection, int Flags,
                      int Descriptor, off_t Offset) noexcept {
  NoteProtection(Protection);
  return reinterpret_cast<void *>(syscall(SYS_mmap, Address, Length, Protection,
                                          Flags, Descriptor, Offset));
}

extern "C" int mprotect(void *Address, size_t Length, int Protection) noexcept {
  NoteProtection(Protection);
  return static_cast<int>(syscall(SYS_mprotect, Address, Length, Protection));
}

namespace {

// A line of /proc/self/maps reads "start-end rwxp ...".
bool WritableAndExecutable(const std::string &Line) {
  const size_t Space = Line.find(' ');
  return Space != std::string::npos && Line.size() > Space + 3 &&
         Line[Space + 2] == 'w' && Line[Space + 3] == 'x';
}
bool AnonymousExecutable(const std::string &Line) {
  const size_t Space = Line.find(' ');
  return Space != std::string::npos && Line.size() > Space + 3 &&
         Line[Space + 3] == 'x' && Line.find('/') == std::string::npos &&
         Line.find('[') == std::string::npos;
}

struct TMapsScan {
  int WritableExecutable = 0;
  int AnonymousExecutable = 0;
  std::string Example;
};
TMapsScan ScanMaps() {
  TMapsScan Scan;
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line)) {
    if (WritableAndExecutable(Line)) {
      ++Scan.WritableExecutable;
      Scan.Example = Line;
    }
    Scan.AnonymousExecutable += AnonymousExecutable(Line);
  }
  return Scan;
}

// Reads /proc/self/maps over and over until stopped.
class TMapsWatcher {
public:
  TMapsWatcher()
      : Thread([this] {
          while (!Done.load()) {
            const TMapsScan Scan = ScanMaps();
            Scans.fetch_add(1);
            if (Scan.WritableExecutable > 0 && Seen.fetch_add(1) == 0)
              Example = Scan.Example;
            // Reading the maps holds the kernel's lock on the address
            // space; leave the cycles room to run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~TMapsWatcher() { Stop(); }
  void Stop() {
    Done = true;
    if (Thread.joinable())
      Thread.join();
  }
  std::atomic<int> Scans{0};
  std::atomic<int> Seen{0};
  std::string Example;

private:
  std::atomic<bool> Done{false};
  std::thread Thread;
};

size_t BytesInUse() {
  return mallinfo2().uordblks;
}

// One compile-run-destroy cycle of a mix of formulas: plain code, loops,
// random numbers, definitions, compile errors and faults; every tenth
// cycle binds a checked array, and now and then a loop runs until its
// deadline ends it.
void Cycle(int Round) {
  static const char *const Formulas[] = {
      "X*2+1",
      "sin(X)^2+cos(X)^2",
      "ff(0,1,t,10,t*X)",
      "if(X>1,X,0-X)+rnd(1)",
      "SQ(X)+K",
      "1+",
      "sqrt(0-X)",
      "TCmSYS_Fld_Value(8)",
  };
  constexpr int FormulaCount = sizeof Formulas / sizeof Formulas[0];
  double Cells[3] = {1.5, 2.5, 3.5};
  TCompile C;
  const bool Stopped = Round % 1000 == 999;
  const bool Array = Round % 10 == 3;
  C.SetText(Stopped ? "ff(0,1,t,1e15,t)"
            : Array ? "Arr(1)+Arr(X*3)"
                    : Formulas[Round % FormulaCount],
            "X", false);
  if (Array)
    C.SetExteriorArrayParameter("Arr", Cells, 3);
  C.Define("SQ(A)", "A*A");
  if (Round % 50 == 4)
    C.DefineConst("K", "2+3");
  if (C.Compile()) {
    C.SetParameter("X", Round % 3);
    C.RunChecked(Stopped ? 1 : 0);
  }
}

// The cycles run in four parts, each a test of its own, so that ctest can
// spread them over processes; together they make 100 000 cycles.
constexpr int Cycles = 100000;
constexpr int Parts = 4;

class CompileRunDestroy : public ::testing::TestWithParam<int> {};

TEST_P(CompileRunDestroy, CyclesLeakNothingAndNoMappingIsEverWX) {
  for (int Round = 0; Round < 1000; ++Round) // first-use allocations
    Cycle(Round);
  [[maybe_unused]] const size_t InUseBefore = BytesInUse();
  const int AnonymousExecutableBefore = ScanMaps().AnonymousExecutable;
  const int ExecutableRequestsBefore = ExecutableRequests.load();

  TMapsWatcher Watcher;
  const int First = GetParam() * (Cycles / Parts);
  for (int Round = First; Round < First + Cycles / Parts; ++Round)
    Cycle(Round);
  Watcher.Stop();

  EXPECT_EQ(WritableExecutableRequests.load(), 0);
  EXPECT_GE(ExecutableRequests.load() - ExecutableRequestsBefore,
            Cycles / Parts)
      << "the code memory no longer goes through mmap and mprotect";
  EXPECT_EQ(Watcher.Seen.load(), 0) << Watcher.Example;
  EXPECT_GT(Watcher.Scans.load(), 0);
  // Every object gives its code memory back.
  EXPECT_EQ(ScanMaps().AnonymousExecutable, AnonymousExecutableBefore);
#if defined(TALLIX_LEAK_SANITIZER)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  // A leak of three bytes a cycle would already exceed this.
  EXPECT_LT(BytesInUse(), InUseBefore + 64 * 1024)
      << "in use before: " << InUseBefore;
#endif
}

INSTANTIATE_TEST_SUITE_P(Part, CompileRunDestroy, ::testing::Range(0, Parts));

// The code of a live object is executable and never writable, before and
// after a patch pass, and with several objects alive at once.
TEST(MemoryHygiene, LiveCodeIsExecutableButNotWritable) {
  std::vector<std::unique_ptr<TCompile>> Objects;
  for (int i = 0; i < 8; ++i) {
    Objects.push_back(std::make_unique<TCompile>());
    ASSERT_TRUE(Objects.back()->SetText("ff(0,X,t,100,t)", "X", true));
  }
  Objects[3]->SetParameter("X", 1);
  Objects[3]->RefreshExeAddressCodeInPointer();
  for (auto &Object : Objects) {
    EXPECT_EQ(PermissionsAt(reinterpret_cast<const void *>(Object->GetValue)),
              "r-xp");
    Object->SetParameter("X", 2);
    EXPECT_NEAR(Object->RunChecked().Value, 2, 1e-12);
  }
  const TMapsScan Scan = ScanMaps();
  EXPECT_EQ(Scan.WritableExecutable, 0) << Scan.Example;
}

// A process whose kernel refuses to make memory executable (here through
// the memory-deny-write-execute switch, in a child process because it
// cannot be undone) gets a failed compile with error 3 and the reason, and
// no entry point to call.
TEST(MemoryHygiene, RefusedExecutableMemoryIsACleanCompileError) {
  constexpr int SetMdwe = 65, RefuseExecGain = 1, Unsupported = 77;
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    if (prctl(SetMdwe, RefuseExecGain, 0L, 0L, 0L) != 0)
      _exit(Unsupported);
    TCompile C;
    const bool Refused =
        !C.SetText("X+1", "X", true) && C.GetErrorCode() == 3 &&
        C.GetHostError().find("refuses") != std::string::npos &&
        C.GetValue == nullptr && C.RunChecked().Fault == TRunFault::NotCompiled;
    _exit(Refused ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  if (WEXITSTATUS(Status) == Unsupported)
    GTEST_SKIP() << "this kernel has no memory-deny-write-execute switch";
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

} // namespace
