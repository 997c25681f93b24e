#pragma once
// The bound on the text of one PNG picture, shared by the PNG readers (the
// picture class and the image library's filter), and the inflate that keeps
// to it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pngtext {

// The most text a PNG reader keeps of one picture: the keywords and texts of
// its text chunks (tEXt, zTXt, iTXt) together. A chunk that would take the
// total past it is left out whole, and so is every text after it; the
// picture reads on. Compressed text is inflated no further than the room
// left. A few megabytes, as the common PNG libraries keep: enough for any
// real text, and a file of a few megabytes of compressed zeros cannot make
// gigabytes of it.
inline constexpr size_t kMaxPictureText = size_t(8) << 20;

enum class TextInflate {
  Whole,      // the stream ended within the limit; the text is in out
  PastLimit,  // the stream makes more than the limit (inflating stopped there)
  Broken,     // damaged or cut short
};
// Inflates the zlib stream of a compressed text chunk into out (emptied
// first; left empty unless Whole), making at most limit + 1 bytes; made is
// the count it made: the text's length, or the work spent on a text not
// given.
TextInflate InflateText(const uint8_t* in, size_t inSize, size_t limit, std::string& out, size_t& made);
// Bytes InflateText has made on this thread, for checks that a bound stops it.
uint64_t TextBytesInflated();

}  // namespace pngtext
