// The format registry and the detection of a stream's or file's format.
#include <cstring>

#include "imagelib/core/ierefuse.h"
#include "imagelib/filters/icofilt.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/j2kfilt.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/metafilt.h"
#include "imagelib/filters/pcxfilt.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/filters/pnmfilt.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/filters/tgafilt.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"

namespace pictorio_registry_cpp {

std::vector<std::unique_ptr<TIEFileFormatRec>>* gFormats = nullptr;

// Built-in entries have placeholder callbacks: the dispatch tables of the
// component do the real work for them. A placeholder reached all the same
// (through a copy of a built-in entry registered as a format of its own)
// refuses, so that nothing is taken for a picture read or written.
void PlaceholderRead(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec& Progress, bool) {
  IERefuseFile(Progress, "The registered format has no reader of its own");
}
void PlaceholderWrite(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec& Progress) {
  IERefuseFile(Progress, "The registered format has no writer of its own");
}
bool PlaceholderTest(TStream*, TIEFileFormatKind) { return false; }

struct TBuiltIn {
  TIEFileFormatKind Id;
  const char* Description;
  const char* Extensions;
  TIEPreviewPages Pages;
  bool Read, Write;
  // Extensions that only a save by name knows (not registered, so that a
  // load by name refuses them).
  const char* SaveOnly = "";
};

constexpr TBuiltIn kBuiltIns[] = {
    {iefTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", ieppTIFF, true, true},
    {iefGIF, "CompuServe Bitmap", "GIF", ieppGIF, true, true},
    {iefJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", ieppJPEG, true, true},
    {iefPCX, "PaintBrush", "PCX", ieppPCX, true, true},
    {iefBMP, "Windows Bitmap", "BMP;DIB;RLE", ieppBMP, true, true},
    {iefICO, "Windows Icon", "ICO", 0, true, true},
    {iefCUR, "Windows Cursor", "CUR", 0, true, false},
    {iefPNG, "Portable Network Graphics", "PNG", ieppPNG, true, true},
    {iefWMF, "Windows Metafile", "WMF", 0, true, false},
    {iefEMF, "Enhanced Windows Metafile", "EMF", 0, true, false},
    {iefTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ieppTGA, true, true, "WIN"},
    {iefPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {iefWBMP, "Wireless Bitmap", "WBMP", 0, true, true},
    {iefJ2000, "JPEG2000", "JP2", ieppJ2000, true, true},
    {iefJ2000Stream, "JPEG2000 Code Stream", "J2K;JPC;J2C", ieppJ2000, true, true},
    {iefPS, "PostScript Level 2", "PS;EPS", 0, false, true},
    {iefPDF, "Adobe PDF", "PDF", 0, false, true},
    {iefDCX, "Multipage PCX", "DCX", 0, true, true},
    {iefRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG", 0, true, false},
    {iefPSD, "Photoshop PSD", "PSD", 0, true, true},
    // Headerless pixels have no extension of their own: they are reached by
    // format id only, the caller giving size and layout.
    {iefRawPixels, "Raw Pixels", "", 0, true, false},
};

// Item Index (from 0) of a ";"-separated list; empty past the end.
std::string ExtensionItem(const std::string& List, int32_t Index) {
  std::string rest = List, item;
  for (int32_t i = 0; i <= Index; i++) {
    if (rest.empty()) return std::string();
    const size_t semi = rest.find(';');
    if (semi == std::string::npos) {
      item = rest;
      rest.clear();
    } else {
      item = rest.substr(0, semi);
      rest = rest.substr(semi + 1);
    }
  }
  return item;
}

int32_t ExtensionCount(const std::string& List) {
  int32_t n = 0;
  while (!ExtensionItem(List, n).empty()) n++;
  return n;
}

// The first Size bytes (or fewer at the end) from the position, which is
// restored.
std::string Peek(TStream* Stream, int32_t Size) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, Size);
  return std::string(b.begin(), b.end());
}

// The buffer's first bytes as a zero-terminated text of at most MaxLen bytes.
std::string Tag(const std::string& Buf, size_t MaxLen) {
  const size_t n = std::min(Buf.size(), MaxLen);
  const size_t z = Buf.find('\0');
  return Buf.substr(0, std::min(n, z));
}

}  // namespace pictorio_registry_cpp

void IERegisterBuiltInFileFormats() {
  using namespace pictorio_registry_cpp;
  IEFreeFileFormats();
  gFormats = new std::vector<std::unique_ptr<TIEFileFormatRec>>();
  for (const TBuiltIn& b : kBuiltIns) {
    TIEFileFormatRec r;
    r.FormatId = b.Id;
    r.Description = b.Description;
    r.Extensions = b.Extensions;
    r.BuiltIn = true;
    r.PreviewPages = b.Pages;
    if (b.Read) r.ReadProc = PlaceholderRead;
    if (b.Write) r.WriteProc = PlaceholderWrite;
    r.TestProc = PlaceholderTest;
    IERegisterFileFormat(r);
  }
}

void IEFreeFileFormats() {
  delete pictorio_registry_cpp::gFormats;
  pictorio_registry_cpp::gFormats = nullptr;
}

int32_t IEFileFormatCount() {
  return pictorio_registry_cpp::gFormats ? int32_t(pictorio_registry_cpp::gFormats->size()) : 0;
}

void IERegisterFileFormat(const TIEFileFormatRec& Rec) {
  using namespace pictorio_registry_cpp;
  if (!gFormats) gFormats = new std::vector<std::unique_ptr<TIEFileFormatRec>>();
  auto copy = std::make_unique<TIEFileFormatRec>(Rec);
  // Both texts are short strings of at most 80 characters.
  if (copy->Description.size() > 80) copy->Description.resize(80);
  if (copy->Extensions.size() > 80) copy->Extensions.resize(80);
  gFormats->push_back(std::move(copy));
}

void IEUnregisterFileFormat(TIEFileFormatKind FormatId) {
  using namespace pictorio_registry_cpp;
  if (!gFormats) return;
  for (auto it = gFormats->begin(); it != gFormats->end(); ++it)
    if ((*it)->FormatId == FormatId) {
      gFormats->erase(it);
      return;
    }
}

TIEFileFormatRec* IEFindFileFormatById(TIEFileFormatKind FormatId) {
  using namespace pictorio_registry_cpp;
  if (!gFormats) return nullptr;
  for (auto& r : *gFormats)
    if (r->FormatId == FormatId) return r.get();
  return nullptr;
}

int32_t IEGetFileFormatExtensionCount(TIEFileFormatKind FormatId) {
  TIEFileFormatRec* r = IEFindFileFormatById(FormatId);
  return r ? pictorio_registry_cpp::ExtensionCount(r->Extensions) : 0;
}

void IEGetFileFormatExtension(TIEFileFormatKind FormatId, int32_t Index, std::string& Ext) {
  TIEFileFormatRec* r = IEFindFileFormatById(FormatId);
  Ext = r && Index >= 0 ? pictorio_registry_cpp::ExtensionItem(r->Extensions, Index) : std::string();
}

TIEFileFormatRec* IEFindFileFormatByExtension(const std::string& Ext) {
  using namespace pictorio_registry_cpp;
  if (!gFormats) return nullptr;
  std::string e = LowerCase(Ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  for (auto& r : *gFormats) {
    const int32_t n = ExtensionCount(r->Extensions);
    for (int32_t i = 0; i < n; i++)
      if (LowerCase(ExtensionItem(r->Extensions, i)) == e) return r.get();
  }
  return nullptr;
}

TIEFileFormatKind IEFileFormatOfExtension(const std::string& Ext) {
  TIEFileFormatRec* r = IEFindFileFormatByExtension(Ext);
  return r ? r->FormatId : iefUnknown;
}

TIEFileFormatKind IEBuiltInFormatToSave(const std::string& Ext) {
  using namespace pictorio_registry_cpp;
  std::string e = LowerCase(Ext);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (e.empty()) return iefUnknown;
  for (const TBuiltIn& b : kBuiltIns) {
    if (!b.Write) continue;
    for (const char* list : {b.Extensions, b.SaveOnly})
      for (int32_t i = 0, n = ExtensionCount(list); i < n; i++)
        if (LowerCase(ExtensionItem(list, i)) == e) return b.Id;
  }
  return iefUnknown;
}

void IEFreeIOPlugins() {}

// ---------------------------------------------------------------------------
// Detection

bool IEIsAVIStream(TStream* Stream) {
  const std::string b = pictorio_registry_cpp::Peek(Stream, 12);
  return b.size() == 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "AVI ") == 0;
}

TIEFileFormatKind IEDetectStreamFormat(TStream* Stream) {
  using namespace pictorio_registry_cpp;
  try {
    const int64_t size = Stream->Size();
    const int64_t p = Stream->Position();
    if (size > 12 && Tag(Peek(Stream, 12), 5) == "JFIF") return iefJPEG;
    if (size > 13) {
      const std::string b = Peek(Stream, 13);
      if (b.size() >= 3 && b.compare(0, 3, "GIF") == 0) return iefGIF;
    }
    if (size > 12 && Tag(Peek(Stream, 12), 5) == "PCX2") return iefPCX;
    if (size > 4 && Tag(Peek(Stream, 4), 4) == "PCX") return iefPCX;
    if (size > 14) {
      const std::string b = Peek(Stream, 14);
      if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return iefBMP;
    }
    if (size > 128) {
      const std::string b = Peek(Stream, 128);
      if (b.size() >= 2 && uint8_t(b[0]) == 0x0A && uint8_t(b[1]) <= 5) return iefPCX;
    }
    if (size > 12 && Tag(Peek(Stream, 12), 5) == "TIFF") return iefTIFF;
    if (IEIsTIFFStream(Stream) && !IEIsCameraRawTIFFStream(Stream)) return iefTIFF;
    if (size > 8 && IEIsPNGStream(Stream)) return iefPNG;
    if (IEIsICOStream(Stream)) return iefICO;
    if (IEIsCURStream(Stream)) return iefCUR;
    if (IEIsTGAStream(Stream)) return iefTGA;
    if (IEIsPNMStream(Stream)) return iefPXM;
    if (IEFindJPEGStart(Stream) >= 0) return iefJPEG;
    if (IEIsJP2Stream(Stream)) return iefJ2000;
    if (IEIsJ2KStream(Stream)) return iefJ2000Stream;
    if (IEIsAVIStream(Stream)) return iefAVI;
    if (IEIsDCXStream(Stream)) return iefDCX;
    if (IEIsWMFStream(Stream)) return iefWMF;
    if (IEIsEMFStream(Stream)) return iefEMF;
    if (IEIsPSDStream(Stream)) return iefPSD;
    if (gFormats)
      for (auto& r : *gFormats)
        if (r->TestProc) {
          Stream->SetPosition(p);
          if (r->TestProc(Stream, r->FormatId)) return r->FormatId;
        }
    Stream->SetPosition(p);
    // Last of all, camera RAW files by their camera identification (those
    // built on TIFF fail the TIFF test above and arrive here too).
    if (IEIsCameraRawStream(Stream)) return iefRAW;
    return iefUnknown;
  } catch (const std::exception&) {
    return iefUnknown;
  }
}

TIEFileFormatKind IEDetectFileFormat(const std::string& FileName, bool CheckExtension) {
  if (FileName.empty()) return iefUnknown;
  TIEFileFormatKind sniffed = iefUnknown;
  try {
    TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    // The formats' checks peek at a few bytes each, at the start and at a
    // TIFF's first directory: through blocks, not a seek and a read each.
    TReadAheadStream ahead(&fs);
    sniffed = IEDetectStreamFormat(&ahead);
  } catch (const std::exception&) {
    sniffed = iefUnknown;
  }
  TIEFileFormatRec* entry = IEFindFileFormatByExtension(ExtractFileExt(FileName));
  if (entry && entry->FormatId == iefRAW && sniffed == iefTIFF) sniffed = iefRAW;
  if (entry && !entry->BuiltIn) return entry->FormatId;
  if (CheckExtension && sniffed != iefUnknown) {
    if (!entry) return iefUnknown;
    if (sniffed == iefICO || sniffed == iefCUR) return entry->FormatId;
    return sniffed == entry->FormatId ? sniffed : iefUnknown;
  }
  return sniffed;
}
