/*
 * Cuts one item out of a delimited string per call: with "a;b" and ";", successive calls give a
 * and b, leaving Pos at 3, then 4.
 */
#include "components/StrUtils.h"

std::string ExtractDelimitedItem(const std::string& S, int32_t& Pos, const std::string& Delims) {
  const int32_t len = int32_t(S.size());
  if (Pos < 1) Pos = 1;
  int32_t i = Pos;
  while (i <= len && Delims.find(S[size_t(i - 1)]) == std::string::npos) ++i;
  std::string item = i > Pos ? S.substr(size_t(Pos - 1), size_t(i - Pos)) : std::string();
  Pos = i <= len ? i + 1 : len + 1;
  return item;
}
