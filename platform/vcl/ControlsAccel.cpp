// Accelerator characters of captions.
#include <cctype>

#include "platform/vcl/Controls.h"

// Tells whether a key matches a caption's accelerator: the first single '&' decides, '&&' is
// skipped as literal, and ASCII case is ignored.
bool IsAccel(char32_t Key, const std::string& Str) {
  for (size_t i = 0; i + 1 < Str.size(); ++i) {
    if (Str[i] != '&') continue;
    if (Str[i + 1] == '&') {
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(Str[i + 1]);
    return Key < 128 && c < 128 && std::toupper(int(Key)) == std::toupper(int(c));
  }
  return false;
}
