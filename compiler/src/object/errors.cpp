// Error codes and their messages. (stub)
#include "tcompile/TCompile.h"

int32_t TCompile::GetErrorCode() const {
  return ErrorCode;
}
std::string TCompile::GetError() const {
  return GetErrorGB(ErrorCode);
}
std::string TCompile::GetErrorGB(int32_t) {
  return {};
}
std::string TCompile::GetErrorBIG5(int32_t) {
  return {};
}
std::string TCompile::GetErrorEnglish(int32_t) {
  return {};
}
