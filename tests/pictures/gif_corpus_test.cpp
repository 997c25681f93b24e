// GIF conformance: every file decodes in a child process under a time limit;
// each good file's frames must match giflib's indices and palettes, each
// broken file must raise, and nothing may crash or hang. Every file is
// judged and one summary line is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "pictures/VxGIF.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/Corpus.h"
#include "tests/support/GifPeer.h"

namespace gif_corpus_test {

using PeerFrame = vtest::GifPeerFrame;

bool PeerDecode(const std::vector<uint8_t>& bytes, std::vector<PeerFrame>& frames) {
  return vtest::GifPeerDecode(bytes, frames);
}

// One frame as our reader decodes it: the BMP image's indices (top-down) and
// palette entries, and the index width of the frame.
struct OurFrame {
  // bits is the depth of the BMP and fixes the palette's length; indexBits is the depth of the
  // frame's own raster, which may be smaller. CompareWithPeers builds its index mask from the
  // latter.
  int32_t left = 0, top = 0, width = 0, height = 0, bits = 0, indexBits = 0;
  std::vector<uint8_t> palette;  // rgb, 2^bits entries
  std::vector<uint8_t> indices;
};

// Reads the DIB stream by fixed offsets: pixel data offset at 10, width at 18, height at 22, bit
// count at 28, colour table at 54. That holds for a 14-byte file header followed by a 40-byte info
// header, with uncompressed rows and a positive height.
OurFrame DecodeOurs(VxGIF::TGIFFrame* frame) {
  std::unique_ptr<TMemoryStream> dib = frame->DecodeToDIB();
  const auto* m = static_cast<const uint8_t*>(dib->Memory());
  // The top byte is widened to unsigned before the shift, since a byte of 128 or more shifted by
  // 24 would overflow a signed int.
  auto le32 = [m](size_t o) { return uint32_t(m[o] | (m[o + 1] << 8) | (m[o + 2] << 16) | (uint32_t(m[o + 3]) << 24)); };
  OurFrame f;
  f.left = frame->Left;
  f.top = frame->Top;
  f.width = int32_t(le32(18));
  f.height = int32_t(le32(22));
  f.bits = m[28];
  f.indexBits = frame->RasterItem->BitsPerPixel;
  const uint32_t offset = le32(10);
  // Table entries are four bytes, stored blue, green, red, reserved, so they are picked in reverse
  // to give rgb. The loop reads all 2^bits entries, so the table has to be full length.
  for (int i = 0; i < (1 << f.bits); ++i) {
    f.palette.push_back(m[54 + 4 * i + 2]);
    f.palette.push_back(m[54 + 4 * i + 1]);
    f.palette.push_back(m[54 + 4 * i]);
  }
  // BMP rows are padded to whole 32-bit words: 5 pixels at 4 bits are 20 bits, (20 + 31) / 32 = 1
  // word, so 4 bytes.
  const size_t stride = ((size_t(f.width) * size_t(f.bits) + 31) / 32) * 4;
  for (int y = 0; y < f.height; ++y) {
    // The bottom row is stored first, so row y from the top lies height - 1 - y strides into the
    // data.
    const uint8_t* row = m + offset + size_t(f.height - 1 - y) * stride;
    for (int x = 0; x < f.width; ++x) {
      // The leftmost pixel sits in the highest bits. At 4 bits x = 5 is the low half of byte 2; at
      // 1 bit x = 10 is byte 1 shifted right by 5. Any depth other than 8 or 4 is read as 1 bit.
      uint8_t v = f.bits == 8 ? row[x] : f.bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                                     : (row[x >> 3] >> (7 - (x & 7))) & 1;
      f.indices.push_back(v);
    }
  }
  return f;
}

// The frames travel from the decoding child as the bytes of an RGBA image.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

int32_t GetI32(const std::vector<uint8_t>& in, size_t& pos) {
  if (pos + 4 > in.size()) throw std::runtime_error("frame record cut short");
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(in[pos + size_t(i)]) << (8 * i);
  pos += 4;
  return int32_t(v);
}

// Writes the frame count, then for each frame six integers, the palette and the indices.
// UnpackFrames reads the same order, so a field added here must be added there too. No frames
// still gives four bytes, hence a one-pixel image.
vtest::RgbaImage PackFrames(const std::vector<OurFrame>& frames) {
  std::vector<uint8_t> b;
  PutI32(b, int32_t(frames.size()));
  for (const OurFrame& f : frames) {
    for (int32_t v : {f.left, f.top, f.width, f.height, f.bits, f.indexBits}) PutI32(b, v);
    b.insert(b.end(), f.palette.begin(), f.palette.end());
    b.insert(b.end(), f.indices.begin(), f.indices.end());
  }
  // Rounds up to whole four-byte pixels: one 1-bit frame of a single pixel takes 4 + 24 + 6 + 1 =
  // 35 bytes, so 9 pixels. The spare byte at the end does no harm, because the reader goes by the
  // counts in the record.
  vtest::RgbaImage img(int((b.size() + 3) / 4), 1);
  std::copy(b.begin(), b.end(), img.Pixels.begin());
  return img;
}

std::vector<OurFrame> UnpackFrames(const vtest::RgbaImage& img) {
  const std::vector<uint8_t>& b = img.Pixels;
  size_t pos = 0;
  std::vector<OurFrame> frames(size_t(std::max(GetI32(b, pos), 0)));
  for (OurFrame& f : frames) {
    f.left = GetI32(b, pos);
    f.top = GetI32(b, pos);
    f.width = GetI32(b, pos);
    f.height = GetI32(b, pos);
    f.bits = GetI32(b, pos);
    f.indexBits = GetI32(b, pos);
    // The palette length is not stored but follows from the depth, 48 bytes at 4 bits. The clamp
    // keeps the shift in range if the record is damaged.
    const size_t paletteBytes = 3 * (size_t(1) << std::clamp(f.bits, 0, 8));
    const size_t pixels = size_t(std::max(f.width, 0)) * size_t(std::max(f.height, 0));
    // Checked before the two copies below, so their iterators stay inside the buffer.
    if (pos + paletteBytes + pixels > b.size()) throw std::runtime_error("frame record cut short");
    f.palette.assign(b.begin() + long(pos), b.begin() + long(pos + paletteBytes));
    pos += paletteBytes;
    f.indices.assign(b.begin() + long(pos), b.begin() + long(pos + pixels));
    pos += pixels;
  }
  return frames;
}

// Runs in the child: loads the file and decodes every frame.
vtest::RgbaImage DecodeAllFrames(const std::vector<uint8_t>& bytes, const std::string&) {
  // An exception from loading or decoding is left to escape, and the runner reports it as the
  // outcome that the test judges.
  VxGIF::TGIFImage gif;
  pictest::LoadFromBytes(gif, bytes);
  std::vector<OurFrame> frames;
  for (int i = 0; i < gif.FrameCount(); ++i) frames.push_back(DecodeOurs(gif.Frames(i)));
  return PackFrames(frames);
}

// ImageMagick's first frame as RGBA, for files giflib cannot take apart.
std::vector<uint8_t> ImageMagickFirstFrame(const std::string& path) {
  // Without the program the result is empty, which the caller's size check turns into a mismatch
  // for any frame that has pixels.
  if (!vtest::CheckPeerProgram("convert-im6.q16")) return {};
  // The [0] selects the first frame, and the quotes keep the shell from reading it as a pattern. A
  // run that fails or is stopped after 20 seconds shows up as too few bytes.
  std::string cmd = "timeout 20 convert-im6.q16 '" + path + "[0]' -depth 8 RGBA:- 2>/dev/null";
  std::vector<uint8_t> out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(f);
  }
  return out;
}

// Empty when our frames match giflib's (or, where giflib refuses the file,
// when our first frame shows ImageMagick's colours); else what differs.
std::string CompareWithPeers(const std::vector<OurFrame>& ours, const std::vector<uint8_t>& bytes,
                             const std::string& path) {
  std::vector<PeerFrame> peer;
  if (!PeerDecode(bytes, peer)) {
    // giflib refuses some valid layouts (zero-length comment sub-blocks).
    std::vector<uint8_t> im = ImageMagickFirstFrame(path);
    if (ours.empty()) return "no frames";
    const OurFrame& o = ours[0];
    if (im.size() != size_t(o.width) * size_t(o.height) * 4) return "frame 0 does not cover ImageMagick's screen";
    for (size_t k = 0; k < o.indices.size(); ++k) {
      // A fully transparent pixel has no colour worth comparing.
      if (im[4 * k + 3] == 0) continue;
      for (size_t c = 0; c < 3; ++c)
        if (o.palette[3 * o.indices[k] + c] != im[4 * k + c])
          return "frame 0 pixel " + std::to_string(k) + " differs from ImageMagick";
    }
    return "";
  }
  // Equal counts are settled first, so ours[i] below is always in range.
  if (ours.size() != peer.size())
    return std::to_string(ours.size()) + " frames where giflib has " + std::to_string(peer.size());
  for (size_t i = 0; i < peer.size(); ++i) {
    const PeerFrame& p = peer[i];
    const OurFrame& o = ours[i];
    const std::string frame = "frame " + std::to_string(i) + ": ";
    if (o.left != p.left || o.top != p.top) return frame + "origin differs";
    if (o.width != p.width || o.height != p.height)
      return frame + "size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " where giflib has " +
             std::to_string(p.width) + "x" + std::to_string(p.height);
    // The two palettes may differ in length, so only the entries both have are compared: 4 entries
    // against 16 compare 12 bytes.
    const size_t entries = std::min(p.palette.size(), o.palette.size());
    if (!std::equal(p.palette.begin(), p.palette.begin() + long(entries), o.palette.begin()))
      return frame + "palette differs";
    // giflib's indices are cut to the frame's index width before comparing. With 2 index bits the
    // mask is 3, so its index 5 must appear as 1 in ours.
    const unsigned mask = (1u << std::clamp(o.indexBits, 0, 8)) - 1;
    size_t differ = 0;
    for (size_t k = 0; k < p.indices.size(); ++k)
      if ((p.indices[k] & mask) != o.indices[k]) ++differ;
    if (differ > 0) return frame + std::to_string(differ) + " pixels differ";
  }
  return "";
}

// A crash or hang counts only under its own heading, whatever was expected of the file, so the
// good and bad figures leave it out.
struct Tally {
  int goodMatched = 0, goodMismatched = 0, goodRefused = 0;
  int badRefused = 0, badAccepted = 0;
  int edge = 0, crashes = 0, hangs = 0;
};

}  // namespace gif_corpus_test

using namespace gif_corpus_test;

TEST(GifConformance, FramesDecodeLikeGiflibAndBrokenFilesRaise) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  const char* verboseEnv = std::getenv("VELMORA_CORPUS_VERBOSE");
  // Unset, empty and "0" mean quiet; any other value prints a line for each file.
  const bool verbose = verboseEnv && *verboseEnv && std::string(verboseEnv) != "0";
  Tally t;
  for (const vtest::CorpusEntry& e : suite->Select("", {".gif"})) {
    if (e.Expect == "ref") continue;
    std::vector<uint8_t> bytes;
    std::string problem;
    try {
      bytes = vtest::ReadFileBytes(e.FullPath);
      problem = vtest::VerifyEntry(e, bytes);
    } catch (const std::exception& ex) {
      problem = ex.what();
    }
    // A file that cannot be read or verified fails the test but is not decoded or tallied, and the
    // loop goes on.
    if (!problem.empty()) {
      ADD_FAILURE() << e.RelPath << ": corpus file: " << problem;
      continue;
    }
    const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(DecodeAllFrames, bytes, e.FullPath);
    std::string verdict;
    bool failed = false;
    // Judged before the expectation, so a crash or hang fails bad and edge files too.
    if (o.Result == vtest::DecodeOutcome::Crashed || o.Result == vtest::DecodeOutcome::TimedOut) {
      ++(o.Result == vtest::DecodeOutcome::Crashed ? t.crashes : t.hangs);
      verdict = std::string(vtest::KindName(o.Result)) + " (" + o.Message + ")";
      failed = true;
    } else if (e.Expect == "good") {
      if (o.Result != vtest::DecodeOutcome::Decoded) {
        ++t.goodRefused;
        verdict = "a good file was refused: " + o.Message;
        failed = true;
      } else {
        std::string diff;
        // UnpackFrames throws on a short record; caught here, that counts as a mismatch of this
        // file and the others are still judged.
        try {
          diff = CompareWithPeers(UnpackFrames(o.Image), bytes, e.FullPath);
        } catch (const std::exception& ex) {
          diff = ex.what();
        }
        ++(diff.empty() ? t.goodMatched : t.goodMismatched);
        verdict = diff.empty() ? "matches the peer" : diff;
        failed = !diff.empty();
      }
    } else if (e.Expect == "bad") {
      if (o.Result == vtest::DecodeOutcome::Decoded) {
        ++t.badAccepted;
        verdict = "a broken file was accepted";
        failed = true;
      } else {
        ++t.badRefused;
        verdict = o.Message;
        // Any refusal is tallied as refused, but only our own error type passes; another exception
        // fails the file.
        failed = o.Result != vtest::DecodeOutcome::RaisedOurError;
        if (failed) verdict = "refused without our error: " + verdict;
      }
    } else {
      // edge and questionable files: loaded or refused, only cleanly.
      ++t.edge;
      verdict = std::string(vtest::KindName(o.Result)) + (o.Message.empty() ? "" : " (" + o.Message + ")");
      failed = o.Result == vtest::DecodeOutcome::RaisedOtherError;
    }
    EXPECT_FALSE(failed) << e.RelPath << " [" << e.Expect << "]: " << verdict;
    if (verbose) std::cout << "[corpus gif] " << e.RelPath << " [" << e.Expect << "] " << (failed ? "FAIL" : "ok")
                           << ": " << verdict << "\n";
  }
  std::cout << "[corpus " << suite->Name() << "] good " << t.goodMatched << " matched / " << t.goodMismatched
            << " mismatched / " << t.goodRefused << " refused, bad " << t.badRefused << " refused / "
            << t.badAccepted << " accepted, edge " << t.edge << ", crashes " << t.crashes << ", hangs " << t.hangs
            << "\n";
  // Keeps a missing or shrunken set of files from passing unnoticed: at least 31 good files must
  // have been decoded or refused.
  EXPECT_GT(t.goodMatched + t.goodMismatched + t.goodRefused, 30);
}
