// Host layer. (stub)
#include "host/host_code.h"
struct THostCode::TImpl { std::string Error; };
THostCode::THostCode() : Impl(new TImpl) {}
THostCode::~THostCode() { delete Impl; }
bool THostCode::Lower(const uint8_t *, size_t, const std::vector<THostImmediate> &) { Impl->Error = "not built"; return false; }
void THostCode::Clear() {}
TEntryPoint THostCode::GetEntry() const { return nullptr; }
const std::string &THostCode::GetError() const { return Impl->Error; }
TRunResult THostCode::RunChecked(int) { return {0.0, TRunFault::BadAddress}; }
void THostCode::RequestStop() {}
uint32_t THostCode::RegisterArray(PTCmxFloat, uint32_t) { return 0; }
void THostCode::ClearArrays() {}
void THostCode::ForceNoSahfForTesting(bool) {}
