#pragma once
// What the vector drawing tests share: a white image kept as a VCL bitmap,
// as drawing wants it.
#include <memory>

#include "imagelib/core/vuzevavir.h"

namespace vect_fixture {

inline std::unique_ptr<TIEBitmap> WhiteImage(int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieTBitmap);
  b->Allocate(W, H, ie24RGB);
  b->Fill(clWhite);
  return b;
}

}  // namespace vect_fixture
