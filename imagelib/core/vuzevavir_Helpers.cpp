// Numeric, byte-order, file, sorting and stream helpers of the utility unit,
// and the small lists, byte array, null stream and distance routines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace vuzevavir_helpers {

uint8_t ReverseTable[256];
// The constructor of the one static object fills the table during start-up, so IEReverseByteBits
// must not be called from static initialisers that may run earlier. Entry 0x13 becomes 0xC8.
struct ReverseInit {
  ReverseInit() {
    for (int i = 0; i < 256; ++i) {
      uint8_t r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (0x80 >> b)) r |= uint8_t(1 << b);
      ReverseTable[i] = r;
    }
  }
} reverseInit;

}  // namespace vuzevavir_helpers

using namespace vuzevavir_helpers;

// Counts only the unbroken run of ones that starts at the lowest set bit: 0xF800 gives 5, and
// 0x0F0F gives 4, not 8.
int32_t IECountMaskBits(uint32_t Mask) {
  if (Mask == 0) return 0;
  // The loop stops at bit 30; since Mask is not zero, finding nothing there leaves bit 31.
  int32_t start = 31;
  for (int32_t i = 0; i <= 30; ++i)
    if (Mask & (1u << i)) {
      start = i;
      break;
    }
  int32_t n = 0;
  for (int32_t i = start; i < 32 && (Mask & (1u << i)); ++i) ++n;
  return n;
}

// Gives the number of bits needed to tell N values apart: 1 gives 0, 8 gives 3 and 9 gives 4. Zero
// gives -1. A negative N is taken as its unsigned pattern, so the result is then 31 or 32.
int32_t IECeilLog2(int32_t N) {
  if (N == 0) return -1;
  const uint32_t v = uint32_t(N);
  int32_t high = 31;
  while (!(v & (1u << high))) --high;
  // Clearing the lowest set bit leaves zero only for a power of two; other values round up.
  return (v & (v - 1)) == 0 ? high : high + 1;
}

int32_t IEVclPixelFormatToBitCount(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

int32_t IEVclRowLen(int32_t Width, TPixelFormat PixelFormat) {
  return IEBitmapRowLen(Width, IEVclPixelFormatToBitCount(PixelFormat), 32);
}

void IEReverseByteBits(uint8_t& B) { B = ReverseTable[B]; }

// Swaps the bytes, then single bits, pairs and nibbles within each byte, which together mirror all
// 32 bits. From 1 the steps give 0x01000000, 0x02000000, 0x08000000 and 0x80000000.
void IEReverseDWordBits(uint32_t& V) {
  uint32_t v = IESwapDWord(V);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  V = v;
}

uint16_t IESwapWord(uint16_t W) { return uint16_t((W >> 8) | (W << 8)); }
uint32_t IESwapDWord(uint32_t D) {
  return (D >> 24) | ((D >> 8) & 0xFF00u) | ((D << 8) & 0xFF0000u) | (D << 24);
}
uint16_t IESwapWordIf(uint16_t Value, bool Swap) { return Swap ? IESwapWord(Value) : Value; }
uint32_t IESwapDWordIf(uint32_t Value, bool Swap) { return Swap ? IESwapDWord(Value) : Value; }
int32_t IEIfThen(bool Flag, int32_t IfTrue, int32_t IfFalse) { return Flag ? IfTrue : IfFalse; }
double IEIfThenFloat(bool Flag, double IfTrue, double IfFalse) { return Flag ? IfTrue : IfFalse; }

// Works by repeated squaring, one round per bit of the exponent: for 3 to the power 5 (binary 101)
// the result takes 3, skips 9 and takes 81, giving 243.
double IEIntPower(double Base, int32_t Exponent) {
  if (Exponent == 0) return 1;
  // Widened before the sign is changed, since the lowest 32-bit value has no positive counterpart.
  uint64_t e = Exponent < 0 ? uint64_t(-int64_t(Exponent)) : uint64_t(Exponent);
  double result = 1, b = Base;
  while (e) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  if (Exponent < 0) {
    // A zero base, or a power too small for a double, ends here with a negative exponent.
    if (result == 0) throw EZeroDivide("Floating point division by zero");
    return 1 / result;
  }
  return result;
}

// Whole exponents go to IEIntPower, which also handles negative bases; the logarithm below is not
// defined for them. The order of the tests makes zero to the power zero 1, and a zero base with a
// negative whole exponent raises EZeroDivide.
double IEPower(double Base, double Exponent) {
  if (Exponent == 0) return 1;
  if (Base == 0 && Exponent > 0) return 0;
  if (std::floor(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0) return IEIntPower(Base, int32_t(Exponent));
  return std::exp2(Exponent * std::log2(Base));
}

// Unlike IEPower, this gives 0 instead of an exception for a zero base with a negative whole
// exponent. Negative powers are the reciprocal of the positive one, so IEIntPower never sees a
// negative exponent from here.
double IEPowerDouble(double Base, double Exponent) {
  if (std::fabs(Exponent) < 2147483647.0 && std::floor(Exponent) == Exponent) {
    const int64_t n = int64_t(Exponent);
    if (Base == 0) return n == 0 ? 1 : 0;
    if (n == 0) return 1;
    if (n == 1) return Base;
    if (n == 2) return Base * Base;
    if (n == -1) return 1 / Base;
    if (n == -2) return 1 / (Base * Base);
    double r = IEIntPower(Base, int32_t(n > 0 ? n : -n));
    return n > 0 ? r : 1 / r;
  }
  return std::exp2(Exponent * std::log2(Base));
}

std::string IEFloatToStrDot(double Value) {
  std::string s = FloatToStr(Value);
  // Commas are replaced whatever the locale says; the next step handles any other decimal
  // separator.
  std::replace(s.begin(), s.end(), ',', '.');
  if (FormatSettings.DecimalSeparator != '.') std::replace(s.begin(), s.end(), FormatSettings.DecimalSeparator, '.');
  return s;
}

// Samples a bell curve from -1 up to, but not including, 1: for N = 4 at -1, -0.5, 0 and 0.5.
// Values must hold N items and Sharpness must be above zero; larger values make the bell narrower.
void IEGaussianCurve(int32_t N, int32_t Low, int32_t High, double* Values, double Sharpness) {
  if (N <= 0) return;
  double max = -100000;
  for (int32_t i = 0; i < N; ++i) {
    const double t = double(i) / N * 2 - 1;
    Values[i] = std::exp(-0.5 * Sharpness * Sharpness * t * t) / (Sharpness * std::sqrt(2 * M_PI));
    max = std::max(max, Values[i]);
  }
  // Dividing by the largest sample puts the peak exactly at High, and the tails approach Low
  // without being forced to it. The constant factor of the curve cancels out here.
  for (int32_t i = 0; i < N; ++i) Values[i] = Values[i] / max * (High - Low) + Low;
}

bool IEDirectoryExists(const std::string& Path) { return DirectoryExists(Path); }

// Creates the parents first by calling itself on the path before the last delimiter.
void IEForceDirectories(const std::string& Path) {
  if (Path.empty()) throw Exception("Cannot Create Directory");
  std::string p = Path;
  if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  // Stops the recursion at a folder that exists or at a path as short as a drive, "C:".
  if (p.size() <= 2 || DirectoryExists(p)) return;
  std::string parent = ExtractFilePath(p);
  if (!parent.empty() && parent != p) IEForceDirectories(parent);
  ::mkdir(p.c_str(), 0777);
}

// ---------------------------------------------------------------------------
// Sorting

void IEQuickSortRange(int32_t Lo, int32_t Hi, const TIECompareFunction& Compare, const TIESwapFunction& Exchange) {
  // Sorts items it sees only by index, through the two callbacks. Compare gets two indices and
  // returns a negative, zero or positive number. Both bounds are inclusive, and equal items may
  // change their order.
  do {
    int32_t I = Lo, J = Hi, P = int32_t(uint32_t(Lo + Hi) >> 1);
    do {
      while (Compare(I, P) < 0) ++I;
      while (Compare(J, P) > 0) --J;
      if (I <= J) {
        // The pivot is known by its index, not its value, so P must follow when the exchange moves
        // that item; otherwise later comparisons would use another item.
        if (P == I)
          P = J;
        else if (P == J)
          P = I;
        Exchange(I, J);
        ++I;
        --J;
      }
    } while (I <= J);
    // Only the left part recurses; the right part is taken by the next round of the outer loop.
    if (Lo < J) IEQuickSortRange(Lo, J, Compare, Exchange);
    Lo = I;
  } while (Lo < Hi);
}

void IEQuickSort(int32_t Count, const TIECompareFunction& Compare, const TIESwapFunction& Exchange) {
  if (Count <= 0) return;
  IEQuickSortRange(0, Count - 1, Compare, Exchange);
}

// ---------------------------------------------------------------------------
// Colour set

THash1::THash1(int32_t ABits) : Bits(ABits) {
  Bits = std::clamp(ABits, 1, 24);
  // A power of two, so that AddKey can pick a bucket by masking the low bits of the key. The clamp
  // keeps the tables between 2 and 16777216 buckets.
  BucketCount = 1 << Bits;
  fKeys.assign(size_t(BucketCount), 0);
  fChains.assign(size_t(BucketCount), nullptr);
  fStates.assign(size_t(BucketCount), 0);
}

THash1::~THash1() {
  for (Item* head : fChains)
    while (head) {
      Item* next = head->Next;
      delete head;
      head = next;
    }
}

// Returns true only for a key not seen before, so Count is the number of different keys. A bucket
// goes from empty (0) to one key held in fKeys (1) to a linked chain (2); the first two states
// need no allocation.
bool THash1::AddKey(uint32_t Key) {
  const size_t index = Key & uint32_t(BucketCount - 1);
  switch (fStates[index]) {
    case 0:
      fStates[index] = 1;
      fKeys[index] = Key;
      break;
    case 1:
      if (fKeys[index] == Key) return false;
      // The key already in the bucket becomes the head of the chain, because from state 2 on only
      // the chain is searched.
      fChains[index] = new Item{fKeys[index], new Item{Key, nullptr}};
      fStates[index] = 2;
      break;
    default: {
      Item* p = fChains[index];
      for (;;) {
        // Tested before the end of the chain is, so the last item is compared too and p is left on
        // it for the append.
        if (p->Key == Key) return false;
        if (!p->Next) break;
        p = p->Next;
      }
      p->Next = new Item{Key, nullptr};
      break;
    }
  }
  ++Count;
  return true;
}

// ---------------------------------------------------------------------------
// Buffered read stream

TIEBufferedReadStream::TIEBufferedReadStream(TStream* Source, int32_t BufferSize) : fSource(Source) {
  // The size is taken once, so data added to the source later is not seen. The buffer moves the
  // source's own position, which other code must not rely on while this stream is in use.
  fSize = Source->Size();
  fPosition = Source->Position();
  SetBufferSize(BufferSize);
}

TIEBufferedReadStream::~TIEBufferedReadStream() = default;

void TIEBufferedReadStream::SetBufferSize(int32_t N) {
  fBuffer.assign(size_t(std::max(N, 1)), 0);
  // The buffer's old content is gone, so it is read again from the current position; fPosition
  // itself does not change.
  FillBuffer();
}

// Restores the rule the other methods depend on: the byte at fBufferIndex in the buffer is the one
// at fPosition in the source. It must follow every change of fPosition that does not move
// fBufferIndex by the same amount.
void TIEBufferedReadStream::FillBuffer() {
  fSource->Seek(fPosition, soBeginning);
  fSource->Read(fBuffer.data(), int64_t(fBuffer.size()));
  fBufferIndex = 0;
}

// A read larger than the buffer enlarges it for good, up to 64 MiB; beyond that the data bypasses
// the buffer. Returns fewer bytes than asked for at the end of the stream.
int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (int64_t(fBuffer.size()) < Count) {
    if (Count > 64 * 1024 * 1024) {
      // A single huge read goes straight to the source.
      int64_t avail = std::max<int64_t>(0, std::min(Count, fSize - fPosition));
      fSource->Seek(fPosition, soBeginning);
      int64_t n = fSource->Read(Buffer, avail);
      fPosition += std::max<int64_t>(n, 0);
      // The direct read moved fPosition past what the buffer holds, so it must be filled again.
      FillBuffer();
      return std::max<int64_t>(n, 0);
    }
    SetBufferSize(int32_t(Count));
  }
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && fPosition < fSize) {
    if (fBufferIndex == int32_t(fBuffer.size())) FillBuffer();
    // The smallest of what is still wanted, what is left in the buffer and what is left in the
    // stream. After the refill each is at least 1, so the loop always advances.
    const int64_t n = std::min({Count - done, int64_t(fBuffer.size()) - fBufferIndex, fSize - fPosition});
    std::memcpy(out + done, fBuffer.data() + fBufferIndex, size_t(n));
    fBufferIndex += int32_t(n);
    fPosition += n;
    done += n;
  }
  return done;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw EStreamError("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t np = fPosition;
  switch (Origin) {
    case soBeginning: np = Offset; break;
    case soCurrent: np = fPosition + Offset; break;
    case soEnd: np = fSize - Offset; break;
  }
  if (np < 0) throw EStreamError("Seek before the start of the stream");
  // Asking for the present position costs no read. A position past the end is accepted, and Read
  // then returns 0.
  if (np != fPosition) {
    fPosition = np;
    FillBuffer();
  }
  return fPosition;
}

// ---------------------------------------------------------------------------
// Lists

TIEList::TIEList() = default;
TIEList::~TIEList() = default;

// Moves the items to a new block of exactly the needed size, so earlier item pointers become
// invalid. Added items are zero, and a count of zero leaves no block at all.
void TIEList::SetCount(int32_t NewCount) {
  if (NewCount < 0) throw EListError("List count out of bounds (" + std::to_string(NewCount) + ")");
  std::unique_ptr<uint8_t[]> block;
  const size_t bytes = size_t(NewCount) * size_t(fItemSize);
  if (bytes > 0) block.reset(new uint8_t[bytes]());
  if (fData && block) std::memcpy(block.get(), fData.get(), size_t(std::min(fCount, NewCount)) * size_t(fItemSize));
  fData = std::move(block);
  fCount = NewCount;
  Changed = true;
}

void TIEList::Delete(int32_t Index) {
  if (Index < 0 || Index >= fCount) return;
  const size_t is = size_t(fItemSize);
  std::unique_ptr<uint8_t[]> block;
  if (fCount - 1 > 0 && is > 0) {
    block.reset(new uint8_t[size_t(fCount - 1) * is]);
    std::memcpy(block.get(), fData.get(), size_t(Index) * is);
    // Closes the gap: deleting index 1 of 4 copies one item before it and then the two from index
    // 2 on. An index out of range was ignored above.
    std::memcpy(block.get() + size_t(Index) * is, fData.get() + size_t(Index + 1) * is, size_t(fCount - Index - 1) * is);
  }
  fData = std::move(block);
  --fCount;
  Changed = true;
}

void TIEList::Clear() {
  fData.reset();
  fCount = 0;
  // An emptied list counts as unchanged, whereas SetCount(0) marks it as changed.
  Changed = false;
}

void TIEList::Assign(TIEList* Source) {
  if (!Source || Source == this) return;
  fItemSize = Source->fItemSize;
  // The list is emptied before the new block is requested, so a failed allocation leaves it empty
  // but consistent.
  fCount = 0;
  fData.reset();
  const size_t bytes = size_t(Source->fCount) * size_t(fItemSize);
  if (bytes > 0) {
    fData.reset(new uint8_t[bytes]);
    std::memcpy(fData.get(), Source->fData.get(), bytes);
  }
  fCount = Source->fCount;
  Changed = Source->Changed;
}

// Item must not point into this list, as SetCount frees the old block before Item is read. Each
// call copies the whole list, so for many items it is cheaper to set the count once.
int32_t TIEList::Add(const void* Item) {
  SetCount(fCount + 1);
  if (fItemSize > 0) std::memcpy(GetItemPtr(fCount - 1), Item, size_t(fItemSize));
  Changed = true;
  return fCount - 1;
}

void TIEDoubleList::Clear() {
  TIEList::Clear();
  fItemSize = 8;
  std::fill(std::begin(Extra), std::end(Extra), 0.0);
}

void TIEDoubleList::Assign(TIEList* Source) {
  TIEList::Assign(Source);
  auto* src = dynamic_cast<TIEDoubleList*>(Source);
  // Reached for a null source as well as for one of another class; Extra then keeps its values.
  if (!src) throw EInvalidCast("Invalid class typecast");
  std::copy(std::begin(src->Extra), std::end(src->Extra), Extra);
}

void TIEIntegerList::Clear() {
  TIEList::Clear();
  std::fill(std::begin(Extra), std::end(Extra), 0);
  fItemSize = 4;
}

void TIEIntegerList::Assign(TIEList* Source) {
  TIEList::Assign(Source);
  auto* src = dynamic_cast<TIEIntegerList*>(Source);
  if (!src) throw EInvalidCast("Invalid class typecast");
  std::copy(std::begin(src->Extra), std::end(src->Extra), Extra);
}

// ---------------------------------------------------------------------------
// Byte array

TIEByteArray::TIEByteArray() : fCapacity(8192), fData(new uint8_t[8192]()) {}

// Keep must not exceed the old or the new capacity. Bytes after the kept ones start as zero.
void TIEByteArray::Reallocate(int32_t NewCapacity, int32_t Keep) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(NewCapacity)]());
  std::memcpy(block.get(), fData.get(), size_t(std::max(Keep, 0)));
  fData = std::move(block);
  fCapacity = NewCapacity;
}

// Growth and shrinking leave fBlock spare bytes, so a run of AddByte calls does not reallocate
// each time. Bytes gained within the present capacity are not cleared and may hold old data.
void TIEByteArray::SetSize(int32_t NewSize) {
  if (NewSize < 0) throw ERangeError("Negative byte array size");
  // Keeps NewSize + fBlock below from overflowing.
  if (NewSize > INT32_MAX - fBlock) throw EOutOfMemory("Byte array too large");
  if (NewSize > fSize) {
    if (NewSize > fCapacity) Reallocate(NewSize + fBlock, fSize);
  } else if (NewSize < fCapacity - fBlock) {
    Reallocate(NewSize + fBlock, NewSize);
  }
  fSize = NewSize;
}

void TIEByteArray::AddByte(uint8_t B) {
  SetSize(fSize + 1);
  fData[size_t(fSize - 1)] = B;
}

int32_t TIEByteArray::AppendFromStream(TStream* Stream, int32_t Count) {
  if (Count <= 0) return 0;
  const int32_t old = fSize;
  SetSize(fSize + Count);
  // Reads straight into the enlarged array; the size is then cut back to what arrived. There is a
  // single Read, so a result below Count need not mean the end of the stream.
  int64_t got = Stream->Read(fData.get() + old, Count);
  if (got < 0) got = 0;
  if (got < Count) SetSize(old + int32_t(got));
  return int32_t(got);
}

// ---------------------------------------------------------------------------
// Null stream

int64_t TNulStream::Read(void*, int64_t Count) {
  // Buffer is left untouched although the full count is reported; reading past the end extends the
  // size just as writing does.
  fPosition += Count;
  fSize = std::max(fSize, fPosition);
  return Count;
}

// Stores nothing but keeps position and size as a real stream would, so the length of some output
// can be measured without keeping it.
int64_t TNulStream::Write(const void*, int64_t Count) {
  fPosition += Count;
  fSize = std::max(fSize, fPosition);
  return Count;
}

int64_t TNulStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      fPosition = Offset;
      fSize = std::max(fSize, fPosition);
      break;
    case soCurrent:
      fPosition += Offset;
      fSize = std::max(fSize, fPosition);
      break;
    case soEnd: fPosition = fSize + Offset; break;
  }
  return fPosition;
}

// ---------------------------------------------------------------------------

int32_t IEColorCount(int32_t BitsPerSample, int32_t SamplesPerPixel) {
  if (SamplesPerPixel <= 0) return 1;
  // Multiplied in 64 bits so that large inputs reach the limit test below unwrapped. With 8 bits
  // and 3 samples the result is 16777216.
  const int64_t bits = int64_t(BitsPerSample) * SamplesPerPixel;
  // Every count from 2^31 on stays at the largest Integer instead of
  // wrapping (to 0 for 32 bits), which would read as "a palette image".
  if (bits >= 31) return INT32_MAX;
  if (bits < 0) return 1;
  return int32_t(1) << bits;
}

double IEDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // Widened before subtracting, as coordinates of opposite sign can differ by more than 32 bits
  // hold.
  const int64_t dx = int64_t(X2) - X1, dy = int64_t(Y2) - Y1;
  return std::sqrt(double(dx * dx + dy * dy));
}

// Measures to the endless line through both points, not to the part between them. For (0, 5) and
// the line from (0, 0) to (10, 0), num is 50 and den 10, giving 5. Equal end points define no line
// and raise EZeroDivide.
double IEDistPointToLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const double num = std::fabs(double(int64_t(Y1) - Y2) * X + double(int64_t(X2) - X1) * Y + double(X1) * Y2 - double(X2) * Y1);
  const double den = std::sqrt(double((int64_t(Y1) - Y2) * (int64_t(Y1) - Y2) + (int64_t(X2) - X1) * (int64_t(X2) - X1)));
  if (den == 0) throw EZeroDivide("Floating point division by zero");
  return num / den;
}

// Projects the point on the segment: t runs from 0 at the first end to 1 at the second. Outside
// that range the nearer end counts. For (13, 4) and the segment (0, 0) to (10, 0), t is 1.3, so
// the distance to (10, 0), 5, is returned. The value 1000000 means far away.
double IEDistPointToSegment(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  try {
    if (X1 == X2 && Y1 == Y2) return IEDistance(X, Y, X1, Y1);
    const int64_t num = (int64_t(X) - X1) * (int64_t(X2) - X1) + (int64_t(Y) - Y1) * (int64_t(Y2) - Y1);
    const int64_t den = (int64_t(X2) - X1) * (int64_t(X2) - X1) + (int64_t(Y2) - Y1) * (int64_t(Y2) - Y1);
    const double t = double(num) / double(den);
    if (t > 1) {
      if (std::llabs(int64_t(X) - X2) <= 45000 && std::llabs(int64_t(Y) - Y2) <= 45000) return IEDistance(X, Y, X2, Y2);
      return 1000000;
    }
    if (t >= 0) return IEDistPointToLine(X, Y, X1, Y1, X2, Y2);
    if (std::llabs(int64_t(X1) - X) <= 45000 && std::llabs(int64_t(Y1) - Y) <= 45000) return IEDistance(X, Y, X1, Y1);
    return 1000000;
  } catch (const Exception&) {
    return 1000000;
  }
}

// X and Y are in target coordinates, so each point is mapped there first: 30 with a source origin
// of 10, a zoom of 2 and a target origin of 5 becomes 45. The line is open; the last point joins
// the first only if the caller repeats it. Fewer than two points give 1000000.
double IEDistPointToPolyline(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, int32_t SrcX, int32_t SrcY,
                             int32_t DstX, int32_t DstY, double ZoomX, double ZoomY) {
  double result = 1000000;
  if (!Points || Count < 2) return result;
  auto map = [&](const TPoint& p, int32_t& x, int32_t& y) {
    x = Round((p.X - SrcX) * ZoomX + DstX);
    y = Round((p.Y - SrcY) * ZoomY + DstY);
  };
  int32_t x1, y1, x2, y2;
  map(Points[0], x1, y1);
  for (int32_t i = 1; i < Count; ++i) {
    map(Points[i], x2, y2);
    result = std::min(result, IEDistPointToSegment(X, Y, x1, y1, x2, y2));
    // The segment's end is the next segment's start.
    IESwapInt(x1, x2);
    IESwapInt(y1, y2);
  }
  return result;
}

// ---------------------------------------------------------------------------

void IEAdjustOrientation(TIEBitmap* Bitmap, int32_t Orientation) {
  const TIEColorTripleRec black{};
  // Value 1 and values outside 2 to 8 leave the bitmap as it is.
  switch (Orientation) {
    case 2: IEFlipBitmap(Bitmap, 0); break;
    case 3:
      IEFlipBitmap(Bitmap, 1);
      IEFlipBitmap(Bitmap, 0);
      break;
    case 4: IEFlipBitmap(Bitmap, 1); break;
    case 5:
      IERotateBitmap(Bitmap, 90, false, black, nullptr, nullptr);
      IEFlipBitmap(Bitmap, 0);
      break;
    case 6: IERotateBitmap(Bitmap, -90, false, black, nullptr, nullptr); break;
    case 7:
      IERotateBitmap(Bitmap, -90, false, black, nullptr, nullptr);
      IEFlipBitmap(Bitmap, 0);
      break;
    case 8: IERotateBitmap(Bitmap, 90, false, black, nullptr, nullptr); break;
    default: break;
  }
}
