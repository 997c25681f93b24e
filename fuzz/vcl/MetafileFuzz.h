#pragma once
// The metafile fuzz targets' one body: the bytes into TMetafile, then the
// loaded picture played into a 64 x 64 bitmap and saved, so that whatever
// loads also plays. Each target keeps to its own kind of file.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/GdiMetaInternal.h"

inline int FuzzMetafile(const uint8_t* data, size_t size, bool enhanced) {
  if (gdi_meta::LooksLikeEmf(data, size) != enhanced) return 0;
  TMemoryStream in;
  if (size) in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TMetafile m;
  try {
    m.LoadFromStream(&in);
  } catch (const Exception&) {
    return 0;
  }
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  target.SetSize(64, 64);
  target.Canvas()->StretchDraw(TRect(0, 0, 64, 64), &m);
  TMemoryStream out;
  m.SaveToStream(&out);
  return 0;
}
