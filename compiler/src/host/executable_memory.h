// One anonymous mapping for lowered code, kept in W^X order: it is
// read-write only while code is copied in, read-execute otherwise, and
// never both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TExecutableMemory {
public:
  TExecutableMemory() = default;
  ~TExecutableMemory();
  TExecutableMemory(const TExecutableMemory &) = delete;
  TExecutableMemory &operator=(const TExecutableMemory &) = delete;

  // Maps at least Size bytes, rounded up to a power of two pages (near
  // Hint when the kernel agrees). Only once per object.
  bool Reserve(size_t Size, uintptr_t Hint, std::string &Error);
  // Copies Code to the start of the mapping: read-write, copy, then
  // read-execute; nothing at all when the mapping already holds exactly
  // this code. False (with Error) when the kernel refuses; the mapping is
  // then not executable.
  bool Store(const uint8_t *Code, size_t Size, std::string &Error);

  uint8_t *Base() const { return Start; }
  size_t Capacity() const { return Length; }
  bool IsExecutable() const { return Executable; }

private:
  void Release();

  uint8_t *Start = nullptr;
  size_t Length = 0;
  size_t Used = 0; // bytes written by the last Store
  bool Executable = false;
};
