// The parameter and constant table: named 8-byte cells that the generated
// code reads by absolute address. Declared parameters come first, then the
// names the text uses and the anonymous constants of the compilation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tcompile/TCompile.h"

struct TParameterTable {
  std::vector<TParameterList> ParameterList;
  int32_t PParameterList = 0;
  std::vector<uint8_t> ExeParameter; // the internal cells
  int32_t PExeParameter = 0;
  // Open addressing over the entries, keyed by the name after its "&":
  // entry index + 1 per slot, 0 for an empty one. Looking a name up builds
  // no string; the first entry of a name keeps it.
  std::vector<int32_t> IndexSlots;
  int32_t IndexedCount = 0;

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
  int32_t Register(double Value, bool IsConst, uint32_t Hash);
  // Body is a name after its "&", Hash its key's hash.
  int32_t FindKey(std::string_view Body, uint32_t Hash) const;
  TParameterList &NextEntry();
  void IndexEntry(int32_t Entry, uint32_t Hash);
};
