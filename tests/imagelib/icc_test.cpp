// ICC profiles through the colour-management engine: validity, the applied
// flag, and colour transforms equal to the engine's own.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imagelib/core/ieicc.h"
#include "tests/imagelib/icc_fixture.h"

namespace icc_test_cpp {

using icc_fixture::Bytes;
using icc_fixture::GrayProfile;
using icc_fixture::WideRGBProfile;

// The seed decides the bytes, since the standard fixes the sequence of std::mt19937, so a failing
// case repeats on another run. Each call of rng gives 32 bits, of which the low 8 are kept.
Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// The engine's own transform of the same pixels to sRGB.
Bytes EngineTransform(const Bytes& profile, cmsUInt32Number inType, const Bytes& in, int count) {
  return icc_fixture::ToSRGB(profile, inType, in, count);
}

TEST(ICCProfile, ValidOnlyWhenTheEngineAcceptsTheBytes) {
  const Bytes good = WideRGBProfile();
  Bytes damaged = good;
  // Clearing four bytes in place keeps the length and the rest of the profile as they were, so a
  // refusal of this case comes from the header's signature and not from a short buffer.
  std::memset(damaged.data() + 36, 0, 4);  // the 'acsp' signature
  struct Case {
    const char* name;
    Bytes data;
    bool valid;
  } cases[] = {{"profile", good, true}, {"damaged signature", damaged, false}, {"short", Bytes(100, 7), false},
               {"noise", Random(4000, 3), false}, {"empty", {}, false}};
  for (const Case& c : cases) {
    TIEICC icc;
    // For the empty case the length is 0 and data() may be a null pointer; the load must cope with
    // both.
    icc.LoadFromBuffer(c.data.data(), int32_t(c.data.size()));
    EXPECT_EQ(icc.IsValid(), c.valid) << c.name;
    // Refused bytes are still held: the raw length and the saved stream match the input's size
    // whether or not the profile is valid.
    EXPECT_EQ(icc.RawLength(), int32_t(c.data.size())) << c.name;
    TMemoryStream s;
    icc.SaveToStream(&s, true);
    EXPECT_EQ(s.Size(), int64_t(c.data.size())) << c.name;
  }
  // The built-in sRGB profile is valid without raw bytes, so a raw length of 0 does not by itself
  // mean that there is no profile.
  TIEICC srgb;
  srgb.LoadSRGB();
  EXPECT_TRUE(srgb.IsValid());
  EXPECT_EQ(srgb.RawLength(), 0);
  srgb.Clear();
  EXPECT_FALSE(srgb.IsValid());
}

TEST(ICCProfile, TransformsEqualTheEnginesOwn) {
  const Bytes wide = WideRGBProfile(), gray = GrayProfile();
  TIEICC dest;
  dest.LoadSRGB();
  const int count = 257;
  struct Case {
    const char* name;
    // A reference to wide or gray, which are declared before the table and so outlive it.
    const Bytes& profile;
    int32_t format;
    cmsUInt32Number engineType;
    size_t bytesPerPixel;
  } cases[] = {{"R,G,B", wide, 0, TYPE_RGB_8, 3},         {"B,G,R", wide, 1, TYPE_BGR_8, 3},
               {"16-bit little-endian", wide, 6, TYPE_RGB_16, 6}, {"16-bit big-endian", wide, 7, TYPE_RGB_16_SE, 6},
               {"grey", gray, 5, TYPE_GRAY_8, 1}};
  for (const Case& c : cases) {
    TIEICC icc;
    icc.LoadFromBuffer(c.profile.data(), int32_t(c.profile.size()));
    ASSERT_TRUE(icc.IsValid()) << c.name;
    // The format number doubles as the seed, which gives each case its own repeatable pixels. At 6
    // bytes per pixel the 257 pixels make 1542 bytes.
    const Bytes in = Random(size_t(count) * c.bytesPerPixel, uint32_t(c.format));
    // TransformColors may change the row it is given, so it works on a copy; the untouched input
    // goes to the engine and serves for the comparison afterwards.
    Bytes row = in, out(size_t(count) * 3, 0);
    ASSERT_TRUE(icc.TransformColors(&dest, c.format, 1, 0, 0, row.data(), out.data(), count)) << c.name;
    EXPECT_EQ(out, EngineTransform(c.profile, c.engineType, in, count)) << c.name;
    if (c.format == 1) {
      // The caller's row has red and blue exchanged.
      for (int i = 0; i < count; ++i) {
        // An input pixel of 10,20,30 must be left as 30,20,10 in the caller's row.
        EXPECT_EQ(row[size_t(i) * 3], in[size_t(i) * 3 + 2]);
        EXPECT_EQ(row[size_t(i) * 3 + 2], in[size_t(i) * 3]);
      }
    } else {
      EXPECT_EQ(row, in) << c.name;
    }
  }
}

// The steps share one profile object and build on the transform and flag left by the step before,
// so their order matters.
TEST(ICCProfile, TransformCacheAndAppliedFlag) {
  const Bytes wide = WideRGBProfile();
  TIEICC icc, dest, invalid;
  dest.LoadSRGB();
  icc.LoadFromBuffer(wide.data(), int32_t(wide.size()));
  // The 30 bytes hold 10 pixels of three bytes; the CMYK call passes 7 pixels because at four
  // bytes each they take 28. The 0x5A fill reveals a refused call that writes output.
  Bytes in = Random(30, 1), out(30, 0x5A);

  // No output for layouts other than B,G,R, and nothing cached.
  EXPECT_FALSE(icc.TransformColors(&dest, 0, 0, 0, 0, in.data(), out.data(), 10));
  EXPECT_EQ(out, Bytes(30, 0x5A));
  EXPECT_FALSE(icc.HasTransform());
  // CMYK pixels do not fit an RGB profile; an invalid destination does nothing.
  EXPECT_FALSE(icc.TransformColors(&dest, 2, 1, 0, 0, in.data(), out.data(), 7));
  EXPECT_FALSE(icc.HasTransform());
  EXPECT_FALSE(icc.TransformColors(&invalid, 0, 1, 0, 0, in.data(), out.data(), 10));
  EXPECT_FALSE(icc.TransformColors(&dest, 9, 1, 0, 0, in.data(), out.data(), 10));
  EXPECT_EQ(out, Bytes(30, 0x5A));

  icc.FreeTransform();  // none there: not applied
  EXPECT_FALSE(icc.Applied());
  EXPECT_TRUE(icc.TransformColors(&dest, 0, 1, 0, 0, in.data(), out.data(), 10));
  EXPECT_TRUE(icc.HasTransform());
  EXPECT_TRUE(icc.TransformColors(&dest, 0, 1, 0, 0, in.data(), out.data(), 10));
  EXPECT_FALSE(icc.Applied());  // the same key reuses the transform
  // Changing one argument from 0 to 5 is enough to make a new key, so the cached transform is
  // released and a new one built.
  EXPECT_TRUE(icc.TransformColors(&dest, 0, 1, 5, 0, in.data(), out.data(), 10));
  EXPECT_TRUE(icc.Applied());  // another key replaced (released) it
  EXPECT_TRUE(icc.HasTransform());

  TIEICC copy;
  // At this point the source has both a transform and a raised flag; the copy must take over the
  // profile but neither of these.
  copy.Assign(&icc);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_FALSE(copy.Applied());
  EXPECT_FALSE(copy.HasTransform());
  icc.FreeTransform();
  EXPECT_FALSE(icc.HasTransform());
  EXPECT_TRUE(icc.Applied());
  // Loading a profile, even the same bytes again, lowers the flag that releasing the transform had
  // raised.
  icc.LoadFromBuffer(wide.data(), int32_t(wide.size()));
  EXPECT_FALSE(icc.Applied());
  EXPECT_TRUE(IELoadMSCMS());
}

}  // namespace icc_test_cpp
