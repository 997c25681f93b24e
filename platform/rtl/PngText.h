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

// The room left for the text of one picture, and what reading a text chunk
// takes from it. Both readers charge a chunk by one rule: its keyword and
// every byte of its text as the chunk holds it (inflated, when compressed),
// whatever part of that text the reader keeps; a text that is all zeros, or
// starts with one, costs what it made. A chunk that would pass the room
// leaves no room, so it and every text after it are left out.
// Keeps the first Count bytes of Text (at most its size) in a block of
// about their size: a text that grew piece by piece, or of which a reader
// keeps a part, holds little more than it keeps.
void KeepOnly(std::string& Text, size_t Count);

class TTextRoom {
 public:
  size_t Left() const { return FLeft; }
  // Takes N bytes; false, leaving no room, when N passes what is left.
  bool Take(size_t N);
  // Inflates the compressed text of a chunk whose keyword has KeywordSize
  // bytes into Text (emptied first), no further than the room left, and
  // takes the keyword and every byte inflated:
  // Whole, the text in Text; Broken, the stream damaged, its bytes taken
  // (and Text empty); PastLimit, the chunk passes the room and no room is
  // left.
  TextInflate TakeInflated(size_t KeywordSize, const uint8_t* In, size_t InSize, std::string& Text);

 private:
  size_t FLeft = kMaxPictureText;
};

}  // namespace pngtext
