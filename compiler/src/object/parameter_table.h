// The parameter and constant table: named 8-byte cells that the generated
// code reads by absolute address. Declared parameters come first, then the
// names the text uses and the anonymous constants of the compilation.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tcompile/TCompile.h"

struct TParameterTable {
  std::vector<TParameterList> ParameterList;
  int32_t PParameterList = 0;
  std::vector<uint8_t> ExeParameter; // the internal cells
  int32_t PExeParameter = 0;
  std::unordered_map<std::string, int32_t> ParameterIndexByName;

  // Gives the table Length entries and cell bytes, none registered.
  void Reset(size_t Length);
  // Forgets every entry and keeps the storage.
  void Forget();
  // Index of Name (case-insensitive, "&" optional), or -1.
  int32_t Find(const std::string &Name) const;
  // Registers Name with its preset value; -1 when it is taken or the table
  // was never reset.
  int32_t Add(const std::string &Name);
  // Registers a new anonymous constant holding Value and gives its name.
  void AddConstant(std::string &Name, double Value);
  PTCmxFloat CellAddress(int32_t Index) const;

private:
  void Grow();
  int32_t Register(std::string Name, double Value, bool IsConst);
};
