// IPTC, EXIF and XMP blocks through JPEG loads and saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "imagelib/io/pictorio.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace jpeg_metadata_test_cpp {

using Bytes = std::vector<uint8_t>;
using Segments = std::vector<std::pair<int, Bytes>>;

// A path that cannot be opened gives an empty vector, which SegmentsOf turns into an empty list,
// so a missing file shows up as a failed count or lookup in the test.
Bytes ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The segments of a JPEG file before its scan: marker type and payload.
Segments SegmentsOf(const Bytes& J) {
  Segments out;
  // Steps over the two bytes of the start marker without checking them.
  size_t p = 2;
  // Stops at the scan header (0xDA), because the coded data after it has no lengths to walk by.
  while (p + 4 <= J.size() && J[p] == 0xFF && J[p + 1] != 0xDA) {
    // The length is big-endian and counts its own two bytes but not the marker: FF ED 00 06 gives
    // 6, so the payload is the 4 bytes from p + 4 and the next marker is at p + 8.
    const size_t len = size_t((J[p + 2] << 8) | J[p + 3]);
    // A length below 2 would put the payload's end before its start. On a bad or overrunning
    // length the segments found so far are still returned.
    if (len < 2 || p + 2 + len > J.size()) break;
    out.push_back({J[p + 1], Bytes(J.begin() + long(p + 4), J.begin() + long(p + 2 + len))});
    p += 2 + len;
  }
  return out;
}

int CountOf(const Segments& S, int Type) {
  int n = 0;
  for (const auto& s : S) n += s.first == Type;
  return n;
}

// The result points into S, so S must be a named list that outlives it. Lead is compared up to its
// first NUL, and the empty default matches any payload.
const Bytes* First(const Segments& S, int Type, const char* Lead = "") {
  const size_t n = std::strlen(Lead);
  for (const auto& s : S)
    if (s.first == Type && s.second.size() >= n && std::equal(Lead, Lead + n, s.second.begin())) return &s.second;
  return nullptr;
}

// Each instance uses the same path and deletes it with its contents when destroyed, so two must
// not be alive at once.
struct Folder {
  std::string Dir = ImagelibTestTempDir() + "jpegmeta/";
  Folder() { std::filesystem::create_directories(Dir); }
  ~Folder() { std::filesystem::remove_all(Dir); }
  std::string operator()(const std::string& Name) const { return Dir + Name; }
  long Files() const { return long(std::distance(std::filesystem::directory_iterator(Dir), {})); }
};

// Image is declared before IO so that it is destroyed after it, and stays valid as long as IO is
// attached to it.
struct Component {
  TIEBitmap Image;
  TPictorIO IO{nullptr};
  int Finished = 0;
  Component() {
    IO.SetAttachedIEBitmap(&Image);
    // The callback captures this, so a Component must stay where it was built and not be copied or
    // moved.
    IO.OnFinishWork = [this](TObject*) { Finished++; };
    Image.Allocate(24, 16, ie24RGB);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 24; x++) Image.SetPixel24(x, y, {uint8_t(x * 9), uint8_t(y * 13), 120});
  }
};

// Args reaches the shell unquoted, so it must already be valid shell text; only File is quoted. A
// failing command is recorded as a test failure, but the output is still returned and the caller
// goes on.
std::string Exif(const std::string& Args, const std::string& File) {
  const vtest::CommandResult r = vtest::RunCommand("exiftool " + Args + " " + vtest::ShellQuote(File));
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  return std::string(r.Stdout.begin(), r.Stdout.end());
}

// A file tagged by exiftool, loaded and saved twice, keeps one APP13 byte
// for byte and one EXIF APP1, rebuilt from the fields: exiftool reads every
// tag of the tagged file with the same value, and saving the same picture
// again gives the same block.
TEST(JpegIPTC, SurvivesTwoLoadAndSaveRounds) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  Folder dir;
  Component c;
  c.IO.SaveToFileJpeg(dir("tagged.jpg"));
  ASSERT_FALSE(c.IO.Aborting);
  Exif("-q -overwrite_original -IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:ObjectName=Title "
       "-EXIF:Artist=Someone -EXIF:Make=Cam",
       dir("tagged.jpg"));
  const Segments tagged = SegmentsOf(ReadBytes(dir("tagged.jpg")));
  ASSERT_EQ(CountOf(tagged, 0xED), 1);
  // XMP also travels in APP1, so the marker type alone would not prove that this is the EXIF
  // block.
  ASSERT_TRUE(First(tagged, 0xE1, "Exif"));

  std::string from = dir("tagged.jpg");
  // The saves form a chain: round1 is made from tagged.jpg and round2 from round1, so after the
  // loop from names round2.jpg.
  for (const char* to : {"round1.jpg", "round2.jpg"}) {
    // A new component each round means that whatever is saved must have come from the file just
    // loaded.
    Component r;
    r.IO.LoadFromFile(from);
    ASSERT_FALSE(r.IO.Aborting);
    const TIEIPTCInfoList& iptc = *r.IO.Params()->IPTCList;
    // Items are flattened to record:dataset=value, so the keyword alpha becomes "2:25=alpha".
    std::vector<std::string> items;
    for (int i = 0; i < iptc.Count(); i++)
      items.push_back(std::to_string(iptc.GetRecordNumber(i)) + ":" + std::to_string(iptc.GetDataSet(i)) + "=" +
                      std::string(reinterpret_cast<const char*>(iptc.GetItemData(i)), size_t(iptc.GetItemLength(i))));
    EXPECT_NE(std::find(items.begin(), items.end(), "2:25=alpha"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "2:25=beta"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "2:5=Title"), items.end());
    // Loading alone must not count as an edit of the list.
    EXPECT_FALSE(iptc.Changed);
    r.IO.SaveToFileJpeg(dir(to));
    ASSERT_FALSE(r.IO.Aborting);
    from = dir(to);
    r.IO.SaveToFileJpeg(dir("again.jpg"));
    const Segments saved = SegmentsOf(ReadBytes(from)), again = SegmentsOf(ReadBytes(dir("again.jpg")));
    ASSERT_TRUE(First(saved, 0xE1, "Exif"));
    ASSERT_TRUE(First(again, 0xE1, "Exif"));
    EXPECT_EQ(*First(again, 0xE1, "Exif"), *First(saved, 0xE1, "Exif"));
  }
  const Segments twice = SegmentsOf(ReadBytes(from));
  EXPECT_EQ(CountOf(twice, 0xED), 1);
  EXPECT_EQ(*First(twice, 0xED), *First(tagged, 0xED));
  EXPECT_EQ(CountOf(twice, 0xE1), 1);
  const std::string tags = "-n -s -s -G1 -IPTC:all -EXIF:all";
  std::istringstream before(Exif(tags, dir("tagged.jpg")));
  const std::string after = Exif(tags, from);
  // Looks up each earlier line anywhere in the later output, so order and added tags do not
  // matter. The newline stops a value from matching the beginning of a longer one.
  for (std::string line; std::getline(before, line);) EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
}

// An edited list replaces the APP13 segment, and exiftool reads the block.
TEST(JpegIPTC, EditedListsAreWrittenAsOneAPP13) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  Folder dir;
  Component c;
  c.IO.SaveToFileJpeg(dir("a.jpg"));
  Exif("-q -overwrite_original -IPTC:Keywords=alpha", dir("a.jpg"));
  Component r;
  r.IO.LoadFromFile(dir("a.jpg"));
  r.IO.Params()->IPTCList->AddItem(2, 25, "gamma", 5);
  // The plain two-byte length reaches only 32767, so 40000 bytes force the longer form.
  const std::string caption(40000, 'c');  // the extended length form
  r.IO.Params()->IPTCList->AddItem(2, 120, caption.data(), int32_t(caption.size()));
  r.IO.SaveToFileJpeg(dir("b.jpg"));
  ASSERT_FALSE(r.IO.Aborting);
  EXPECT_EQ(CountOf(SegmentsOf(ReadBytes(dir("b.jpg"))), 0xED), 1);
  EXPECT_EQ(Exif("-s -s -s -sep , -IPTC:Keywords", dir("b.jpg")), "alpha,gamma\n");
  EXPECT_EQ(Exif("-s -s -s -IPTC:Caption-Abstract", dir("b.jpg")), caption + "\n");
}

// Items that came from elsewhere (a TIFF file, say) with no markers: the
// first save adds an APP13 marker, the second replaces it.
TEST(JpegIPTC, FirstSaveAddsTheMarkerAndTheNextReplacesIt) {
  Component c;
  c.IO.Params()->IPTCList->AddItem(2, 5, "Name", 4);
  // Clears the edit flag, so the first save has to add the marker because none exists, not because
  // the list was edited.
  c.IO.Params()->IPTCList->Changed = false;
  for (int round = 0; round < 2; round++) {
    TMemoryStream m;
    c.IO.SaveToStreamJpeg(&m);
    ASSERT_FALSE(c.IO.Aborting);
    // A count of 1 in the second round as well shows that the marker was replaced, not appended.
    EXPECT_EQ(c.IO.Params()->JPEGMarkers->Count(), 1) << round;
    const Bytes file(static_cast<uint8_t*>(m.Memory()), static_cast<uint8_t*>(m.Memory()) + m.Size());
    EXPECT_EQ(CountOf(SegmentsOf(file), 0xED), 1) << round;
    Component back;
    // Writing left the position at the end of the data, so rewind before reading.
    m.SetPosition(0);
    back.IO.LoadFromStreamJpeg(&m);
    ASSERT_EQ(back.IO.Params()->IPTCList->Count(), 1);
    EXPECT_EQ(back.IO.Params()->IPTCList->GetDataSet(0), 5);
    // Marks the list as edited for the second round's save.
    c.IO.Params()->IPTCList->Changed = true;
  }
  // An emptied list removes the marker.
  c.IO.Params()->IPTCList->Clear();
  TMemoryStream m;
  c.IO.SaveToStreamJpeg(&m);
  EXPECT_EQ(c.IO.Params()->JPEGMarkers->Count(), 0);
}

// A block a JPEG marker cannot hold fails the save: the exception, Aborting,
// one finish event, the old file and the marker list as they were.
TEST(JpegIPTC, BlocksTooLongForAMarkerFailTheSave) {
  Folder dir;
  // A marker's length field ends at 65535 and counts its own two bytes, leaving 65533 for the
  // payload. With 65498 bytes the IPTC block comes to 65533, and the fill byte makes it 65534, one
  // too many. The XMP block gets no fill byte and may use all 65533.
  struct Case {
    const char* Name;
    size_t IPTCData, XMPText;
    bool Fits;
  } cases[] = {
      {"IPTC at the limit", 65497, 0, true},  // 26 + 9 + 65497 = 65532 bytes
      {"IPTC one over", 65498, 0, false},     // 65533 and a fill byte
      {"XMP at the limit", 0, 65504, true},   // 29 + 65504 = 65533 bytes
      {"XMP one over", 0, 65505, false},
  };
  for (const Case& k : cases) {
    const std::string file = dir("keep.jpg");
    // The temporary stream closes at the end of the statement, so "old" is on disk before the save
    // starts.
    std::ofstream(file) << "old";
    Component c;
    // This unrelated marker makes the count 2 when the new block is added and 1 when a failed save
    // leaves the list alone.
    c.IO.Params()->JPEGMarkers->AddMarker(0xFE, "note", 4);
    if (k.IPTCData) {
      const std::string data(k.IPTCData, 'i');
      c.IO.Params()->IPTCList->AddItem(2, 120, data.data(), int32_t(data.size()));
    }
    c.IO.Params()->XMPPacket = std::string(k.XMPText, 'x');
    if (k.Fits) {
      c.IO.SaveToFileJpeg(file);
      EXPECT_FALSE(c.IO.Aborting) << k.Name;
      EXPECT_EQ(c.IO.Params()->JPEGMarkers->Count(), 2) << k.Name;
      Component back;
      back.IO.LoadFromFile(file);
      EXPECT_FALSE(back.IO.Aborting) << k.Name;
      EXPECT_EQ(back.IO.Params()->XMPPacket.size(), k.XMPText) << k.Name;
      EXPECT_EQ(back.IO.Params()->IPTCList->Count(), k.IPTCData ? 1 : 0) << k.Name;
    } else {
      EXPECT_THROW(c.IO.SaveToFileJpeg(file), EInvalidOperation) << k.Name;
      EXPECT_TRUE(c.IO.Aborting) << k.Name;
      EXPECT_EQ(c.IO.Params()->JPEGMarkers->Count(), 1) << k.Name;
      std::ifstream f(file);
      std::stringstream s;
      s << f.rdbuf();
      EXPECT_EQ(s.str(), "old") << k.Name;
      TMemoryStream m;
      EXPECT_THROW(c.IO.SaveToStreamJpeg(&m), EInvalidOperation) << k.Name;
      EXPECT_EQ(m.Size(), 0) << k.Name;
    }
    // The failing cases save twice, to the file and to the stream, with one finish event each. The
    // load goes through back, which has its own counter.
    EXPECT_EQ(c.Finished, k.Fits ? 1 : 2) << k.Name;
    // Only keep.jpg may remain, so neither outcome leaves a temporary file beside it.
    EXPECT_EQ(dir.Files(), 1) << k.Name;
    std::filesystem::remove(file);
  }
}

}  // namespace jpeg_metadata_test_cpp
