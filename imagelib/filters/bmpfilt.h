#pragma once
// The BMP filter: Windows bitmaps and bare device-independent bitmaps.
#include <cstdint>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads a BMP (or, with NoFileHeader, a bare DIB) from the position into
// Bitmap and Params. DataSize is the byte count from the position (0: not
// given). A 32-bit image with mixed alpha returns its alpha in AlphaMask
// (created when nil) unless IgnoreAlpha. A foreign or broken file sets the
// abort flag.
void IEReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, int64_t DataSize, TIOParamsVals& Params,
                     TIEProgressRec& Progress, bool ParamsOnly, bool NoFileHeader, TIEMask*& AlphaMask,
                     bool IgnoreAlpha);
// Writes Bitmap as a BMP by BMPHeaderKind and BMPCompression; a failed write
// sets the abort flag.
void IEWriteBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool SaveAlpha);

// One row of palette indexes (one per byte) as RLE8 or RLE4 codes, ended by
// an end-of-line code; returns the bytes written to Output (room for
// 2 x Width + 4 bytes needed).
int32_t IEEncodeBMPRLE8Row(const uint8_t* Row, int32_t Width, uint8_t* Output);
int32_t IEEncodeBMPRLE4Row(const uint8_t* Row, int32_t Width, uint8_t* Output);

// ---------------------------------------------------------------------------
// PostScript and PDF output. Every page shows one image scaled to fit the
// paper at its top left corner. Pages of ie1g bitmaps are bilevel (a set bit
// white), ie24RGB pages colour; other pixel formats are written from an
// ie24RGB copy. Short writes set the abort flag.

// An open PostScript document: where the "%%Pages: " line is and where the
// next page (or the trailer) goes. WriteFailed records a short write of the
// header.
struct TIEPSDocumentRec {
  int64_t PagesPos = 0;
  int64_t EndPos = 0;
  bool WriteFailed = false;
};

// Writes the document header at the position.
TIEPSDocumentRec* IEBeginPSDocument(TStream* Stream, TIOParamsVals& Params);
// Adds one page; the stream must be readable (the page count is read back).
void IEWritePSPage(TIEPSDocumentRec* Doc, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                   TIEProgressRec& Progress);
// Writes the trailer and frees Doc; nil does nothing. False when the stream
// took fewer bytes than given, here or in the header.
bool IEEndPSDocument(TIEPSDocumentRec* Doc, TStream* Stream);
// A one-page document.
void IEWritePSStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
// The page's image data, ASCII85 text, into Output; returns its byte count.
int32_t IEWritePSImageData(TMemoryStream* Output, TIEBitmap* Bitmap, TIOParamsVals& Params,
                           TIEProgressRec& Progress);

class TIEPDFObject;
class TIEPDFDictionaryObject;
// An open PDF document, built in memory and written when it is ended.
// Objects holds every numbered object (object n is item n - 1) and owns
// them; Pages, Images and Contents list the page dictionaries, image
// streams and content streams among them.
struct TIEPDFDocumentRec {
  std::vector<TIEPDFObject*> Objects;
  std::vector<TIEPDFObject*> Pages;
  std::vector<TIEPDFObject*> Images;
  std::vector<TIEPDFObject*> Contents;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* Catalog = nullptr;
  ~TIEPDFDocumentRec();
};

TIEPDFDocumentRec* IEBeginPDFDocument();
void IEWritePDFPage(TIEPDFDocumentRec* Doc, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);
// Writes the whole document at the position and frees Doc; nil does
// nothing. A short write sets *Aborting when given, else EWriteError passes.
void IEEndPDFDocument(TIEPDFDocumentRec* Doc, TStream* Stream, TIOParamsVals& Params, bool* Aborting = nullptr);
// A one-page document.
void IEWritePDFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// Helpers the PostScript and PDF writers share.
// Every row of an ie1g Bitmap through the Group 4 (TwoDimensionalG3 false)
// or Group 3 two-dimensional row encoder into Output, ended by the closing
// call; the encoders code set bits as black.
void IEEncodeFaxRows(TIEBitmap* Bitmap, bool TwoDimensionalG3, TStream* Output, bool& Aborting);
// Bitmap as a JPEG into Output. A CMYK or YCCK JPEGColorSpace (3, 4), and
// grey (1) unless KeepGrey, is written as YCbCr, since the page decodes its
// JPEG as three colour components; the field is restored afterwards.
void IEWriteJPEGPageData(TStream* Output, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                         bool KeepGrey);
