// The PDF writer: a document of pages that each show one image, built as
// objects in memory and written when the document is ended.
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/iepdf.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/tifccitt.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"

// Turns bitmaps into PDF objects that one document record holds until the end. IEBeginPDFDocument
// sets up the catalog and a resource dictionary shared by the pages; IEWritePDFPage encodes one
// bitmap and adds its image stream, content stream and page; IEEndPDFDocument completes the page
// list, adds the info dictionary and only then touches the output stream. Ending also frees the
// record, so it must come last and happen once. The fax and JPEG helpers serve the PostScript
// writer too.
void IEEncodeFaxRows(TIEBitmap* Bitmap, bool TwoDimensionalG3, TStream* Output, bool& Aborting) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The reference row and the pending bits carry over from one encode call to the next, because
  // two-dimensional coding describes a row by its difference from the row above and codes do not
  // end on byte boundaries. They must therefore live outside the loop and start empty for each
  // image.
  std::vector<uint8_t> reference;
  int32_t pendingBits = 0;
  uint8_t pendingByte = 0;
  auto encode = TwoDimensionalG3 ? IECCITTEncodeRowG3_2D : IECCITTEncodeRowG4;
  for (int32_t y = 0; y < h && !Aborting; y++)
    encode(static_cast<const uint8_t*>(Bitmap->Scanline(y)), w, Output, 1, Aborting, reference, pendingBits,
           pendingByte);
  // A null row is the closing call. It is made even when the loop stopped on the abort flag.
  encode(nullptr, w, Output, 1, Aborting, reference, pendingBits, pendingByte);
}

void IEWriteJPEGPageData(TStream* Output, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                         bool KeepGrey) {
  const uint8_t kept = Params.JPEGColorSpace;
  // Only the field is changed, for the length of one call. With KeepGrey a value of 1 stays 1,
  // which lets IEWritePDFPage label the image DeviceGray; without it 1 becomes 2 like 3 and 4 do.
  if (kept == 3 || kept == 4 || (kept == 1 && !KeepGrey)) Params.JPEGColorSpace = 2;
  try {
    IEWriteJPEGStream(Output, Bitmap, Params, Progress);
  } catch (...) {
    // Params belongs to the caller, so the old value has to come back on the exception path as
    // well.
    Params.JPEGColorSpace = kept;
    throw;
  }
  Params.JPEGColorSpace = kept;
}

namespace bmpfilt_pdf_cpp {

TIEPDFArrayObject* PDFNameArray(std::initializer_list<const char*> Names) {
  auto* a = new TIEPDFArrayObject;
  for (const char* n : Names) a->Items.push_back(new TIEPDFNameObject(n));
  return a;
}

TIEPDFArrayObject* PDFNumberArray(std::initializer_list<double> Values) {
  auto* a = new TIEPDFArrayObject;
  for (const double v : Values) a->Items.push_back(new TIEPDFNumericObject(v));
  return a;
}

// Rows through the TIFF LZW encoder of Params; Row(y, buffer) fills one row
// of RowBytes bytes. Without an encoder the flag is set.
template <class TRow>
void PDFEncodeLZW(TIOParamsVals& Params, bool& Aborting, int32_t Height, int32_t RowBytes, TStream* Output, TRow Row) {
  TIETIFFLZWEncodeProc encoder = Params.TIFFLZWEncoder ? Params.TIFFLZWEncoder : IEDefaultTIFFLZWEncoder;
  if (!encoder) {
    Aborting = true;
    return;
  }
  // At least one byte is allocated so that the row callback and the encoder get a real pointer
  // even when RowBytes is 0.
  std::vector<uint8_t> buffer(size_t(std::max(RowBytes, 1)));
  // The encoder keeps its progress behind this pointer between calls. It starts as null, and the
  // same variable must go to every row and to the closing call with a null buffer after the loop.
  void* state = nullptr;
  for (int32_t y = 0; y < Height; y++) {
    Row(y, buffer.data());
    encoder(buffer.data(), RowBytes, Output, state);
  }
  encoder(nullptr, 0, Output, state);
}

std::string PDFNum(double V) { return IEFloatToStrDot(V); }

}  // namespace bmpfilt_pdf_cpp

using namespace bmpfilt_pdf_cpp;

TIEPDFDocumentRec::~TIEPDFDocumentRec() {
  for (size_t i = Objects.size(); i-- > 0;) delete Objects[i];
}

TIEPDFDocumentRec* IEBeginPDFDocument() {
  auto doc = std::make_unique<TIEPDFDocumentRec>();
  doc->Catalog = IEPDFCreateCatalog(doc->Objects);
  doc->Resources = new TIEPDFDictionaryObject;
  // The one dictionary is handed to every page and is also an item of Objects, whose destructor
  // deletes it, so a page must not free it as well.
  doc->Resources->NotOwned = true;
  doc->Resources->Add("ProcSet", PDFNameArray({"PDF", "ImageB"}));
  // Added empty here because IEWritePDFPage looks this entry up and adds to it without checking
  // for null.
  doc->Resources->Add("XObject", new TIEPDFDictionaryObject);
  IEPDFAddObject(doc->Objects, doc->Resources);
  return doc.release();
}

void IEWritePDFPage(TIEPDFDocumentRec* Doc, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  if (!Doc || !Bitmap) return;
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* b = Bitmap;
  // The copy belongs to holder, which must outlive every use of b below. From here on b is either
  // ie1g or ie24RGB, so the two branches cover all cases.
  if (b->PixelFormat() != ie1g && b->PixelFormat() != ie24RGB) b = IEConvertedCopy(Bitmap, ie24RGB, holder);
  const int32_t w = b->Width(), h = b->Height();
  bool& aborting = *Progress.Aborting;
  auto image = std::make_unique<TIEPDFStreamObject>();
  TIEPDFDictionaryObject& dict = *image->Dictionary;
  TMemoryStream data;
  if (b->PixelFormat() == ie1g) {
    Params.BitsPerSample = 1;
    Params.SamplesPerPixel = 1;
    // JPEG coding is not offered for bilevel pages, so 4 is replaced by the two-dimensional Group
    // 3 coding. The change is made in Params itself and the caller sees it.
    if (Params.PDFCompression == 4) Params.PDFCompression = 3;
    // Rows are packed to whole bytes without the padding a scanline may have: a width of 10 gives
    // (10 + 7) / 8 = 2 bytes.
    const int32_t rowBytes = (w + 7) / 8;
    auto copyRow = [&](int32_t y, uint8_t* Dst) { std::memcpy(Dst, b->Scanline(y), size_t(rowBytes)); };
    switch (Params.PDFCompression) {
      case 1: {
        std::vector<uint8_t> raw(size_t(rowBytes) * size_t(h));
        for (int32_t y = 0; y < h; y++) copyRow(y, raw.data() + size_t(y) * size_t(rowBytes));
        const int32_t len = int32_t(raw.size());
        // Run-length coding can make data longer, so the buffer has half as much again plus one
        // byte: 10 input bytes get 10 + 5 + 1 = 16.
        std::vector<uint8_t> rle(size_t(len) + size_t(len + 1) / 2 + 1);
        data.WriteBuffer(rle.data(), IERunLengthEncode(raw.data(), len, rle.data()));
        dict.Add("Filter", PDFNameArray({"RunLengthDecode"}));
        break;
      }
      case 2:
      case 3: {
        IEEncodeFaxRows(b, Params.PDFCompression == 3, &data, aborting);
        dict.Add("Filter", new TIEPDFNameObject("CCITTFaxDecode"));
        auto* parms = new TIEPDFDictionaryObject;
        // K must agree with the encoder chosen above: negative means pure two-dimensional Group 4,
        // positive means mixed Group 3 coding.
        parms->Add("K", new TIEPDFNumericObject(Params.PDFCompression == 2 ? -1 : 1));
        // The encoder treats set bits as black, and this makes the decoder return black as 1. The
        // bits thus come back unchanged, and in DeviceGray a 1 shows as white, as the bitmap means
        // it.
        parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
        parms->Add("Columns", new TIEPDFNumericObject(w));
        // With EndOfBlock false the decoder relies on this row count to know where the image ends.
        parms->Add("Rows", new TIEPDFNumericObject(h));
        parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
        parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
        parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
        parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
        dict.Add("DecodeParms", parms);
        break;
      }
      case 5:
        PDFEncodeLZW(Params, aborting, h, rowBytes, &data, copyRow);
        dict.Add("Filter", new TIEPDFNameObject("LZWDecode"));
        break;
      default: {
        // 0, and values without a bilevel coding, store the rows as they are.
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (int32_t y = 0; y < h; y++) {
          copyRow(y, row.data());
          data.WriteBuffer(row.data(), rowBytes);
        }
      }
    }
    dict.Add("ColorSpace", new TIEPDFNameObject("DeviceGray"));
    dict.Add("BitsPerComponent", new TIEPDFNumericObject(1));
  } else {
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = 3;
    // Scanlines hold B, G, R while DeviceRGB expects R, G, B, so the raw and LZW paths swap each
    // row. The JPEG path passes the bitmap itself.
    auto rgbRow = [&](int32_t y, uint8_t* Dst) { IECopySwapRB(Dst, b->Scanline(y), w); };
    const char* space = "DeviceRGB";
    if (Params.PDFCompression == 5) {
      PDFEncodeLZW(Params, aborting, h, w * 3, &data, rgbRow);
      dict.Add("Filter", new TIEPDFNameObject("LZWDecode"));
    } else if (Params.PDFCompression == 4) {
      IEWriteJPEGPageData(&data, b, Params, Progress, true);
      dict.Add("Filter", new TIEPDFNameObject("DCTDecode"));
      // The field was restored by IEWriteJPEGPageData, so 1 here means the JPEG really was written
      // as grey with one component. Values 3 and 4 were written as YCbCr and keep DeviceRGB.
      if (Params.JPEGColorSpace == 1) space = "DeviceGray";
    } else {
      std::vector<uint8_t> row(size_t(w) * 3);
      for (int32_t y = 0; y < h; y++) {
        rgbRow(y, row.data());
        data.WriteBuffer(row.data(), int64_t(row.size()));
      }
    }
    dict.Add("ColorSpace", new TIEPDFNameObject(space));
    dict.Add("BitsPerComponent", new TIEPDFNumericObject(8));
  }
  // Put at the front so that Type and Subtype come before the entries already added by the
  // branches.
  dict.Entries.insert(dict.Entries.begin(), {{"Type", new TIEPDFNameObject("XObject")},
                                             {"Subtype", new TIEPDFNameObject("Image")}});
  dict.Add("Width", new TIEPDFNumericObject(w));
  dict.Add("Height", new TIEPDFNumericObject(h));
  image->Data.assign(static_cast<const uint8_t*>(data.Memory()),
                     static_cast<const uint8_t*>(data.Memory()) + data.Size());
  TIEPDFStreamObject* img = image.release();
  // From here Objects owns the stream. It must be added before its ObjectNumber is used for the
  // reference below.
  IEPDFAddObject(Doc->Objects, img);
  Doc->Images.push_back(img);
  // Counted after the push, so the first image is "lm1". The content stream and the XObject entry
  // must use the same name, or the page would not find its image.
  const std::string n = std::to_string(Doc->Images.size());

  int32_t nw = 0, nh = 0;
  IEFitSizeInBox(w, h, Params.PDFPageWidth, Params.PDFPageHeight, nw, nh);
  // PDF draws an image in the unit square with y pointing up, so the matrix scales it to nw by nh
  // and lifts it to the top edge. With a page height of 800 and nh of 400 the lift is 400, and the
  // image covers y from 400 to 800. The q and Q pair keeps the matrix local.
  const std::string text = "q\n" + PDFNum(nw) + " 0 0 " + PDFNum(nh) + " 0 " + PDFNum(Params.PDFPageHeight - nh) + " cm\n" +
                           "/lm" + n + " Do\nQ";
  auto* content = new TIEPDFStreamObject(text.data(), int32_t(text.size()));
  IEPDFAddObject(Doc->Objects, content);
  Doc->Contents.push_back(content);

  static_cast<TIEPDFDictionaryObject*>(Doc->Resources->Find("XObject"))
      ->Add("lm" + n, new TIEPDFRefObject(img->ObjectNumber, 0));
  IEPDFCreatePage(Doc->Objects, Doc->Pages, Doc->Resources,
                  PDFNumberArray({0, 0, double(Params.PDFPageWidth), double(Params.PDFPageHeight)}),
                  content->ObjectNumber);
}

void IEEndPDFDocument(TIEPDFDocumentRec* Doc, TStream* Stream, TIOParamsVals& Params, bool* Aborting) {
  if (!Doc) return;
  // Takes ownership at once, so the document is freed on every way out, including a rethrown write
  // error.
  std::unique_ptr<TIEPDFDocumentRec> doc(Doc);
  // Has to wait until now, when Pages holds the last page.
  IEPDFCreatePages(doc->Objects, doc->Pages);
  auto* info = new TIEPDFDictionaryObject;
  const std::pair<const char*, const std::string*> strings[] = {
      {"Title", &Params.PDFTitle},       {"Author", &Params.PDFAuthor},   {"Subject", &Params.PDFSubject},
      {"Keywords", &Params.PDFKeywords}, {"Creator", &Params.PDFCreator}, {"Producer", &Params.PDFProducer}};
  for (const auto& [key, value] : strings)
    if (!value->empty()) info->Add(key, new TIEPDFStringObject(*value));
  // In this format string nn stands for minutes and mm for the month.
  info->Add("CreationDate", new TIEPDFStringObject("D:" + FormatDateTime("yyyymmddhhnnss", Now())));
  IEPDFAddObject(doc->Objects, info);
  try {
    IEPDFWriteHeader(Stream);
    IEPDFWriteObjects(Stream, doc->Objects);
    IEPDFWriteTrailer(Stream, doc->Objects, info);
  } catch (const EWriteError&) {
    if (!Aborting) throw;
    *Aborting = true;
  }
}

void IEWritePDFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  TIEPDFDocumentRec* doc = IEBeginPDFDocument();
  try {
    IEWritePDFPage(doc, Bitmap, Params, Progress);
  } catch (...) {
    // Until IEEndPDFDocument takes over, nothing else owns the document. That call stays outside
    // the try block, because it frees the document even when it throws and a second delete would
    // follow.
    delete doc;
    throw;
  }
  IEEndPDFDocument(doc, Stream, Params, Progress.Aborting);
}
