#pragma once
// What the vector tests share: a white image kept as a VCL bitmap, as
// drawing wants it, and the objects an undo entry holds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/vect/ievect.h"

namespace vect_fixture {

inline std::unique_ptr<TIEBitmap> WhiteImage(int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieTBitmap);
  b->Allocate(W, H, ie24RGB);
  b->Fill(clWhite);
  return b;
}

// The tags of the objects a stream entry holds, read back into a fresh view.
inline std::vector<int32_t> TagsIn(TMemoryStream* Entry) {
  TPictorVect v(nullptr);
  Entry->SetPosition(0);
  EXPECT_TRUE(v.LoadObjectsFromStream(Entry));
  std::vector<int32_t> tags;
  for (int32_t h : v.DrawingOrder()) tags.push_back(v.GetObj(h)->Tag);
  return tags;
}

}  // namespace vect_fixture
