// What the process's memory map says about an address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

// The permissions of the mapping that holds Address, or "" when none does.
inline std::string PermissionsAt(const void *Address) {
  const auto Where = reinterpret_cast<uintptr_t>(Address);
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line)) {
    uintptr_t Start = 0, End = 0;
    char Permissions[5] = {};
    if (std::sscanf(Line.c_str(), "%lx-%lx %4s", &Start, &End, Permissions) ==
            3 &&
        Where >= Start && Where < End)
      return Permissions;
  }
  return "";
}
