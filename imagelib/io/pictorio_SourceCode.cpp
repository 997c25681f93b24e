// The export of an image as source text or as a character picture.
#include <algorithm>
#include <string>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"

namespace pictorio_sourcecode_cpp {

std::string Hex2(uint8_t B) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[B >> 4], kDigits[B & 15]};
}

// The bytes of Data as lines of at most about 70 characters, each byte
// Prefix + two hex digits + ",", the last one closed by Last. Lines start
// with Indent. An empty stream gives no line.
void WriteByteLines(TMemoryStream& Data, TStream& Text, const std::string& Prefix, const std::string& Indent,
                    const std::string& Last) {
  const int64_t size = Data.Size();
  const uint8_t* p = static_cast<const uint8_t*>(Data.Memory());
  if (size == 0) return;
  std::string line;
  for (int64_t i = 0; i + 1 < size; i++) {
    line += Prefix + Hex2(p[i]) + ",";
    if (line.size() > 70) {
      IEStreamWriteLn(&Text, Indent + line);
      line.clear();
    }
  }
  IEStreamWriteLn(&Text, Indent + line + Prefix + Hex2(p[size - 1]) + Last);
}

}  // namespace pictorio_sourcecode_cpp

void TPictorIO::SaveAsSourceCode(const std::string& FileName, TIEFileFormatKind FileType, TIESourceCodeKind Kind) {
  using namespace pictorio_sourcecode_cpp;
  // Asynchronous components run the whole export on a worker, where the
  // save into the memory stream below runs in turn.
  if (HandOver(ierkFileEx, [this, FileName, FileType, Kind] { SaveAsSourceCode(FileName, FileType, Kind); })) return;
  TMemoryStream data;
  if (Kind <= 2) {
    SaveToStream(&data, FileType);
    data.SetPosition(0);
  }
  std::string name = FileName;
  if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
  const std::string sizeName = name + "_Size";
  const std::string size = std::to_string(data.Size());
  TMemoryStream text;
  bool exported = true;
  switch (Kind) {
    case 0:
      IEStreamWriteLn(&text, "const");
      IEStreamWriteLn(&text, "  " + sizeName + " = " + size + ";");
      IEStreamWriteLn(&text, "  " + name + " : array [0.." + sizeName + "-1] of byte = (");
      WriteByteLines(data, text, "$", "    ", ");");
      break;
    case 1:
      IEStreamWriteLn(&text, "\\\\ Size=" + size);
      WriteByteLines(data, text, "0x", "", "");
      break;
    case 2: IEBase64EncodeStream(&data, &text, 76); break;
    case 3: {
      static const char kRamp[] = "W@#*+:., ";
      exported = PrepareBitmap(1u << ie24RGB);
      for (int32_t y = 0; exported && y < fWorkBitmap->Height(); y++) {
        const TIEColorTripleRec* row = static_cast<const TIEColorTripleRec*>(fWorkBitmap->Scanline(y));
        std::string line(size_t(fWorkBitmap->Width()), ' ');
        for (int32_t x = 0; x < fWorkBitmap->Width(); x++) {
          const int32_t g = (row[x].rgbtRed * IERedToGrayCoef + row[x].rgbtGreen * IEGreenToGrayCoef +
                             row[x].rgbtBlue * IEBlueToGrayCoef) / 100;
          // Pure white (9) takes the ramp's last character as well.
          line[size_t(x)] = kRamp[std::min(Trunc(g / 255.0 * 9), 8)];
        }
        IEStreamWriteLn(&text, line);
      }
      break;
    }
    default: break;
  }
  try {
    WriteFileAtomically(FileName, [&](TStream& S) {
      if (text.Size() > 0) S.WriteBuffer(text.Memory(), text.Size());
    });
  } catch (const EStreamError& e) {
    throw EInOutError(e.Message);
  }
  if (exported) fParams->FileName = FileName;
}
