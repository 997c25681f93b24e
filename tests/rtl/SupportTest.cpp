// The shared test support: commands, images, corpus manifests and isolated decoding.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/rtl/SysUtils.h"
#include "tests/support/Corpus.h"

namespace support_test {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A throwaway suite folder with a manifest written from rows.
struct FakeSuite {
  std::string dir;
  FakeSuite() {
    std::string f = GetTempFileName();
    DeleteFile(f);
    dir = f + "_suite";
    ForceDirectories(dir + "/sub");
  }
  ~FakeSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }
  void File(const std::string& rel, const std::string& content) {
    std::ofstream(dir + "/" + rel, std::ios::binary) << content;
  }
  void Manifest(const std::vector<std::pair<std::string, std::string>>& files, const std::string& peers) {
    std::ofstream m(dir + "/MANIFEST.tsv");
    m << "relpath\tbytes\tsha256\texpect\trepo\n";
    for (auto& [rel, expect] : files) {
      auto bytes = vtest::ReadFileBytes(dir + "/" + rel);
      m << rel << "\t" << bytes.size() << "\t" << vtest::Sha256Hex(bytes) << "\t" << expect << "\tlocal\n";
    }
    std::ofstream p(dir + "/PEERCHECK.tsv");
    p << peers;
  }
};

// Decodes the tiny PNM subset used by the fake suites; anything else is our error.
vtest::RgbaImage DecodePnm(const std::vector<uint8_t>& bytes, const std::string&) {
  try {
    return vtest::ParseNetpbm(bytes);
  } catch (const std::exception& e) {
    throw EInvalidGraphic(e.what());
  }
}

// A test body that needs a suite nobody has.
void RequireMissingSuite() { VELMORA_REQUIRE_CORPUS(suite, "no-such-suite-xyz"); }

// A test body that needs a peer nobody has.
void RequireMissingPeer() { VELMORA_REQUIRE_PROGRAMS("sh", "no-such-peer-xyz"); }

// Sets env CI for the scope, or clears it for nullptr.
struct CiSetting {
  std::string saved;
  bool had;
  explicit CiSetting(const char* value) {
    const char* old = std::getenv("CI");
    had = old != nullptr;
    if (had) saved = old;
    if (value) setenv("CI", value, 1);
    else unsetenv("CI");
  }
  ~CiSetting() {
    if (had) setenv("CI", saved.c_str(), 1);
    else unsetenv("CI");
  }
};

}  // namespace support_test

using namespace support_test;

TEST(Support, Sha256KnownAnswers) {
  EXPECT_EQ(vtest::Sha256Hex(Bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(vtest::Sha256Hex(Bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(vtest::Sha256Hex(Bytes(std::string(1000, 'a'))),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(Support, RunCommandCapturesAndLimits) {
  auto r = vtest::RunCommand("printf 'a\\0b'; echo oops >&2; exit 3");
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_EQ(r.Stdout, (std::vector<uint8_t>{'a', 0, 'b'}));
  EXPECT_EQ(r.Stderr, "oops\n");
  EXPECT_FALSE(r.Ok());
  auto fed = vtest::RunCommand("wc -c", 10000, std::vector<uint8_t>(200000, 'x'));
  EXPECT_TRUE(fed.Ok());
  EXPECT_EQ(std::string(fed.Stdout.begin(), fed.Stdout.end()), "200000\n");
  // A command that does not read its input is not an error of ours.
  auto deaf = vtest::RunCommand("exit 0", 10000, std::vector<uint8_t>(1 << 20, 'x'));
  EXPECT_EQ(deaf.ExitCode, 0);
  EXPECT_EQ(vtest::RunCommand("yes | head -c 3").Stdout, (std::vector<uint8_t>{'y', '\n', 'y'}));
  auto slow = vtest::RunCommand("sleep 5; echo late", 200);
  EXPECT_TRUE(slow.TimedOut);
  EXPECT_TRUE(slow.Stdout.empty());
  EXPECT_EQ(vtest::ShellQuote("it's"), "'it'\\''s'");
  EXPECT_TRUE(vtest::HaveProgram("sh"));
  EXPECT_FALSE(vtest::HaveProgram("no-such-program-xyz"));
}

TEST(Support, NetpbmAndPngImages) {
  auto p6 = vtest::ParseNetpbm(Bytes(std::string("P6\n# c\n2 1\n255\n") + std::string("\x01\x02\x03\xFF\x80\x00", 6)));
  ASSERT_EQ(p6.Width, 2);
  EXPECT_EQ(std::vector<uint8_t>(p6.Pixels.begin(), p6.Pixels.end()),
            (std::vector<uint8_t>{1, 2, 3, 255, 255, 128, 0, 255}));
  auto p1 = vtest::ParseNetpbm(Bytes("P1 3 1 1 0 1"));
  EXPECT_EQ(p1.Pixel(0, 0)[0], 0);  // 1 is black
  EXPECT_EQ(p1.Pixel(1, 0)[0], 255);
  auto p4 = vtest::ParseNetpbm(Bytes(std::string("P4 9 1\n") + std::string("\x80\x80", 2)));
  EXPECT_EQ(p4.Pixel(0, 0)[0], 0);
  EXPECT_EQ(p4.Pixel(1, 0)[0], 255);
  EXPECT_EQ(p4.Pixel(8, 0)[0], 0);
  auto p5 = vtest::ParseNetpbm(Bytes(std::string("P5 2 1 65535\n") + std::string("\xFF\xFF\x80\x80", 4)));
  EXPECT_EQ(p5.Pixel(0, 0)[0], 255);
  EXPECT_EQ(p5.Pixel(1, 0)[0], 128);
  auto p7 = vtest::ParseNetpbm(
      Bytes(std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x40\x80")));
  EXPECT_EQ(std::vector<uint8_t>(p7.Pixels.begin(), p7.Pixels.end()), (std::vector<uint8_t>{64, 64, 64, 128}));
  for (const char* bad : {"P6 2 1 255\n\x01", "P6 0 1 255\n", "P9", "P5 99999999999 1 255\n", "P7\nWIDTH 1\n"})
    EXPECT_THROW(vtest::ParseNetpbm(Bytes(bad)), std::runtime_error) << bad;

  vtest::RgbaImage img(3, 2);
  for (size_t i = 0; i < img.Pixels.size(); ++i) img.Pixels[i] = static_cast<uint8_t>(i * 10);
  std::string name = GetTempFileName() + ".png";
  vtest::WritePng(name, img);
  vtest::RgbaImage back = vtest::ReadPng(name);
  auto d = vtest::CompareImages(img, back);
  EXPECT_TRUE(d.SameSize);
  EXPECT_EQ(d.DifferentPixels, 0) << d.Describe();
  DeleteFile(name);
  DeleteFile(ChangeFileExt(name, ""));
  EXPECT_THROW(vtest::ReadPng(name), std::runtime_error);

  back.Pixel(2, 1)[1] ^= 4;
  d = vtest::CompareImages(img, back, 3);
  EXPECT_EQ(d.DifferentPixels, 1);
  EXPECT_EQ(d.FirstX, 2);
  EXPECT_EQ(vtest::CompareImages(img, back, 4).DifferentPixels, 0);
}

TEST(Support, IsolatedDecodingReportsEveryOutcome) {
  const std::vector<uint8_t> in = Bytes("P5 1 1 255\n\x07");
  auto ok = vtest::RunDecoderIsolated(DecodePnm, in, "x.pgm");
  ASSERT_EQ(ok.Result, vtest::DecodeOutcome::Decoded) << ok.Message;
  EXPECT_EQ(ok.Image.Pixel(0, 0)[0], 7);
  auto ours = vtest::RunDecoderIsolated(DecodePnm, Bytes("P5 1 1 255\n"), "x.pgm");
  EXPECT_EQ(ours.Result, vtest::DecodeOutcome::RaisedOurError);
  EXPECT_EQ(ours.Message.rfind("EInvalidGraphic: ", 0), 0u) << ours.Message;
  auto foreign = vtest::RunDecoderIsolated(
      [](const std::vector<uint8_t>&, const std::string&) -> vtest::RgbaImage { throw std::out_of_range("idx"); }, in,
      "x");
  EXPECT_EQ(foreign.Result, vtest::DecodeOutcome::RaisedOtherError);
  auto crash = vtest::RunDecoderIsolated(
      [](const std::vector<uint8_t>&, const std::string&) -> vtest::RgbaImage { std::abort(); }, in, "x");
  EXPECT_EQ(crash.Result, vtest::DecodeOutcome::Crashed);
  auto hang = vtest::RunDecoderIsolated(
      [](const std::vector<uint8_t>&, const std::string&) -> vtest::RgbaImage {
        while (true) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      },
      in, "x", 300);
  EXPECT_EQ(hang.Result, vtest::DecodeOutcome::TimedOut);
}

TEST(Support, MissingCorpusSkipsWithAReason) {
  std::string why;
  FakeSuite empty;
  // A root that exists without the suite names the suite; a missing root names the root.
  const char* old = std::getenv("VELMORA_CORPORA");
  std::string saved = old ? old : "";
  setenv("VELMORA_CORPORA", empty.dir.c_str(), 1);
  EXPECT_FALSE(vtest::CorpusSuite::Open("no-such-suite-xyz", &why));
  EXPECT_NE(why.find("no-such-suite-xyz"), std::string::npos);
  setenv("VELMORA_CORPORA", (empty.dir + "/no-such-root").c_str(), 1);
  EXPECT_FALSE(vtest::CorpusSuite::Open("no-such-suite-xyz", &why));
  EXPECT_NE(why.find("no-such-root"), std::string::npos);
  if (old) setenv("VELMORA_CORPORA", saved.c_str(), 1); else unsetenv("VELMORA_CORPORA");
  EXPECT_FALSE(vtest::CorpusSuite::OpenDir(empty.dir, &why));
  EXPECT_NE(why.find("MANIFEST.tsv"), std::string::npos);
}

// CTest's per-suite runs set the skip code: the program ends with it, naming the suite.
TEST(Support, MissingCorpusEndsTheRunWithTheSkipCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("CI");
        setenv("VELMORA_CORPUS_SKIP_CODE", "77", 1);
        RequireMissingSuite();
      },
      testing::ExitedWithCode(77), "no-such-suite-xyz");
}

// Under CI the suites ship with the project: a missing one fails the test,
// also in CTest's per-suite runs.
TEST(Support, MissingCorpusFailsUnderCi) {
  CiSetting ci("true");
  EXPECT_FATAL_FAILURE(RequireMissingSuite(), "no-such-suite-xyz");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VELMORA_CORPUS_SKIP_CODE", "77", 1);
        RequireMissingSuite();
        std::_Exit(::testing::Test::HasFatalFailure() ? 3 : 0);
      },
      testing::ExitedWithCode(3), "");
}

// A missing peer: a skip outside CI, after which a program whose tests all
// passed exits with the skip code (a failed run keeps its own); a failure
// naming the peer under CI.
TEST(Support, MissingPeerSkipsOutsideCiAndFailsUnderIt) {
  EXPECT_TRUE(vtest::MissingPrograms({"sh"}).empty());
  EXPECT_EQ(vtest::MissingPrograms({"sh", "no-such-peer-xyz", "no-such-peer-abc"}),
            "no-such-peer-xyz, no-such-peer-abc");
  for (const char* value : {"true", "1", "yes"}) {
    CiSetting ci(value);
    EXPECT_TRUE(vtest::UnderCI()) << value;
  }
  for (const char* value : {"", "0", "false"}) {
    CiSetting ci(value);
    EXPECT_FALSE(vtest::UnderCI()) << value;
  }
  {
    CiSetting ci("true");
    EXPECT_FATAL_FAILURE(RequireMissingPeer(), "no-such-peer-xyz");
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int result : {0, 1}) {
    EXPECT_EXIT(
        {
          unsetenv("CI");
          setenv("VELMORA_SKIP_CODE", "77", 1);
          const int before = vtest::MissingPeerCount();
          RequireMissingPeer();
          std::_Exit(vtest::MissingPeerCount() == before + 1 && !::testing::Test::HasFailure()
                         ? vtest::ExitCodeAfterTests(result)
                         : 5);
        },
        testing::ExitedWithCode(result == 0 ? 77 : 1), "");
  }
}

TEST(Support, ConformanceRunJudgesEachClass) {
  FakeSuite s;
  s.File("sub/good.ppm", std::string("P6 1 1 255\n\x10\x20\x30", 14));
  s.File("bad.ppm", "P6 1 1 255\n");
  s.File("edge.ppm", "P6 1 1 255\n\x01");
  s.File("ref.png", "not read");
  s.Manifest({{"sub/good.ppm", "good"}, {"bad.ppm", "bad"}, {"edge.ppm", "edge"}, {"ref.png", "ref"}},
             "relpath\texpect\tnetpbm\nsub/good.ppm\tgood\tok\nbad.ppm\tbad\tFAIL(1)\n");
  auto suite = vtest::CorpusSuite::OpenDir(s.dir);
  ASSERT_TRUE(suite);
  ASSERT_EQ(suite->Entries().size(), 4u);
  EXPECT_EQ(suite->Entries()[0].Peers.at("netpbm"), "ok");
  EXPECT_EQ(suite->Select("good", {".PPM"}).size(), 1u);
  EXPECT_EQ(vtest::VerifyEntry(suite->Entries()[0], vtest::ReadFileBytes(suite->Entries()[0].FullPath)), "");

  vtest::ConformanceOptions opt;
  opt.Extensions = {".ppm"};
  VELMORA_REQUIRE_PROGRAMS("pamtopam");
  opt.Peer = "netpbm";
  auto reports = vtest::RunConformance(*suite, opt, DecodePnm);
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& r : reports) EXPECT_TRUE(r.Passed) << r.RelPath << ": " << r.Detail;

  // A decoder that accepts everything fails the bad file, and only it.
  auto lenient = [](const std::vector<uint8_t>&, const std::string&) { return vtest::RgbaImage(1, 1); };
  EXPECT_NONFATAL_FAILURE(vtest::RunConformance(*suite, vtest::ConformanceOptions{}, lenient),
                          "bad.ppm [bad]: a broken file was accepted");
  // A decoder that differs from the peer fails the good file.
  if (!opt.Peer.empty()) {
    auto wrong = [](const std::vector<uint8_t>&, const std::string&) {
      vtest::RgbaImage img(1, 1);
      img.Pixels = {0x10, 0x20, 0x31, 0xFF};
      return img;
    };
    opt.Filter = [](const vtest::CorpusEntry& e) { return e.Expect == "good"; };
    EXPECT_NONFATAL_FAILURE(vtest::RunConformance(*suite, opt, wrong), "differs from netpbm");
  }
  // A changed corpus file is reported rather than judged.
  s.File("sub/good.ppm", "P6 1 1 255\nXYZ");
  opt.Peer.clear();
  EXPECT_NONFATAL_FAILURE(vtest::RunConformance(*suite, opt, DecodePnm), "sha256 differs");
}

// The golden-image reader agrees with ImageMagick over the PNG suite, which
// also runs the conformance helper over a real corpus.
TEST(SupportConformance, GoldenPngReaderMatchesPeerOnPngSuite) {
  VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
  VELMORA_REQUIRE_PROGRAMS("convert-im6.q16");
  vtest::ConformanceOptions opt;
  opt.Extensions = {".png"};
  opt.Peer = "imagemagick";
  opt.Tolerance = 1;  // 16-bit samples: the two round to 8 bits differently
  // The basic non-interlaced files and the broken ones keep the run short.
  opt.Filter = [](const vtest::CorpusEntry& e) {
    std::string name = ExtractFileName(e.RelPath);
    return name.rfind("basn", 0) == 0 || name.rfind("x", 0) == 0;
  };
  vtest::RunConformance(*suite, opt, [](const std::vector<uint8_t>&, const std::string& path) {
    try {
      return vtest::ReadPng(path);
    } catch (const std::exception& e) {
      throw EInvalidGraphic(e.what());
    }
  });
}

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

TEST(Support, OptionalLeakCheckOfIsolatedDecodes) {
  if (!__lsan_do_recoverable_leak_check) GTEST_SKIP() << "built without LeakSanitizer";
  setenv("VELMORA_CORPUS_LEAKCHECK", "1", 1);
  const std::vector<uint8_t> in = Bytes("P5 1 1 255\n\x07");
  auto clean = vtest::RunDecoderIsolated(DecodePnm, in, "x.pgm");
  EXPECT_EQ(clean.Result, vtest::DecodeOutcome::Decoded) << clean.Message;
  // The child's leak report is expected here: keep it out of the log.
  fflush(stderr);
  int savedErr = dup(2);
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 2);
  auto leaky = vtest::RunDecoderIsolated(
      [](const std::vector<uint8_t>& b, const std::string& p) {
        new std::vector<int>(1000);  // lost on purpose
        return DecodePnm(b, p);
      },
      in, "x.pgm");
  dup2(savedErr, 2);
  close(devnull);
  close(savedErr);
  unsetenv("VELMORA_CORPUS_LEAKCHECK");
  EXPECT_EQ(leaky.Result, vtest::DecodeOutcome::Crashed);
  EXPECT_NE(leaky.Message.find("leaked"), std::string::npos) << leaky.Message;
}
