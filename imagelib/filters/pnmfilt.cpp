// The PNM filter: format test.
#include "imagelib/filters/pnmfilt.h"

#include <string>

#include "imagelib/filters/ieftest.h"

bool IEIsPNMStream(TStream* Stream) {
  // The header's first three tokens: magic, width, height. Comments run from
  // "#" to the end of the line.
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 4096);
  std::vector<std::string> tokens;
  size_t i = 0;
  int32_t scanned = 0;
  while (i < b.size() && tokens.size() < 3 && scanned < 501) {
    const uint8_t c = b[i];
    if (c == '#') {
      while (i < b.size() && b[i] != '\n' && b[i] != '\r') i++;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      i++;
    } else {
      std::string t;
      while (i < b.size() && b[i] > ' ' && b[i] != '#') t += char(b[i++]);
      if (i == b.size() && tokens.size() < 2) return false;  // a token cut off by the end of the buffer
      tokens.push_back(t);
      scanned++;
    }
  }
  if (tokens.size() < 3) return false;
  if (tokens[0].size() != 2 || tokens[0][0] != 'P' || tokens[0][1] < '1' || tokens[0][1] > '6') return false;
  for (int k = 1; k <= 2; k++) {
    const std::string& t = tokens[size_t(k)];
    if (t.empty() || t.size() > 9) return false;
    for (char ch : t)
      if (ch < '0' || ch > '9') return false;
    if (std::stol(t) <= 0) return false;
  }
  return true;
}
