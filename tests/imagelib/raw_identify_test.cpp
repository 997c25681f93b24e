// Camera identification and the camera table: one synthetic file per
// container branch and per telling table row, checked for make, model,
// geometry, pattern, loader and levels; and the files that must be refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/ieraw_State.h"
#include "tests/imagelib/raw_files.h"

using namespace rawfix;

namespace raw_identify_test {

// Each test here builds file bytes, hands them to Identify and compares the fields that
// identify_camera left in the decoder state with expected values. The files come from the shared
// writers, from TiffRaw for TIFF-based cameras, or from zero-filled buffers whose length alone
// picks the camera. No loader is run: loaders are only compared as function pointers, so most of
// the files need little or no sensor data. Ok and S travel together because S is set for refused
// files too, which lets the directory-walk test read its counters whatever the verdict.
struct Identified {
  bool Ok = false;
  std::unique_ptr<TIERawDecoderState> S;
};

// The state is attached to a plain pointer, so the stream has to outlive this call: it stays in a
// static until the next call deletes it. A result may therefore use its stream only until Identify
// runs again, while the plain fields of its state stay readable. An empty file skips the write and
// leaves an empty stream.
Identified Identify(const Bytes& b) {
  static TMemoryStream* keep = nullptr;
  delete keep;
  keep = new TMemoryStream;
  if (!b.empty()) keep->Write(b.data(), int64_t(b.size()));
  keep->SetPosition(0);
  Identified r;
  r.S = std::make_unique<TIERawDecoderState>();
  r.S->attach(keep);
  r.Ok = identify_camera(*r.S) == 0;
  return r;
}

// A TIFF-based raw file: make, model, optional software, and a raw
// subdirectory (tag 330) with size, compression, photometric and offset.
Bytes TiffRaw(const std::string& Make, const std::string& Model, int W, int H, int Compression,
              const std::string& Software = "", bool SubIfd = true, int Photometric = 32803) {
  // The layout is a header of 8 bytes, the main directory with its texts, the raw subdirectory,
  // then 512 zero bytes. With short names and no software, the main directory ends at 8 + 42 + 2 *
  // 64 = 178, so the subdirectory starts at 178 and its data at 178 + 66 = 244.
  Bytes out;
  TiffDir main, sub;
  main.Text(271, Make);
  main.Text(272, Model);
  if (!Software.empty()) main.Text(305, Software);
  // Tags have to be added in ascending order, as the builder does not sort them. The value 0 holds
  // the place until the subdirectory's offset is known.
  if (SubIfd) main.Long(330, 0);
  sub.Long(256, uint32_t(W));
  sub.Long(257, uint32_t(H));
  sub.Short(259, uint16_t(Compression));
  sub.Short(262, uint16_t(Photometric));
  sub.Long(273, 0);
  WriteTiff(out, false, {main});
  const size_t subAt = out.size();
  const size_t dataAt = subAt + 2 + 5 * 12 + 4;
  // Tag 273, the data offset, must stay the last entry added to sub, because back() is what finds
  // it here.
  sub.Entries.back().Value = uint32_t(dataAt);
  Bytes tail;
  // A lone subdirectory, written by hand (no header).
  PutLE16(tail, 5);
  for (auto& e : sub.Entries) {
    PutLE16(tail, e.Tag);
    PutLE16(tail, e.Type);
    PutLE32(tail, e.Count);
    // A SHORT fills only the first two bytes of the four-byte value field in a little-endian file,
    // so two zero bytes complete the entry.
    if (e.Type == 3) {
      PutLE16(tail, e.Value);
      PutLE16(tail, 0);
    } else {
      PutLE32(tail, e.Value);
    }
  }
  PutLE32(tail, 0);
  out.insert(out.end(), tail.begin(), tail.end());
  out.resize(out.size() + 512, 0);
  // Without SubIfd the subdirectory's bytes are still in the file, but no entry leads to them.
  // With it, the value field lies 8 bytes into the entry: at 34 + 8 = 42 without software, at 54
  // with it.
  if (SubIfd) {
    // Patch tag 330's value: entries 271, 272, [305], 330.
    const size_t entry = 8 + 2 + (Software.empty() ? 2 : 3) * 12;
    SetLE32(out, entry + 8, uint32_t(subAt));
  }
  return out;
}

Bytes SizedFile(size_t n, uint8_t fill = 0) { return Bytes(n, fill); }

}  // namespace raw_identify_test

using namespace raw_identify_test;

TEST(RawIdentify, ContainersAndTableRows) {
  struct Case {
    const char* What;
    Bytes File;
    const char* Make;
    const char* Model;
    int H, W;
    uint32_t Pattern;
    TIERawLoader Loader;
    int Colors, Black, Maximum;
  };
  std::vector<Case> cases;
  // The two Leaf files differ only in orientation, and the expected colour pattern changes with
  // it.
  cases.push_back({"Leaf", LeafFile(6, 8), "Leaf", "", 6, 8, 0x94949494, unpacked_be16_load_raw, 3, 0, 65535});
  cases.push_back({"Leaf portrait", LeafFile(8, 6), "Leaf", "", 8, 6, 0x16161616, unpacked_be16_load_raw, 3, 0, 65535});
  cases.push_back({"Phase One, unknown height", PhaseOneFile(10, 12), "Phase One", "", 10, 12, 0x49494949,
                   phaseone_load_raw, 3, 0, 65535});
  cases.push_back({"Nucore BR", NucoreFile(6, 10), "Nucore", "RAW", 6, 10, 0x61616161, nucore_load_raw, 3, 0, 16384});
  // The expected size is the visible one: the 20D loses 12 of its 2360 rows and 74 of its 3596
  // columns, giving 2348 by 3522.
  cases.push_back({"Canon EOS 20D (TIFF)", TiffRaw("Canon", "Canon EOS 20D", 3596, 2360, 6), "Canon", "EOS 20D",
                   2348, 3522, 0x94949494, ljpeg_load_raw, 3, 0, 16384});
  cases.push_back({"NIKON D100 packed", TiffRaw("NIKON CORPORATION", "NIKON D100 ", 3037, 2024, 34713), "NIKON",
                   "D100", 2024, 3040, 0x61616161, nikon_packed_load_raw, 3, 0, 15632});
  cases.push_back({"NIKON D2H compressed", TiffRaw("NIKON CORPORATION", "NIKON D2H", 2496, 1632, 34713), "NIKON",
                   "D2H", 1632, 2482, 0x49494949, nikon_compressed_load_raw, 3, 0, 16384});
  cases.push_back({"PENTAX *ist D", TiffRaw("PENTAX Corporation", "PENTAX *ist D", 3040, 2024, 1), "PENTAX",
                   "*ist D", 2024, 3040, 0x94949494, unpacked_be_lo12_load_raw, 3, 0, 16384});
  cases.push_back({"Kodak DCR", TiffRaw("Kodak", "DCS Pro 14n", 4500, 3000, 65000), "Kodak", "DCS Pro 14n", 3000,
                   4500, 0x61616161, kodak_dcr_load_raw, 3, 0, 16384});
  // Make, model and compression are the same as in the case before; photometric 6 is what selects
  // the YCbCr loader, with pattern 0. The odd 4499 by 2999 is expected as 4500 by 3000.
  cases.push_back({"Kodak YCbCr", TiffRaw("Kodak", "DCS Pro 14n", 4499, 2999, 65000, "", true, 6), "Kodak",
                   "DCS Pro 14n", 3000, 4500, 0, kodak_ycbcr_load_raw, 3, 0, 16384});
  // The model is expected cut to 16 characters, and the make keeps the capitals it has in the
  // file.
  cases.push_back({"Kodak long model", TiffRaw("KODAK", "DCS Pro SLR/n and more", 4500, 3000, 7), "KODAK",
                   "DCS Pro SLR/n an", 3000, 4500, 0x61616161, ljpeg_load_raw, 3, 0, 16384});
  cases.push_back({"CIFF PowerShot A5", CiffFile("Canon", "Canon PowerShot A5"), "Canon", "PowerShot A5", 776, 960,
                   0x1e4e1e4e, ps_a5_load_raw, 4, 0, 16384});
  {
    // The marker at offset 25 is the only content. The 2000 bytes could not hold 2047 rows of 3072
    // values, so the size cannot come from the file's length.
    Bytes b(2000, 0);
    const char* t = "ARECOYK";
    std::copy(t, t + 7, b.begin() + 25);
    cases.push_back({"Contax", b, "CONTAX", "N DIGITAL", 2047, 3072, 0x61616161, packed12_load_raw, 3, 0, 16384});
  }
  {
    // A BMP-like header: width 20 at offset 18, height 14 at 22, and 2834 twice from offset 38,
    // where a BMP keeps its pixels per metre. The resize calls pad up to those offsets, so their
    // order matters.
    Bytes b = {'B', 'M'};
    b.resize(10);
    PutLE32(b, 0);
    PutLE32(b, 0);
    PutLE32(b, 20);
    PutLE32(b, 14);
    b.resize(38);
    PutLE32(b, 2834);
    PutLE32(b, 2834);
    b.resize(5000);
    cases.push_back({"Nucore BMQ", b, "Nucore", "BMQ", 14, 20, 0x61616161, nucore_load_raw, 3, 0, 16384});
  }
  {
    // The header is made of text records of 128 bytes, each ended by a zero and filled with
    // spaces, so a text must be shorter than 128. The expected size is smaller than the stated
    // one: 1316 becomes 1300 and 1032 becomes 1030.
    Bytes b;
    auto line = [&](const std::string& s) {
      Bytes l(128, ' ');
      std::copy(s.begin(), s.end(), l.begin());
      l[s.size()] = 0;
      b.insert(b.end(), l.begin(), l.end());
    };
    line("DSC-Image");
    line("HDR=1024");
    line("X  =1316");
    line("Y  =1032");
    line("TX =8");
    line("TY =4");
    line("EOHD");
    cases.push_back({"Rollei", b, "Rollei", "d530flex", 1030, 1300, 0x16161616, rollei_d530_load_raw, 3, 0, 16384});
  }
  cases.push_back({"62464 bytes", SizedFile(62464), "Kodak", "DC20", 242, 249, 0x8d8d8d8d, kodak_easy_load_raw, 4, 0,
                   16384});
  cases.push_back({"E950 by size", SizedFile(2465792), "NIKON", "E950", 1203, 1616, 0x4b4b4b4b,
                   coolpix_e950_load_raw, 4, 0, 16384});
  cases.push_back({"E990 (dominant bytes)", SizedFile(4771840), "NIKON", "E990", 1540, 2064, 0xb4b4b4b4,
                   nikon_packed_load_raw, 4, 0, 16384});
  {
    // Same length as the E990 case, so only the content can decide. Since 7 and 251 share no
    // factor, the bytes run evenly through all values 0 to 250, about 19000 times each, and no
    // value dominates as zero does in the E990 file.
    Bytes b(4771840);
    for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t((i * 7) % 251);
    cases.push_back({"E995", b, "NIKON", "E995", 1540, 2064, 0xe1e1e1e1, nikon_packed_load_raw, 4, 0, 16384});
  }
  cases.push_back({"E4300", SizedFile(5869568), "NIKON", "E4300", 1710, 2288, 0x16161616, nikon_packed_load_raw, 3, 0,
                   16384});
  {
    // Same length as the E4300 case; a single nonzero byte, third from the end, turns the answer
    // into the DiMAGE Z2.
    Bytes b(5869568, 0);
    b[b.size() - 3] = 1;
    cases.push_back({"DiMAGE Z2", b, "Minolta", "DiMAGE Z2", 1710, 2288, 0x16161616, coolpix_e2100_load_raw, 3, 0,
                     16384});
  }
  cases.push_back({"E2500 (E2100 test fails)", SizedFile(2940928), "NIKON", "E2500", 1204, 1616, 0x4b4b4b4b,
                   nikon_packed_load_raw, 4, 0, 16384});
  cases.push_back({"Optio S", SizedFile(4841984), "Pentax", "Optio S", 1544, 2068, 0x94949494, packed12_load_raw, 3,
                   0, 16384});
  cases.push_back({"QV-5700", SizedFile(6218368), "Casio", "QV-5700", 1924, 2576, 0x94949494, qv5700_load_raw, 3, 0,
                   16384});
  {
    // A Photoshop-style header with height at 14 and width at 18, both big-endian. The file is
    // over 12 MB long, yet the expected size is the 40 by 60 of the header.
    Bytes b(12582980, 0);
    b[0] = '8';
    b[1] = 'B';
    b[2] = 'P';
    b[3] = 'S';
    SetBE32(b, 14, 40);
    SetBE32(b, 18, 60);
    cases.push_back({"Sinar", b, "Sinar", "", 40, 60, 0x61616161, unpacked_be16_load_raw, 3, 0, 65535});
  }
  cases.push_back({"X3F", X3fFile(6, 8), "SIGMA", "SD9", 6, 8, 0, x3f_load_raw, 3, 0, 5600});
  cases.push_back({"MRW", MrwFile(6, 8), "Minolta", "DiMAGE 7", 6, 8, 0x94949494, unpacked_be_lo12_load_raw, 3, 0,
                   15860});
  cases.push_back({"RAF", RafFile("FinePix S5000"), "FUJIFILM", "FinePix S5000", 2499, 2500, 0x49494949,
                   finepix_s5000_load_raw, 3, 0, 63488});
  cases.push_back({"ORF, odd height made even", OrfFile(5, 8), "OLYMPUS", "E-1", 6, 8, 0x61616161,
                   unpacked_le_hi12_load_raw, 3, 0, 16384});
  cases.push_back({"EXIF JPEG", ExifRawFile("Minolta Co., Ltd.", "DiMAGE G400", 6000), "Minolta", "DiMAGE G400",
                   1716, 2304, 0x61616161, unpacked_be_lo10_load_raw, 3, 0, 15856});
  for (Case& c : cases) {
    // A refused file ends the whole test here, as its fields would mean nothing; a wrong field is
    // only recorded, so one run shows all the mismatches of a case.
    Identified id = Identify(c.File);
    ASSERT_TRUE(id.Ok) << c.What;
    TIERawDecoderState& s = *id.S;
    EXPECT_EQ(s.make, c.Make) << c.What;
    EXPECT_EQ(s.model, c.Model) << c.What;
    EXPECT_EQ(s.height, c.H) << c.What;
    EXPECT_EQ(s.width, c.W) << c.What;
    EXPECT_EQ(s.cfa_pattern, c.Pattern) << c.What;
    EXPECT_EQ(s.loader, c.Loader) << c.What;
    EXPECT_EQ(s.colors, c.Colors) << c.What;
    EXPECT_EQ(s.black, c.Black) << c.What;
    EXPECT_EQ(s.maximum, c.Maximum) << c.What;
  }
}

// Where the containers put the data and the camera's white balance.
TEST(RawIdentify, ContainerDataOffsetsAndRatios) {
  const Bytes mrw = MrwFile(6, 8), orf = OrfFile(5, 8), raf = RafFile("FinePix S5000");
  Bytes exif = ExifRawFile("Minolta Co., Ltd.", "DiMAGE G400", 6000);
  // The four big-endian numbers follow each other from offset 2078. Red is expected as the first
  // over the third, 256 / 1280 = 0.2, and blue as the second over the fourth, 768 / 1792.
  for (size_t i = 0; i < 8; i++) exif[2078 + i] = uint8_t(i % 2 ? 0 : 1 + i);  // 1, 3, 5, 7 as 256, 768, 1280, 1792
  struct Case {
    const char* What;
    const Bytes& File;
    int64_t DataPos;
    float Red, Blue;
  } cases[] = {
      {"MRW", mrw, int64_t(mrw.size()) - 6 * 8 * 2, 1.5f, 250.0f / 150},
      {"ORF", orf, int64_t(orf.size()) - 5 * 8 * 2, 0, 0},
      {"RAF", raf, int64_t(raf.size()), 0, 0},
      {"EXIF JPEG", exif, 5056, 256.0f / 1280, 768.0f / 1792},
  };
  for (const Case& c : cases) {
    Identified id = Identify(c.File);
    ASSERT_TRUE(id.Ok) << c.What;
    EXPECT_EQ(id.S->data_pos, c.DataPos) << c.What;
    EXPECT_FLOAT_EQ(id.S->cam_red_ratio, c.Red) << c.What;
    EXPECT_FLOAT_EQ(id.S->cam_blue_ratio, c.Blue) << c.What;
  }
}

TEST(RawIdentify, RefusedFiles) {
  // Several cases sit next to an accepted one: the Adobe file is the 20D file plus a software tag,
  // compression 5 replaces one that the same Kodak model is accepted with, and 62465 is one byte
  // more than the DC20's length.
  struct Case {
    const char* What;
    Bytes File;
  } cases[] = {
      {"Nikon JPEG-in-TIFF", TiffRaw("NIKON CORPORATION", "NIKON D70", 0, 0, 6, "", false)},
      {"Adobe software", TiffRaw("Canon", "Canon EOS 20D", 3596, 2360, 6, "Adobe Photoshop CS")},
      {"Kodak 32867, unknown model", TiffRaw("Kodak", "DCS999", 100, 80, 32867)},
      {"Kodak unknown compression", TiffRaw("Kodak", "DCS Pro 14n", 100, 80, 5)},
      {"unknown size", SizedFile(62465)},
      {"empty", Bytes()},
  };
  for (const Case& c : cases) EXPECT_FALSE(Identify(c.File).Ok) << c.What;
}

// Normalisation: a make holding a known word becomes that word; a model
// beginning with the make loses it.
TEST(RawIdentify, MakeAndModelNormalisation) {
  Identified id = Identify(TiffRaw("Canon Inc.", "Canon EOS 10D", 3152, 2068, 6));
  ASSERT_TRUE(id.Ok);
  EXPECT_EQ(id.S->make, "Canon");
  EXPECT_EQ(id.S->model, "EOS 10D");
  // The directory says 3152, so 64 columns are expected to go, along with the 12 rows skipped at
  // the top.
  EXPECT_EQ(id.S->width, 3088);
  EXPECT_EQ(id.S->top_skip, 12);
}

// A directory that links back to itself, and a raw subdirectory list whose
// count is far larger than the file, end the walk without spinning.
TEST(RawIdentify, DirectoryLoopsAndHugeCountsEnd) {
  Bytes b;
  TiffDir d;
  d.Text(271, "Leaf-ish");
  // The first directory begins at offset 8, right after the header, so a next link of 8 points it
  // at itself.
  WriteTiff(b, false, {d}, 8);
  EXPECT_FALSE(Identify(b).Ok);
  Bytes c = TiffRaw("Canon", "Canon EOS 20D", 3596, 2360, 6);
  // Tag 330 with a count of 2^30 entries.
  SetLE32(c, 8 + 2 + 2 * 12 + 4, 1u << 30);
  // The verdict is left open: this call only has to return, though the list claims 4 GB of
  // offsets.
  Identify(c);
}

// The walk over a file's directories reads each one once, and no more entry
// bytes than twice the file holds, whatever its links and counts: a list of
// a thousand raw subdirectories that overlap one another inside 2400 bytes,
// fifty links to one raw subdirectory and to one EXIF directory, a chain
// that links back to its start, and a subdirectory list of 2^30 entries.
TEST(RawIdentify, EachDirectoryIsReadOnceWithinTheFile) {
  struct Case {
    const char* What;
    Bytes File;
    int Directories;  // at most; 0: any number
  };
  std::vector<Case> cases;
  {
    Bytes b;
    TiffDir d;
    d.Text(271, "Canon");
    d.Text(272, "Canon EOS 20D");
    d.Long(330, 0, 1000);
    WriteTiff(b, false, {d});
    // The list takes 1000 offsets of 4 bytes, so the region starts 4000 bytes after it. A count
    // above one means that the value field of tag 330 holds the offset of the list, not of a
    // directory.
    const size_t list = b.size(), region = list + 4000;
    SetLE32(b, 8 + 2 + 2 * 12 + 8, uint32_t(list));
    for (size_t k = 0; k < 1000; k++) PutLE32(b, uint32_t(region + 2 * k));
    // Any even place in the region reads as a directory of 200 entries.
    for (int k = 0; k < 1200; k++) PutLE16(b, 200);
    cases.push_back({"overlapping subdirectories", b, 0});
  }
  for (const uint16_t tag : {330, 34665}) {
    TiffDir d, target;
    d.Text(271, "NIKON CORPORATION");
    for (int k = 0; k < 50; k++) d.Long(tag, 0);
    for (int k = 0; k < 100; k++) target.Long(500, uint32_t(k));
    Bytes b;
    WriteTiff(b, false, {d});
    const size_t at = AppendDirectory(b, target);
    // Entry 0 is the make, so the links are entries 1 to 50. Each has a count of one and so holds
    // the directory's offset itself. Two directories may be read: the main one and the shared
    // target.
    for (size_t k = 0; k < 50; k++) SetLE32(b, 8 + 2 + (1 + k) * 12 + 8, uint32_t(at));
    cases.push_back({tag == 330 ? "fifty links to a raw subdirectory" : "fifty links to an EXIF directory", b, 2});
  }
  {
    TiffDir a, b;
    a.Text(271, "Leaf-ish");
    b.Long(256, 8);
    Bytes f;
    // The second directory links to offset 8, where the first one starts, so a third read would be
    // a repeat.
    WriteTiff(f, false, {a, b}, 8);
    cases.push_back({"a chain back to its start", f, 2});
  }
  {
    Bytes c = TiffRaw("Canon", "Canon EOS 20D", 3596, 2360, 6);
    SetLE32(c, 8 + 2 + 2 * 12 + 4, 1u << 30);
    cases.push_back({"a list of 2^30 subdirectories", c, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Identified id = Identify(c.File);
    // The counters are checked whether or not the camera was recognised, since the limit holds for
    // refused files as well.
    EXPECT_LE(id.S->entry_bytes_read, 2 * int64_t(c.File.size()));
    if (c.Directories) {
      EXPECT_LE(id.S->directories_read, c.Directories);
    }
  }
}

TEST(RawIdentify, IsCameraRawStreamKeepsThePosition) {
  // One file to accept and one to refuse, because the position has to be restored on both ways
  // out.
  for (const Bytes& b : {LeafFile(6, 8), TiffRaw("NIKON CORPORATION", "NIKON D70", 0, 0, 6, "", false)}) {
    TMemoryStream m;
    m.Write(b.data(), int64_t(b.size()));
    m.SetPosition(0);
    const bool ok = IEIsCameraRawStream(&m);
    EXPECT_EQ(m.Position(), 0);
    // The first byte tells the two apart: TiffRaw writes little-endian files, which start with I,
    // and this one is to be refused.
    EXPECT_EQ(ok, b.size() != 0 && b[0] == 'M');
  }
}
