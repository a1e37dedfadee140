// Executable memory through mmap and mprotect.
#include "host/executable_memory.h"

#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t PageSize() {
  const long Size = sysconf(_SC_PAGESIZE);
  return Size > 0 ? static_cast<size_t>(Size) : 4096;
}

std::string SystemError(const char *What) {
  return std::string(What) + ": " + std::strerror(errno);
}

} // namespace

TExecutableMemory::~TExecutableMemory() {
  Release();
}

void TExecutableMemory::Release() {
  if (Start != nullptr)
    munmap(Start, Length); // nothing sensible to do when this fails
  Start = nullptr;
  Length = 0;
  Used = 0;
  Executable = false;
}

bool TExecutableMemory::Reserve(size_t Size, uintptr_t Hint,
                                std::string &Error) {
  const size_t Page = PageSize();
  if (Start != nullptr || Size == 0 || Size > (size_t{1} << 30)) {
    Error = "executable memory: unreasonable request";
    return false;
  }
  size_t Rounded = Page;
  while (Rounded < Size)
    Rounded *= 2;
  void *Address =
      mmap(reinterpret_cast<void *>(Hint & ~(Page - 1)), Rounded,
           PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Address == MAP_FAILED) {
    Error = SystemError("mmap of code memory failed");
    return false;
  }
  Start = static_cast<uint8_t *>(Address);
  Length = Rounded;
  return true;
}

bool TExecutableMemory::Store(const uint8_t *Code, size_t Size,
                              std::string &Error) {
  if (Start == nullptr || Size > Length) {
    Error = "executable memory: code does not fit";
    return false;
  }
  // The same code again (the same text compiled anew, a patch pass that
  // moved nothing): no switch, the code in place is the code asked for.
  if (Executable && Used == Size && std::memcmp(Start, Code, Size) == 0)
    return true;
  if (mprotect(Start, Length, PROT_READ | PROT_WRITE) != 0) {
    Error = SystemError("mprotect of code memory to read-write failed");
    return false;
  }
  Executable = false;
  std::memcpy(Start, Code, Size);
  if (Used > Size)
    std::memset(Start + Size, 0xCC, Used - Size); // int3 over stale code
  Used = Size;
  if (mprotect(Start, Length, PROT_READ | PROT_EXEC) != 0) {
    Error = SystemError("the kernel refuses executable memory (mprotect)");
    return false;
  }
  Executable = true;
  return true;
}
