// The PostScript writer: DSC-conforming level 2 documents whose pages each
// show one image, as ASCII85 text with RunLength, fax or JPEG coding.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"

namespace bmpfilt_ps_cpp {

// A text line and CR LF; a short write sets Aborting.
void PSLine(TStream* Stream, bool& Aborting, const std::string& S) {
  // The two bytes of the line end are counted by IEWritePSPage in its "%%BeginData" figure, so the
  // two must change together.
  const std::string l = S + "\r\n";
  IESafeWrite(Stream, Aborting, l.data(), int32_t(l.size()));
}

// Count bytes (at least one) as ASCII85 text with its end marks.
void PSASCII85Block(TStream* Output, const uint8_t* Data, int32_t Count) {
  if (Count <= 0) return;
  // Four bytes become five characters, with a partial group rounded up. For 100 bytes that is 25
  // groups and 125 characters; the buffer adds 2 x (25 / 15 + 2) = 6 bytes for line ends and 8
  // spare, 139 in all.
  const int64_t groups = (int64_t(Count) + 3) / 4;
  std::vector<uint8_t> text(size_t(groups * 5 + 2 * (groups / 15 + 2) + 8));
  const uint8_t* src = Data;
  uint8_t* dst = text.data();
  int32_t chars = 0;
  const int32_t n = IEASCII85Encode(src, Count, dst, chars);
  Output->WriteBuffer(text.data(), n);
}

void PSRunLengthBlock(TStream* Output, const uint8_t* Data, int32_t Count) {
  // Sized for data that grows under run-length coding, by half plus one byte.
  std::vector<uint8_t> rle(size_t(Count) + size_t(Count + 1) / 2 + 1);
  PSASCII85Block(Output, rle.data(), IERunLengthEncode(Data, Count, rle.data()));
}

void PSReport(TIEProgressRec& Progress, int32_t Rows) {
  // Factor is 100 / height, so row 50 of 200 reports 25. Callers pass the index of the row just
  // done, so the last row of 200 gives 99.5, cut to 99.
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(Rows * Progress.Factor));
}

// The data operand of a bilevel page by PSCompression: 1 Group 4, 2 Group 3
// two-dimensional, anything else RunLength.
int PSBilevelCoding(uint8_t Compression) { return Compression == 1 || Compression == 2 ? Compression : 0; }

}  // namespace bmpfilt_ps_cpp

using namespace bmpfilt_ps_cpp;

TIEPSDocumentRec* IEBeginPSDocument(TStream* Stream, TIOParamsVals& Params) {
  auto* doc = new TIEPSDocumentRec;
  // Bound to the record, so a failure here is remembered until IEWritePSPage or IEEndPSDocument
  // reports it.
  bool& failed = doc->WriteFailed;
  PSLine(Stream, failed, "%!PS-Adobe-3.0");
  PSLine(Stream, failed, "%%Creator: Velmora image library");
  PSLine(Stream, failed, "%%Title: " + Params.PSTitle);
  PSLine(Stream, failed, "%%CreationDate: " + FormatDateTime("ddd mmm dd hh:nn:ss yyyy", Now()));
  PSLine(Stream, failed, "%%DocumentData: Clean7Bit");
  PSLine(Stream, failed, "%%LanguageLevel: 2");
  // Must be taken right before the "%%Pages: " line, since each page seeks back here to raise the
  // count.
  doc->PagesPos = Stream->Position();
  // The trailing blanks reserve room: 9 characters of keyword and 6 for the number make the 15
  // that IEWritePSPage reads and overwrites in place.
  PSLine(Stream, failed, "%%Pages: 0     ");
  PSLine(Stream, failed,
       "%%BoundingBox: 0 0 " + IntToStr(Params.PSPageWidth - 1) + " " + IntToStr(Params.PSPageHeight - 1));
  // The dictionary opened here receives the row strings of colour pages and is closed by the "end"
  // in the trailer.
  for (const char* l : {"%%EndComments", "%%BeginProlog", "10 dict begin", "%%EndProlog"}) PSLine(Stream, failed, l);
  doc->EndPos = Stream->Position();
  return doc;
}

int32_t IEWritePSImageData(TMemoryStream* Output, TIEBitmap* Bitmap, TIOParamsVals& Params,
                           TIEProgressRec& Progress) {
  // Output may already hold data, so the result is the growth from this point.
  const int64_t start = Output->Size();
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  Progress.Factor = h > 0 ? 100.0 / h : 0;
  // Grey with several bits per sample has no branch of its own and is treated as 8-bit RGB.
  if (Params.SamplesPerPixel == 1 && Params.BitsPerSample > 1) Params.SamplesPerPixel = 3, Params.BitsPerSample = 8;
  if (Params.SamplesPerPixel > 3) Params.SamplesPerPixel = 3;
  if (w <= 0 || h <= 0) return 0;
  // The sample fields must match the pixel format, which IEWritePSPage arranges before it calls. A
  // combination that fits neither branch writes nothing and returns 0.
  if (Params.SamplesPerPixel == 1 && Params.BitsPerSample == 1 && Bitmap->PixelFormat() == ie1g) {
    const int32_t rowBytes = (w + 7) / 8;
    if (PSBilevelCoding(Params.PSCompression) == 0) {
      std::vector<uint8_t> raw(size_t(rowBytes) * size_t(h));
      for (int32_t y = 0; y < h; y++) {
        std::memcpy(raw.data() + size_t(y) * size_t(rowBytes), Bitmap->Scanline(y), size_t(rowBytes));
        PSReport(Progress, y);
      }
      // The whole image is one block, because the page opens a single filter chain for it.
      PSRunLengthBlock(Output, raw.data(), int32_t(raw.size()));
    } else {
      TMemoryStream fax;
      IEEncodeFaxRows(Bitmap, Params.PSCompression == 2, &fax, *Progress.Aborting);
      const uint8_t zeros[4] = {0, 0, 0, 0};
      // Fills the last group of four with zero bytes: a size of 10 gains 2 and becomes 12. The
      // decoder is given the row count, so it does not need the extra bytes.
      if (fax.Size() % 4) fax.WriteBuffer(zeros, 4 - fax.Size() % 4);
      PSASCII85Block(Output, static_cast<const uint8_t*>(fax.Memory()), int32_t(fax.Size()));
    }
  } else if (Params.SamplesPerPixel == 3 && Bitmap->PixelFormat() == ie24RGB) {
    if (Params.PSCompression == 3) {
      TMemoryStream jpeg;
      // Grey is not kept here, because the page announces three components to colorimage.
      IEWriteJPEGPageData(&jpeg, Bitmap, Params, Progress, false);
      PSASCII85Block(Output, static_cast<const uint8_t*>(jpeg.Memory()), int32_t(jpeg.Size()));
    } else {
      std::vector<uint8_t> channel(static_cast<size_t>(w));
      for (int32_t y = 0; y < h; y++) {
        const uint8_t* row = static_cast<const uint8_t*>(Bitmap->Scanline(y));
        for (int c = 2; c >= 0; c--) {  // red, green, blue of B, G, R pixels
          for (int32_t x = 0; x < w; x++) channel[size_t(x)] = row[x * 3 + c];
          // Each channel of each row is a block with its own end marks, since the page's read
          // procedures open new filters on every call. The order red, green, blue must match the
          // order of those procedures.
          PSRunLengthBlock(Output, channel.data(), w);
        }
        PSReport(Progress, y);
      }
    }
  }
  return int32_t(Output->Size() - start);
}

void IEWritePSPage(TIEPSDocumentRec* Doc, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                   TIEProgressRec& Progress) {
  if (!Doc || !Bitmap) return;
  bool& aborting = *Progress.Aborting;
  // Passes on a header failure that had no abort flag to set at the time.
  if (Doc->WriteFailed) aborting = true;
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* b = Bitmap;
  if (b->PixelFormat() != ie1g && b->PixelFormat() != ie24RGB) b = IEConvertedCopy(Bitmap, ie24RGB, holder);
  const bool bilevel = b->PixelFormat() == ie1g;
  const int32_t w = b->Width(), h = b->Height();

  // The page count is read back from the header and rewritten in place.
  Stream->SetPosition(Doc->PagesPos);
  char head[15];
  if (Stream->Read(head, 15) != 15) {
    aborting = true;
    return;
  }
  // The digits start after the 9 characters of "%%Pages: ". A stored 0 gives page 1 and a stored 2
  // gives page 3.
  const int32_t n = StrToIntDef(Trim(std::string(head + 9, 5)), 1) + 1;
  std::string count = IntToStr(n);
  // Padded back to 6 characters so that the rewrite covers the old number exactly and leaves the
  // next header line alone.
  count.resize(std::max<size_t>(count.size(), 6), ' ');
  Stream->SetPosition(Doc->PagesPos);
  const std::string pages = "%%Pages: " + count;
  IESafeWrite(Stream, aborting, pages.data(), int32_t(pages.size()));

  // The count update moved the position, so writing resumes where the last page or the header
  // ended.
  Stream->SetPosition(Doc->EndPos);
  PSLine(Stream, aborting, "%%Page: " + IntToStr(n) + " " + IntToStr(n));
  // The origin goes to the top left corner first, then the negative y scale below makes the image
  // hang down from it. With a page height of 800 and nh of 400 the unit square covers y from 800
  // down to 400. The order matters, as scaling first would also scale the shift.
  PSLine(Stream, aborting, "0 " + IntToStr(Params.PSPageHeight) + " translate");
  int32_t nw = 0, nh = 0;
  IEFitSizeInBox(w, h, Params.PSPageWidth, Params.PSPageHeight, nw, nh);
  PSLine(Stream, aborting, IntToStr(nw) + " -" + IntToStr(nh) + " scale");
  // Width, height, bits and the matrix stay on the operand stack for the image operator, so they
  // must precede the data source in this order.
  PSLine(Stream, aborting, IntToStr(w) + " " + IntToStr(h) + " " + (bilevel ? "1" : "8"));
  PSLine(Stream, aborting, "[ " + IntToStr(w) + " 0 0 " + IntToStr(h) + " 0 0 ]");
  // Selects the matching branch in IEWritePSImageData.
  Params.BitsPerSample = bilevel ? 1 : 8;
  Params.SamplesPerPixel = bilevel ? 1 : 3;

  // Collected in memory first because the size must be known before the "%%BeginData" line is
  // written.
  TMemoryStream data;
  IEWritePSImageData(&data, b, Params, Progress);
  const std::string ws = IntToStr(w), hs = IntToStr(h);
  std::string op;
  if (!bilevel && Params.PSCompression == 3) {
    PSLine(Stream, aborting, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // One data source that delivers three components together, as the JPEG does.
    PSLine(Stream, aborting, "false 3");
    op = "colorimage";
  } else if (!bilevel) {
    // Each string holds one channel of one row, w bytes, so a readstring call consumes just one
    // block of the data.
    for (const char* c : {"r", "g", "b"}) PSLine(Stream, aborting, std::string("/") + c + "str " + ws + " string def");
    for (const char* c : {"r", "g", "b"})
      PSLine(Stream, aborting, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + c +
                                 "str readstring pop}");
    // Three separate sources, one procedure for each component.
    PSLine(Stream, aborting, "true 3");
    op = "colorimage";
  } else {
    // K has to fit what IEWritePSImageData encoded: -1 for Group 4, 1 for two-dimensional Group 3.
    const int coding = PSBilevelCoding(Params.PSCompression);
    if (coding == 0)
      PSLine(Stream, aborting, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    else
      PSLine(Stream, aborting,
           std::string("currentfile /ASCII85Decode filter << /K ") + (coding == 1 ? "-1" : "1") +
               " /BlackIs1 true /Columns " + ws + " /Rows " + hs +
               " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
               "/CCITTFaxDecode filter");
    op = "image";
  }
  // The count covers every byte between this line and "%%EndData".
  PSLine(Stream, aborting,
       "%%BeginData:      " + IntToStr(int32_t(op.size() + 2 + size_t(data.Size()))) + " ASCII Bytes");
  // The operator starts reading right after its own line, so the data must follow at once. With
  // "image" and 1000 data bytes the count above is 5 + 2 + 1000 = 1007.
  PSLine(Stream, aborting, op);
  IEWriteAll(Stream, aborting, data.Memory(), data.Size());
  PSLine(Stream, aborting, "%%EndData");
  PSLine(Stream, aborting, "showpage");
  // The next page or the trailer continues here.
  Doc->EndPos = Stream->Position();
}

bool IEEndPSDocument(TIEPSDocumentRec* Doc, TStream* Stream) {
  if (!Doc) return true;
  std::unique_ptr<TIEPSDocumentRec> doc(Doc);
  bool failed = doc->WriteFailed;
  // Other writes may have moved the stream since the last page.
  Stream->SetPosition(doc->EndPos);
  for (const char* l : {"%%Trailer", "end", "%%EOF"}) PSLine(Stream, failed, l);
  return !failed;
}

void IEWritePSStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  TIEPSDocumentRec* doc = IEBeginPSDocument(Stream, Params);
  try {
    IEWritePSPage(doc, Stream, Bitmap, Params, Progress);
  } catch (...) {
    // Covers only the page. IEEndPSDocument frees the record itself, so it is called outside the
    // try block to avoid a second delete.
    delete doc;
    throw;
  }
  if (!IEEndPSDocument(doc, Stream)) *Progress.Aborting = true;
}
