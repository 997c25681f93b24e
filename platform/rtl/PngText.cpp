#include "platform/rtl/PngText.h"

#include <zlib.h>

#include <algorithm>

namespace pngtext {

namespace {
thread_local uint64_t textBytesInflated = 0;
}

uint64_t TextBytesInflated() { return textBytesInflated; }

TextInflate InflateText(const uint8_t* in, size_t inSize, size_t limit, std::string& out, size_t& made) {
  out.clear();
  made = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return TextInflate::Broken;
  // One byte past the limit tells a text that fills it exactly from a longer one.
  const size_t cap = limit + 1;
  std::string text;
  uint8_t buf[16384];
  int rc = Z_OK;
  size_t inLeft = inSize;
  z.next_in = const_cast<Bytef*>(in);
  while (rc == Z_OK && text.size() < cap) {
    if (z.avail_in == 0 && inLeft > 0) {
      z.avail_in = uInt(std::min<size_t>(inLeft, size_t(1) << 30));
      inLeft -= z.avail_in;
    }
    z.next_out = buf;
    z.avail_out = uInt(std::min(sizeof buf, cap - text.size()));
    const uInt room = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    textBytesInflated += room - z.avail_out;
    text.append(reinterpret_cast<const char*>(buf), room - z.avail_out);
  }
  inflateEnd(&z);
  made = text.size();
  if (rc == Z_STREAM_END && text.size() <= limit) {
    out = std::move(text);
    return TextInflate::Whole;
  }
  // Anything else: a zlib error, or Z_BUF_ERROR when the input ran out first.
  return text.size() > limit && (rc == Z_OK || rc == Z_STREAM_END) ? TextInflate::PastLimit : TextInflate::Broken;
}

void KeepOnly(std::string& Text, size_t Count) {
  Count = std::min(Count, Text.size());
  Text.resize(Count);
  // A string of its own size takes the old block's place (assigning a short
  // string would copy it into the old block and keep that); a block less
  // than an eighth larger than the text is not worth the copy.
  if (Text.capacity() - Count > std::max<size_t>(Count / 8, 64)) std::string(Text.data(), Count).swap(Text);
}

bool TTextRoom::Take(size_t N) {
  if (N > FLeft) {
    FLeft = 0;
    return false;
  }
  FLeft -= N;
  return true;
}

TextInflate TTextRoom::TakeInflated(size_t KeywordSize, const uint8_t* In, size_t InSize, std::string& Text) {
  Text.clear();
  if (KeywordSize > FLeft) {
    FLeft = 0;
    return TextInflate::PastLimit;
  }
  size_t made = 0;
  const TextInflate rc = InflateText(In, InSize, FLeft - KeywordSize, Text, made);
  if (rc == TextInflate::PastLimit || !Take(KeywordSize + made)) {
    Text.clear();
    FLeft = 0;
    return TextInflate::PastLimit;
  }
  return rc;
}

}  // namespace pngtext
