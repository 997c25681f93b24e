#pragma once
// The video-file calls: an AVI file opened for reading, its streams and a
// frame reader that hands back any frame of a video stream as a packed DIB.
//
// The reader is our own: RIFF "AVI " and "AVIX" lists, the main and stream
// headers, the legacy index (offsets from the file start or from the movi
// list), the two-level OpenDML indexes, or a scan of the movi lists when the
// file has no index. Uncompressed frames (1, 4, 8, 16 as 5-5-5 or bit
// fields, 24 and 32 bits) and RLE8/RLE4 frames are decoded here; other
// formats go to the FFmpeg decoder that the format's four-character code
// names. Every size, count and offset read from the file is checked against
// the file; a file or frame that does not hold together fails the call.
#include <cstddef>
#include <cstdint>

#include "platform/winapi/WinDef.h"

using HRESULT = int32_t;

struct IAVIFile;
struct IAVIStream;
struct IGetFrame;
using PAVIFILE = IAVIFile*;
using PAVISTREAM = IAVIStream*;
using PGETFRAME = IGetFrame*;

constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
  return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}
constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

constexpr UINT OF_READ = 0;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT MakeAviError(int32_t Code) { return HRESULT(0x80044000u + uint32_t(Code)); }
constexpr HRESULT AVIERR_UNSUPPORTED = MakeAviError(101);
constexpr HRESULT AVIERR_BADFORMAT = MakeAviError(102);
constexpr HRESULT AVIERR_MEMORY = MakeAviError(103);
constexpr HRESULT AVIERR_BADPARAM = MakeAviError(106);
constexpr HRESULT AVIERR_BADSIZE = MakeAviError(107);
constexpr HRESULT AVIERR_FILEREAD = MakeAviError(109);
constexpr HRESULT AVIERR_FILEOPEN = MakeAviError(111);
constexpr HRESULT AVIERR_NOCOMPRESSOR = MakeAviError(113);
constexpr HRESULT AVIERR_NODATA = MakeAviError(115);

// The stream information record: 140 bytes.
struct AVISTREAMINFOA {
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};
static_assert(sizeof(AVISTREAMINFOA) == 140);
using AVISTREAMINFO = AVISTREAMINFOA;

// Nothing to set up; kept as the pair the callers balance.
void AVIFileInit();
void AVIFileExit();

// Opens FileName for reading (Mode OF_READ; a handler class is not used and
// may be nil). The headers and the index are read here.
HRESULT AVIFileOpenA(PAVIFILE* File, LPCSTR FileName, UINT Mode, const void* Handler);
// Stream number Index among the streams of type Type (0: any type).
HRESULT AVIFileGetStream(PAVIFILE File, PAVISTREAM* Stream, DWORD Type, LONG Index);
HRESULT AVIStreamInfoA(PAVISTREAM Stream, AVISTREAMINFOA* Info, LONG Size);
inline HRESULT AVIStreamInfo(PAVISTREAM Stream, AVISTREAMINFOA* Info, LONG Size) {
  return AVIStreamInfoA(Stream, Info, Size);
}
// A frame reader for a video stream; nil when nothing here decodes its
// format. A wanted format is not offered: pass nil.
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM Stream, const BITMAPINFOHEADER* Wanted);
// Frame Position as a packed bottom-up DIB (header, colour table or masks,
// rows), owned by the reader and valid until its next call; nil when the
// frame does not exist or cannot be decoded. Uncompressed and RLE frames
// keep the stream's bit count; frames of other formats come as 24 bits.
LPVOID AVIStreamGetFrame(PGETFRAME Reader, LONG Position);
// Where the rows of a 24-bit frame from a codec go instead of the DIB:
// AVIStreamGetFrame calls Rows with the frame's size once the frame is
// decoded; it returns the first byte of Height bottom-up rows of
// ((Width x 24 + 31) / 32) x 4 bytes each (a DIB's rows), or nil to leave
// them in the DIB. When rows went there the DIB is its header alone
// (AVIStreamGetFrameSize 40). Nil Rows (the start) keeps every frame whole.
using AVIFRAMEROWS = uint8_t* (*)(void* User, int32_t Width, int32_t Height);
void AVIStreamSetFrameRows(PGETFRAME Reader, AVIFRAMEROWS Rows, void* User);
// The number of bytes of the DIB the last AVIStreamGetFrame returned.
size_t AVIStreamGetFrameSize(PGETFRAME Reader);
// Why the last AVIStreamGetFrame returned nil (empty after a frame).
const char* AVIStreamGetFrameError(PGETFRAME Reader);
HRESULT AVIStreamGetFrameClose(PGETFRAME Reader);
// Reference counts: a stream keeps its file alive, a reader its stream.
ULONG AVIStreamRelease(PAVISTREAM Stream);
ULONG AVIFileRelease(PAVIFILE File);
// Why the last AVIFileOpenA on this thread failed (empty after success).
const char* AVIFileLastOpenError();
