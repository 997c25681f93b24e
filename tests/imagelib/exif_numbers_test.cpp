// EXIF numbers as the tag fetchers read them: RATIONAL is two unsigned
// numbers, SRATIONAL two signed ones, a zero denominator leaves the value
// unknown (0), and resolutions that writers store as SHORT, LONG, SLONG or
// text read as their value, and reach the parameters' resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/tiff_fixture.h"

namespace exif_numbers_test_cpp {

TEST(ExifNumberTypes, EveryNumericTypeAndTextReadsAsItsValue) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    tiff_fixture::TiffBuilder b(le);
    const uint32_t top = 0xFFFFFFFFu;
    std::vector<tiff_fixture::Entry> entries = {
        b.Raw(282, tiffRATIONAL, 1, b.U32s({top, 1})),                       // 4294967295, not -1
        b.Raw(283, tiffRATIONAL, 1, b.U32s({72, 0})),                        // zero denominator
        b.Raw(286, tiffRATIONAL, 2, b.U32s({1, 0x80000000u, 3, 2})),         // 1 / 2^31, then 1.5
        b.Raw(287, tiffSRATIONAL, 2, b.U32s({uint32_t(-5), 2, 7, 0})),       // -2.5, then unknown
        b.Short(300, {72}),                                                  // SHORT inline
        b.Raw(301, tiffLONG, 1, b.U32s({top})),                              // LONG above 2^31
        b.Raw(302, tiffSLONG, 1, b.U32s({uint32_t(-300)})),                  // SLONG
        b.Raw(303, tiffSSHORT, 2, b.U16s({0xFFFE, 9})),                      // SSHORT inline, two values
        b.Raw(304, tiffBYTE, 3, {200, 7, 9, 0}),                             // BYTE, second value
        b.Ascii(305, "300"),                                                 // text that is a number
        b.Ascii(306, " 118.11 "),                                            // blanks around it
        b.Ascii(307, std::string("300\x02", 4)),                             // a control character
        b.Ascii(308, "72 dpi"),                                              // words
        b.Raw(309, tiffUNDEFINED, 4, {'7', '2', 0, 0}),                      // not a number type
        b.Raw(310, tiffSHORT, 3, b.U16s({10, 20, 30})),                      // SHORTs out of line
    };
    b.AddIFD(entries);
    const std::vector<uint8_t>& bytes = b.bytes;
    TIEMemStream stream(bytes.data(), int32_t(bytes.size()));
    TTIFFIFDContext c;
    c.LittleEndian = le;
    c.Stream = &stream;
    int32_t pages = 0;
    ASSERT_TRUE(IETIFFLoadIFD(0, 8, c, pages));
    const struct {
      uint16_t Tag;
      int32_t Index;
      double Want;
    } want[] = {
        {282, 0, 4294967295.0}, {283, 0, 0},    {286, 0, 1.0 / 2147483648.0}, {286, 1, 1.5}, {286, 2, 0},
        {287, 0, -2.5},         {287, 1, 0},    {300, 0, 72},                 {301, 0, 4294967295.0},
        {302, 0, -300},         {303, 0, -2},   {303, 1, 9},                  {304, 1, 7},
        {305, 0, 300},          {306, 0, 118.11}, {307, 0, 0},                {308, 0, 0},
        {309, 0, 0},            {310, 2, 30},   {311, 0, 0},
    };
    for (const auto& w : want)
      EXPECT_DOUBLE_EQ(IETIFFGetRationalN(c, w.Tag, w.Index), w.Want) << "tag " << w.Tag << " value " << w.Index;
  }
}

// An EXIF block whose resolution is an integer type gives the parameters
// that resolution and its DPI.
TEST(ExifNumberTypes, IntegerResolutionsReachTheParameters) {
  for (uint16_t type : {uint16_t(tiffSHORT), uint16_t(tiffLONG), uint16_t(tiffSLONG)}) {
    SCOPED_TRACE(type);
    tiff_fixture::TiffBuilder b(false);
    auto number = [&](uint16_t tag, uint32_t v) {
      return type == tiffSHORT ? b.Short(tag, {v}) : b.Raw(tag, type, 1, b.U32s({v}));
    };
    b.AddIFD({number(282, 150), number(283, 96), b.Short(296, {2})});
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<uint8_t>& tiff = b.bytes;
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    TIOParamsVals params(nullptr);
    ASSERT_TRUE(IELoadEXIFFromBuffer(payload.data(), int32_t(payload.size()), params));
    EXPECT_EQ(params.EXIFXResolution, 150);
    EXPECT_EQ(params.EXIFYResolution, 96);
    EXPECT_EQ(params.DpiX, 150);
    EXPECT_EQ(params.DpiY, 96);
  }
}

}  // namespace exif_numbers_test_cpp
