// Text encoders of the PostScript and PDF writers and the source-code
// export (ASCII85, run-length, Base64), and small stream helpers.
#include <cstring>

#include "imagelib/core/vuzevavir.h"

namespace vuzevavir_encode_cpp {

// Dst and Total are references, so each call moves the caller's write position and byte count
// together. The caller must have made room in the buffer.
void PutByte(uint8_t*& Dst, int32_t& Total, uint8_t B) {
  *Dst++ = B;
  ++Total;
}

}  // namespace vuzevavir_encode_cpp

// Src and Dst are left just past the bytes used. The result counts all output, while Written is
// added to, not reset, and leaves out line breaks and the end mark.
int32_t IEASCII85Encode(const uint8_t*& Src, int32_t Count, uint8_t*& Dst, int32_t& Written) {
  using vuzevavir_encode_cpp::PutByte;
  int32_t total = 0, line = 0;
  while (Count > 0) {
    const int32_t n = std::min(Count, 4);
    uint32_t word = 0;
    for (int32_t i = 0; i < 4; ++i) word = (word << 8) | (i < n ? Src[i] : 0u);
    Src += n;
    Count -= n;
    // The short form is for full groups only: a zero tail must keep its n + 1 digits, from which a
    // decoder learns its length.
    if (n == 4 && word == 0) {
      PutByte(Dst, total, 'z');
      ++Written;
      ++line;
    } else {
      uint8_t digits[5];
      for (int32_t i = 4; i >= 0; --i) {
        digits[i] = uint8_t(word % 85 + 33);
        word /= 85;
      }
      // A group of n bytes needs n + 1 digits, so a one-byte tail gives two and the rest, which
      // stem from the zero padding, are dropped.
      for (int32_t i = 0; i < n + 1; ++i) PutByte(Dst, total, digits[i]);
      Written += n + 1;
      line += n + 1;
    }
    // Tested after whole groups, so a broken line holds 75 to 79 characters.
    if (line >= 75) {
      PutByte(Dst, total, '\r');
      PutByte(Dst, total, '\n');
      line = 0;
    }
  }
  for (uint8_t b : {uint8_t('~'), uint8_t('>'), uint8_t('\r'), uint8_t('\n')}) PutByte(Dst, total, b);
  return total;
}

// Dst needs room for one and a half times Len plus two bytes: "abbccd" becomes three literal runs
// of two, nine bytes, and the end mark.
int32_t IERunLengthEncode(const uint8_t* Src, int32_t Len, uint8_t* Dst) {
  uint8_t* d = Dst;
  int32_t i = 0;
  while (i < Len) {
    int32_t n = 1;
    while (i + n < Len && n < 128 && Src[i + n] == Src[i]) ++n;
    if (n >= 2) {
      *d++ = uint8_t(257 - n);
      *d++ = Src[i];
    } else {
      // A literal run ends with the first byte of an equal pair.
      while (i + n < Len && n < 128 && Src[i + n] != Src[i + n - 1]) ++n;
      *d++ = uint8_t(n - 1);
      std::memcpy(d, Src + i, size_t(n));
      d += n;
    }
    i += n;
  }
  *d++ = 128;
  return int32_t(d - Dst);
}

void IEBase64EncodeStream(TStream* Stream, TStream* TextFile, int32_t LineLength) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Lines hold whole groups of four characters: a LineLength of 10 gives 8, and one below 4 still
  // gives 4.
  const int32_t groupsPerLine = std::max(1, LineLength / 4);
  std::string line;
  int32_t groups = 0;
  uint8_t in[3];
  int64_t n;
  while ((n = Stream->Read(in, 3)) > 0) {
    if (n < 3) {
      // A short read may be a partial block: try to fill the group.
      int64_t more;
      while (n < 3 && (more = Stream->Read(in + n, 3 - n)) > 0) n += more;
    }
    const uint32_t v = (uint32_t(in[0]) << 16) | (n > 1 ? uint32_t(in[1]) << 8 : 0u) | (n > 2 ? in[2] : 0u);
    line += kAlphabet[(v >> 18) & 63];
    line += kAlphabet[(v >> 12) & 63];
    line += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    line += n > 2 ? kAlphabet[v & 63] : '=';
    if (++groups >= groupsPerLine) {
      IEStreamWriteLn(TextFile, line);
      line.clear();
      groups = 0;
    }
    // A group still short after the refill means the end of the data; padding may only stand
    // there.
    if (n < 3) break;
  }
  if (!line.empty()) IEStreamWriteLn(TextFile, line);
}

void IEStreamWriteLn(TStream* Stream, const std::string& S) {
  Stream->WriteBuffer(S.data(), int64_t(S.size()));
  Stream->WriteBuffer("\r\n", 2);
}

// Aborting is only ever set here, so a caller can make several writes and test it once.
void IESafeWrite(TStream* Stream, bool& Aborting, const void* Buffer, int32_t Count) {
  if (Stream->Write(Buffer, Count) < Count) Aborting = true;
}

namespace vuzevavir_encode_cpp {
struct TAbortedWrite {};
}  // namespace vuzevavir_encode_cpp

std::string IEWriteFileAtomically(const std::string& FileName, bool& Aborting,
                                  const std::function<void(TStream& Stream)>& Writer) {
  bool started = false;
  try {
    WriteFileAtomically(FileName, [&](TStream& S) {
      started = true;
      Aborting = false;
      Writer(S);
      // Leaving by an exception keeps an aborted write from looking like a finished one to
      // WriteFileAtomically.
      if (Aborting) throw vuzevavir_encode_cpp::TAbortedWrite();
    });
  } catch (const vuzevavir_encode_cpp::TAbortedWrite&) {
    Aborting = true;
  } catch (const Exception& e) {
    // The writer stopped on a failed write: the system's reason comes back
    // in place of the abort.
    if (!started || !Aborting) throw;
    return e.Message;
  }
  return {};
}

TIEMemStream::TIEMemStream(const void* Data, int32_t Size) {
  SetPointer(const_cast<void*>(Data), Size);
}

// Accepting no bytes makes IESafeWrite set Aborting for a positive Count.
int64_t TIEMemStream::Write(const void*, int64_t) { return 0; }

void TIEMemStream::SetSize(int64_t) {}
