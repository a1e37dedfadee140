// The parameter and constant table: named 8-byte cells that the generated
// code reads by absolute address. Declared parameters come first, then the
// names the text uses and the anonymous constants of the compilation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tcompile/TCompile.h"

struct TParameterTable {
  std::vector<TParameterList> ParameterList;
  int32_t PParameterList = 0;
  std::vector<uint8_t> ExeParameter; // the internal cells
  int32_t PExeParameter = 0;
  // Entry index by the name after its "&", compared without regard to
  // case; looking a name up builds no string. The first entry of a name
  // keeps it.
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view Body) const;
  };
  struct TKeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view A, std::string_view B) const;
  };
  std::unordered_map<std::string, int32_t, TKeyHash, TKeyEqual> NameIndex;

  // Gives the table Length entries and cell bytes, none registered.
  void Reset(size_t Length);
  // Forgets every entry and keeps the storage.
  void Forget();
  // Index of Name (case-insensitive, "&" optional), or -1.
  int32_t Find(std::string_view Name) const;
  // Registers Name with its preset value; -1 when it is taken or the table
  // was never reset.
  int32_t Add(std::string_view Name);
  // Registers a new anonymous constant holding Value and gives its name.
  void AddConstant(std::string &Name, double Value);
  // The same, giving the new entry's index.
  int32_t AddConstant(double Value);
  PTCmxFloat CellAddress(int32_t Index) const;

private:
  void Grow();
  // A new entry whose name Entry.CName already holds.
  int32_t Register(double Value, bool IsConst);
  TParameterList &NextEntry();
};
