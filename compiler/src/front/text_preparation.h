// Text preparation: the stored expression text becomes the token text that
// the compile loop reads, in a fixed pipeline of steps (normalising,
// comments, integrals, IF, argument lists, tokens). The stage records its
// failures into the error record it is given and registers the text's names
// and literals in the parameter table; everything else it makes is handed
// back in a TPreparedText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "object/error_record.h"
#include "object/parameter_table.h"
#include "tcompile/TCompile.h"

// One integral call as the expansion met it: its level and where its second
// limit ends in the text the expansion read.
struct TIntegralHead {
  int32_t Level = 0;
  size_t LimitsEnd = 0;
};

struct TPreparedText {
  std::string Tokens; // upper case, followed by seven "#"
  // The operation of every "@" token in Tokens, in the order written ("@)"
  // has None); the compile loop takes them in the same order.
  std::vector<TOperation> Operations;
  std::vector<TIntegralHead> Integrals; // in text order
  // For every cell load by computed address ("@TCMSYS_FLD_VALUE"), in
  // token order: the guest base of the array it belongs to, read from the
  // literal the array binding writes as the last operand of its bracket,
  // "...+(base))"; 0 when the bracket does not end so.
  std::vector<uint32_t> ArrayBases;
};

struct TPreparationOptions {
  bool EnabledNote = true; // comments go; otherwise their characters stay
};

class TTextPreparation {
public:
  TTextPreparation(TPreparationOptions Options, TErrorRecord &Errors)
      : Options(Options), Errors(Errors) {}

  // The whole pipeline. Nothing on failure, with the first error recorded;
  // names and literals met before it stay in Parameters.
  std::optional<TPreparedText> Prepare(const std::string &Text,
                                       TParameterTable &Parameters);

  // --- the steps, in pipeline order ------------------------------------------
  // Brackets, case, comments, blanks, operator spellings and leading signs;
  // false on failure.
  bool NormaliseText(std::string &Text);
  void RemoveNotes(std::string &Text);
  // Notes every integral call it rewrites (GetIntegrals).
  void ExpandIntegrals(std::string &Output, const std::string &Input);
  void ExpandIf(std::string &Output, const std::string &Input);
  void RewriteArgumentLists(std::string &Output, const std::string &Input);
  // Notes the operation of every "@" token it writes (GetOperations).
  void Tokenize(std::string &Output, const std::string &Input,
                TParameterTable &Parameters);
  // 1-based position of the last character of the literal that starts at
  // the 1-based Start, 0 when none does.
  static size_t ScanNumber(const std::string &Text, size_t Start);

  // What the last ExpandIntegrals and Tokenize noted (Prepare hands them on
  // and leaves these empty).
  const std::vector<TIntegralHead> &GetIntegrals() const { return Integrals; }
  const std::vector<TOperation> &GetOperations() const { return Operations; }
  const std::vector<uint32_t> &GetArrayBases() const { return ArrayBases; }
  // The level of the outermost integrals; the expansion leaves it as it
  // found it.
  int32_t GetIntegralLevel() const { return T_SYS_FF_ConstN; }

private:
  TPreparationOptions Options;
  TErrorRecord &Errors;
  int32_t T_SYS_FF_ConstN = 0;
  std::vector<TIntegralHead> Integrals;
  std::vector<TOperation> Operations;
  std::vector<uint32_t> ArrayBases;
};
