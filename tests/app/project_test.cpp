// The layered project document.
#include "tests/app/AppTestUtil.h"
#include "tests/support/PeerTool.h"

using namespace apptest;
using namespace vtest;

namespace project_test {

// Stores layered project documents and checks the bytes, the way they read back and the refusal of
// damaged files. MakeDocument builds a picture with layers, ProjectWriter saves it, and
// PythonDescribe decodes the bytes apart from the program's reader. Before ProjectReader runs, the
// document is cleared or replaced by a different one, so what the checks find can be told from
// what was saved. The stored order is layer blobs, background, record table if there are layers,
// size list and trailer.
class Project : public AppTest {
 protected:
  // A background of 30 x 20 and Count layers with distinct pixels.
  void MakeDocument(int Count) {
    F->ImgView->Bitmap()->SetSize(30, 20);
    F->ImgView->Bitmap()->ClearWith(0xFF336699);
    for (int i = 0; i < Count; ++i) {
      auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
      l->Bitmap()->SetSize(4 + i, 3);
      l->Bitmap()->ClearWith(0x80000000u | uint32_t(i * 40));
      l->Bitmap()->SetDrawMode(dmBlend);
      l->Bitmap()->SetMasterAlpha(uint32_t(100 + i));
      l->SetLocation(TFloatRectRec{10.5f + float(i), 20, 110.5f, 220});
      // In a three-layer file scaling is on for layers 0 and 2 and the linear filter for layer 1
      // alone, so swapped flags would show.
      l->SetScaled(i % 2 == 0);
      l->Bitmap()->SetStretchFilter(i == 1 ? sfLinear : sfNearest);
    }
  }
  // Parses the file with Python's struct module, independently of our reader.
  std::string PythonDescribe(const std::string& Path) {
    // The last four bytes hold L, the little-endian length of the size list including those four
    // bytes, so all sizes plus L must equal the file's length. With more than one size, the last
    // is the table: records of 108 bytes with a length-prefixed kind at 0, opacity at 72, four
    // floats from 76 and flags at 92, 93 and 104. Three layers give five sizes.
    const char* script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "L=struct.unpack('<i',d[-4:])[0]\n"
        "sizes=[int(x) for x in d[len(d)-L:len(d)-4].decode().split('\\r\\n') if x]\n"
        "assert sum(sizes)+L==len(d)\n"
        "out=[str(len(sizes))]\n"
        "if len(sizes)>1:\n"
        "  t=d[sum(sizes[:-1]):sum(sizes)]\n"
        "  assert len(t)%108==0\n"
        "  for i in range(len(t)//108):\n"
        "    r=t[i*108:(i+1)*108]\n"
        "    k=r[1:1+r[0]].decode()\n"
        "    a,=struct.unpack('<I',r[72:76]); loc=struct.unpack('<4f',r[76:92])\n"
        "    out.append('%s %d %g %g %g %g %d %d %d'%(k,a,*loc,r[92],r[93],r[104]))\n"
        "print(';'.join(out))\n";
    auto r = RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(Path));
    EXPECT_TRUE(r.Ok()) << r.Stderr;
    std::string s(r.Stdout.begin(), r.Stdout.end());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
};

TEST_F(Project, EveryLayerIsStoredAndReadsBackInOrder) {
  VELMORA_REQUIRE_PROGRAMS("/usr/bin/python3");
  struct Case {
    int Count;
    const char* Layout;
  } cases[] = {{0, "1"},
               {1, "3;bitmap 100 10.5 20 110.5 220 1 0 0"},
               {3, "5;bitmap 100 10.5 20 110.5 220 1 0 0;bitmap 101 11.5 20 110.5 220 0 0 1;"
                   "bitmap 102 12.5 20 110.5 220 1 0 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Count);
    // MakeDocument adds to the layers already present, so those of the previous case must go
    // first.
    F->ClearDocument();
    MakeDocument(c.Count);
    const std::string a = PathOf("a.qvt"), b = PathOf("b.qvt");
    F->ProjectWriter(a);
    EXPECT_EQ(PythonDescribe(a), c.Layout);
    F->ClearDocument();
    // With the background gone too, the width of 30 checked below has to come from the file.
    F->ImgView->Bitmap()->Delete();
    F->ProjectReader(a);
    ASSERT_EQ(F->ImgView->Layers()->Count(), c.Count);
    EXPECT_EQ(F->ImgView->Bitmap()->Width(), 30);
    if (c.Count) {
      EXPECT_EQ(F->SelectedLayer, F->ImgView->Layers()->Items(c.Count - 1));
      auto* l = static_cast<TBitmapLayer*>(F->ImgView->Layers()->Items(c.Count - 1));
      EXPECT_EQ(l->Bitmap()->Width(), 4 + c.Count - 1);
      EXPECT_EQ(l->Bitmap()->DrawMode(), dmBlend);
    }
    F->ProjectWriter(b);
    // Writing the loaded document again must give identical bytes, which also covers stored fields
    // without a check of their own.
    EXPECT_EQ(ReadAll(a), ReadAll(b));
  }
}

TEST_F(Project, DamagedFilesRaiseAndLeaveTheDocument) {
  MakeDocument(2);
  const std::string good = PathOf("g.qvt");
  F->ProjectWriter(good);
  const std::string data = ReadAll(good);
  const uint32_t trailer = uint8_t(data[data.size() - 4]) | uint32_t(uint8_t(data[data.size() - 3])) << 8;
  const size_t listStart = data.size() - trailer;
  const std::string head = data.substr(0, listStart);
  const std::string list = data.substr(listStart, trailer - 4);
  auto assemble = [](const std::string& h, const std::string& l) {
    std::string t(4, '\0');
    uint32_t n = uint32_t(l.size() + 4);
    for (int i = 0; i < 4; ++i) t[size_t(i)] = char(n >> (8 * i));
    return h + l + t;
  };
  const size_t table = head.size() - 216;
  // A third record of another kind (it takes no picture) whose kind is too long.
  std::string kind72 = head + std::string(108, '\0');
  // The kind's text starts at byte 1 and the opacity at byte 72, so 71 characters fit and a length
  // of 72 runs into the opacity.
  kind72[table + 216] = char(72);
  std::string list324 = list;
  list324.replace(list324.rfind("216"), 3, "324");
  std::string alpha = head;
  alpha[table + 72 + 1] = 1;  // 256 and more
  std::string nan = head;
  // The left edge 10.5 is 0x41280000 as a float; with its top two bytes replaced it becomes
  // 0xFFC00000, a NaN.
  nan[table + 79] = char(0xFF), nan[table + 78] = char(0xC0);
  std::string magn = head;
  // The second record no longer names a bitmap, so two layer blobs stand against one bitmap
  // record.
  magn[table + 108] = 4, magn.replace(table + 109, 4, "magn");
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"truncated", data.substr(0, data.size() - 10)},
      {"short", data.substr(0, 3)},
      {"lying trailer", data.substr(0, data.size() - 4) + std::string("\xFF\0\0\0", 4)},
      {"bad size line", assemble(head, std::string(list).replace(0, 1, "x"))},
      {"table not whole records", assemble(head.substr(0, head.size() - 1), [&] {
         // Head and list entry both shrink by one byte, so the sizes still add up and only the
         // 108-byte rule is broken.
         std::string l = list;
         l.replace(l.rfind("216"), 3, "215");
         return l;
       }())},
      {"kind length 72", assemble(kind72, list324)},
      {"alpha above 255", assemble(alpha, list)},
      {"location not a number", assemble(nan, list)},
      {"blob count mismatch", assemble(magn, list)},
  };
  F->ClearDocument();
  // One layer here against two in the saved file, so layers taken over from a refused file would
  // change the count.
  MakeDocument(1);
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    WriteAll(PathOf("bad.qvt"), bytes);
    try {
      F->ProjectReader(PathOf("bad.qvt"));
      ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
      EXPECT_NE(E.Message.find("bad.qvt"), std::string::npos) << E.Message;
    }
    EXPECT_EQ(F->ImgView->Layers()->Count(), 1);
    EXPECT_EQ(F->ImgView->Bitmap()->Width(), 30);
  }
}

TEST_F(Project, AnOldLayoutFileWithoutItsTopmostLayerReads) {
  MakeDocument(3);
  const std::string path = PathOf("o.qvt");
  F->ProjectWriter(path);
  const std::string data = ReadAll(path);
  // Drop the topmost layer's blob and record, as older files were written.
  const uint32_t trailer = uint8_t(data[data.size() - 4]);
  const std::string list = data.substr(data.size() - trailer, trailer - 4);
  std::vector<size_t> sizes;
  for (size_t at = 0; at < list.size();) {
    size_t e = list.find("\r\n", at);
    sizes.push_back(std::stoul(list.substr(at, e - at)));
    at = e + 2;
  }
  ASSERT_EQ(sizes.size(), 5u);
  const size_t b0 = sizes[0], b1 = sizes[1], b2 = sizes[2], bg = sizes[3];
  // Blobs 0 and 1, then the background, then the first 216 bytes of the table, which are the two
  // records of 108 bytes that belong to the kept blobs.
  std::string out = data.substr(0, b0 + b1) + data.substr(b0 + b1 + b2, bg) + data.substr(b0 + b1 + b2 + bg, 216);
  const std::string newList = std::to_string(b0) + "\r\n" + std::to_string(b1) + "\r\n" + std::to_string(bg) +
                              "\r\n216\r\n";
  out += newList;
  const uint32_t t = uint32_t(newList.size() + 4);
  out += std::string{char(t), char(t >> 8), char(t >> 16), char(t >> 24)};
  WriteAll(path, out);
  F->ClearDocument();
  F->ProjectReader(path);
  ASSERT_EQ(F->ImgView->Layers()->Count(), 2);
  // Width 5 is 4 + 1, the mark of the second layer MakeDocument added.
  EXPECT_EQ(static_cast<TBitmapLayer*>(F->ImgView->Layers()->Items(1))->Bitmap()->Width(), 5);
  EXPECT_EQ(F->SelectedLayer, F->ImgView->Layers()->Items(1));
}

TEST_F(Project, CapitalExtensionIsAProjectFromRecentFilesAndCommandLineOnly) {
  MakeDocument(2);
  const std::string path = PathOf("P.QVT");
  F->ProjectWriter(path);
  F->ClearDocument();
  F->ImgView->Bitmap()->Delete();
  AnswerFile(path);
  try {
    F->mnFileOpenClick(F);
    ADD_FAILURE() << "the Open dialog read a .QVT project";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Unknown picture file extension (.QVT)");
  }
  // The refused file must leave the picture empty, so the command line starts from nothing.
  EXPECT_TRUE(F->ImgView->Bitmap()->Empty());
  F->OpenCommandLine(path);
  EXPECT_EQ(F->ImgView->Layers()->Count(), 2);
  // From Recent Files too, and the stored background stays as it was.
  F->ImgView->Bitmap()->Delete();
  F->OpenRecentFile(F->N12->Items(0));
  EXPECT_EQ(F->ImgView->Layers()->Count(), 2);
  EXPECT_EQ(*F->ImgView->Bitmap()->PixelPtr(0, 0), 0xFF336699u);
  EXPECT_EQ(F->ModifiedFlag, 100);
}

}  // namespace project_test
