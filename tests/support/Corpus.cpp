// Conformance suites: manifests, peers, isolated decoding and reports.
#include "tests/support/Corpus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/rtl/SysUtils.h"

namespace vtest {

namespace {

// Opens suites of sample files listed in tab-separated manifests, runs a decoder over them and
// judges the outcomes against the manifest and, on request, against another program's decoding.
// Open finds the suite under the corpus root and hands over to OpenDir, which turns manifest rows
// into entries; Select filters these for RunConformance. That loop passes file bytes to
// RunDecoderIsolated, then compares the image with PeerDecode's where a peer is named. By default
// a decode runs in a forked child that sends its outcome back through a pipe, so a crash or an
// endless loop costs one file and not the run.
bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps empty fields so that columns stay aligned with the header: "a", two tabs and "b" give
// three fields, the middle one empty. An empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  while (true) {
    size_t t = line.find('\t', start);
    f.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return f;
}

// Rows of a TSV file keyed by its header; empty when the file is missing.
std::vector<std::map<std::string, std::string>> ReadTsv(const std::string& path, bool* found) {
  std::vector<std::map<std::string, std::string>> rows;
  std::ifstream f(path);
  *found = static_cast<bool>(f);
  // A file holding only a header gives no rows either, so found is what tells a missing file from
  // an empty one.
  if (!f) return rows;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(f, line)) {
    // getline removes only the newline. The carriage return of a CRLF file would otherwise stay on
    // the last column, and a lookup by that column's name would miss.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitTabs(line);
    if (header.empty()) {
      header = fields;
      continue;
    }
    std::map<std::string, std::string> row;
    // A short row leaves its last columns out of the map and surplus fields are dropped; with four
    // header names and three fields the row has three keys.
    for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

// The result includes the dot: "a/B.TIF" gives ".tif". In "v1.2/readme" the last dot comes before
// the last slash and belongs to the folder, so the result is empty.
std::string LowerExt(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string e = path.substr(dot);
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, hence the cast to unsigned char.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A new empty file in the temporary folder; its name.
std::string TempFile(const std::string& prefix) {
  const char* t = std::getenv("TMPDIR");
  std::string name = std::string(t && *t ? t : "/tmp") + "/" + prefix + "XXXXXX";
  // mkstemp writes the chosen name over the six X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  if (fd >= 0) close(fd);
  return std::string(buf.data());
}

// Unset, empty and "0" mean off; any other value, even "no", turns the output on.
bool Verbose() {
  const char* v = std::getenv("VELMORA_CORPUS_VERBOSE");
  return v && *v && std::string(v) != "0";
}

}  // namespace

std::string CorporaRoot() {
  const char* env = std::getenv("VELMORA_CORPORA");
  if (env && *env) return env;
  return VELMORA_DEFAULT_CORPORA;
}

// Returns without effect when no skip code is set or under CI, so the caller must still deal with
// the missing suite. Otherwise it ends the whole test program with that code.
void ExitIfSuiteMissing(const std::string& why) {
  const char* code = std::getenv("VELMORA_CORPUS_SKIP_CODE");
  if (!code || !*code || UnderCI()) return;
  std::cerr << "SKIPPED: " << why << std::endl;
  // _Exit need not flush the C streams, so buffered output could be lost without this.
  std::fflush(nullptr);
  // No exit-time handlers: the test that asked is still on the stack.
  std::_Exit(std::atoi(code));
}

std::optional<CorpusSuite> CorpusSuite::Open(const std::string& suite, std::string* whyMissing) {
  std::string root = CorporaRoot();
  if (!IsDir(root)) {
    if (whyMissing) *whyMissing = "corpus root " + root + " is missing (set VELMORA_CORPORA)";
    return std::nullopt;
  }
  auto s = OpenDir(root + "/" + suite, whyMissing);
  // OpenDir names the suite after the last path component; this puts back the name asked for, so
  // "a/b" does not become "b".
  if (s) s->name_ = suite;
  return s;
}

// Gives nullopt when the folder or its MANIFEST.tsv is missing. whyMissing may be null and is
// written only on those failures.
std::optional<CorpusSuite> CorpusSuite::OpenDir(const std::string& dir, std::string* whyMissing) {
  if (!IsDir(dir)) {
    if (whyMissing) *whyMissing = "corpus suite " + dir + " is missing";
    return std::nullopt;
  }
  bool found = false;
  auto rows = ReadTsv(dir + "/MANIFEST.tsv", &found);
  if (!found) {
    if (whyMissing) *whyMissing = "corpus suite " + dir + " has no MANIFEST.tsv";
    return std::nullopt;
  }
  // PEERCHECK.tsv is optional: peersFound is not looked at, and without the file the entries
  // simply have no peer verdicts.
  bool peersFound = false;
  auto peerRows = ReadTsv(dir + "/PEERCHECK.tsv", &peersFound);
  std::map<std::string, std::map<std::string, std::string>> peers;
  for (auto& row : peerRows) {
    std::map<std::string, std::string> p;
    for (auto& [k, v] : row)
      if (k != "relpath" && k != "expect") p[k] = v;
    // Keyed by path for the join with the manifest rows below; a later row for the same path
    // replaces the earlier one.
    peers[row["relpath"]] = p;
  }
  CorpusSuite s;
  s.dir_ = dir;
  size_t slash = dir.find_last_of('/');
  s.name_ = slash == std::string::npos ? dir : dir.substr(slash + 1);
  for (auto& row : rows) {
    CorpusEntry e;
    e.RelPath = row["relpath"];
    if (e.RelPath.empty()) continue;
    // Manifest paths stay inside the suite.
    if (e.RelPath[0] == '/' || e.RelPath.find("..") != std::string::npos) continue;
    e.Bytes = std::strtoll(row["bytes"].c_str(), nullptr, 10);
    // strtoll turns an empty field into 0, which would demand an empty file. The value -1 tells
    // VerifyEntry that no size is known, while a written 0 is still checked.
    if (row["bytes"].empty()) e.Bytes = -1;
    e.Sha256 = row["sha256"];
    e.Expect = row["expect"];
    e.FullPath = dir + "/" + e.RelPath;
    // Copied after the lookups above, which insert absent keys, so bytes, sha256 and expect exist
    // here as empty strings even when the manifest lacks those columns.
    e.Columns = row;
    auto it = peers.find(e.RelPath);
    if (it != peers.end()) e.Peers = it->second;
    s.entries_.push_back(std::move(e));
  }
  return s;
}

// An empty expect or an empty extension list means no filter on that property. Extensions carry
// their dot and may be in either case: ".PNG" selects "x.png". The result holds copies in manifest
// order.
std::vector<CorpusEntry> CorpusSuite::Select(const std::string& expect, const std::vector<std::string>& extensions) const {
  std::vector<CorpusEntry> out;
  for (const auto& e : entries_) {
    if (!expect.empty() && e.Expect != expect) continue;
    if (!extensions.empty()) {
      std::string ext = LowerExt(e.RelPath);
      bool ok = false;
      for (const auto& want : extensions) ok = ok || Lower(want) == ext;
      if (!ok) continue;
    }
    out.push_back(e);
  }
  return out;
}

// Throws instead of returning nothing, so that an unreadable file is not mistaken for one of zero
// bytes.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The leading :: picks the global function that takes a pointer and a length; this overload only
// unpacks the vector for it.
std::string Sha256Hex(const std::vector<uint8_t>& bytes) { return ::Sha256Hex(bytes.data(), bytes.size()); }

// Returns an empty string when the bytes match, else the reason. The size is compared before the
// hash, and a value absent from the manifest skips its check. Only the manifest's hash is lowered,
// so the comparison relies on lower-case digits from Sha256Hex.
std::string VerifyEntry(const CorpusEntry& e, const std::vector<uint8_t>& bytes) {
  if (e.Bytes >= 0 && static_cast<int64_t>(bytes.size()) != e.Bytes)
    return "size " + std::to_string(bytes.size()) + " differs from the manifest's " + std::to_string(e.Bytes);
  if (!e.Sha256.empty() && Sha256Hex(bytes) != Lower(e.Sha256)) return "sha256 differs from the manifest";
  return std::string();
}

// ---------------------------------------------------------------------------
// Peers.

namespace {
// Writes the first frame as a four-channel PAM image on standard output, the form PeerDecode hands
// to ParseNetpbm. The doubled backslashes leave the newline escapes for Python to expand.
const char* kPillowScript =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "im.seek(0)\n"
    "im = im.convert('RGBA')\n"
    "w, h = im.size\n"
    "sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n' % (w, h))\n"
    "sys.stdout.buffer.write(im.tobytes())\n";

// A table value may carry options or a closing "<", since the quoted path is simply appended: a
// .ppm file is fed to pamtopam on its standard input. An unlisted extension gives an empty
// command, which PeerDecode reports as a failure.
std::string NetpbmCommand(const std::string& path) {
  static const std::map<std::string, std::string> tools = {
      {".bmp", "bmptopnm"},  {".gif", "giftopnm"},   {".tga", "tgatoppm"},        {".pcx", "pcxtoppm"},
      {".tif", "tifftopnm"}, {".tiff", "tifftopnm"}, {".png", "pngtopam -alphapam"}, {".jpg", "jpegtopnm"},
      {".jpeg", "jpegtopnm"}, {".wbmp", "wbmptopbm"}, {".ico", "winicontopam -image=1"},
      {".pnm", "pamtopam <"}, {".ppm", "pamtopam <"}, {".pgm", "pamtopam <"}, {".pbm", "pamtopam <"},
      {".pam", "pamtopam <"}};
  auto it = tools.find(LowerExt(path));
  if (it == tools.end()) return std::string();
  return it->second + " " + ShellQuote(path);
}
}  // namespace

bool PeerAvailable(const std::string& peer, std::string* what) {
  // Asked once per peer and program run.
  static std::mutex lock;
  // Maps a peer to the text saying what is missing; an empty text means it can be used. The lock
  // is held during the probe too, so concurrent callers wait for one answer.
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> hold(lock);
  auto it = known.find(peer);
  if (it != known.end()) {
    if (!it->second.empty() && what) *what = it->second;
    return it->second.empty();
  }
  std::string missing;
  if (peer == "imagemagick" || peer == "imagemagick-srgb") missing = MissingPrograms({"convert-im6.q16"});
  else if (peer == "netpbm") missing = MissingPrograms({"pamtopam", "bmptopnm", "pngtopam"});
  else if (peer == "pillow") missing = HavePythonModules({"PIL"}) ? "" : "python3 with Pillow (PIL)";
  else if (peer == "djpeg") missing = MissingPrograms({"djpeg"});
  else if (peer == "opj_decompress" || peer == "opj_decompress_native") missing = MissingPrograms({"opj_decompress"});
  // Any other name is no peer PeerDecode knows; it says so itself.
  if (!missing.empty()) missing = "peer " + peer + " is not installed: " + missing;
  known[peer] = missing;
  if (!missing.empty() && what) *what = missing;
  return missing.empty();
}

std::optional<RgbaImage> PeerDecode(const std::string& peer, const std::string& path, std::string* error,
                                    int timeoutMs) {
  // Failures leave through here with the peer's name in front, and error may be null.
  auto fail = [&](const std::string& why) -> std::optional<RgbaImage> {
    if (error) *error = peer + ": " + why;
    return std::nullopt;
  };
  // A peer that is not installed never lets the test pass unseen.
  if (std::string missing; !PeerAvailable(peer, &missing)) {
    ReportMissingPeer(missing);
    return fail(missing);
  }
  std::string cmd;
  std::string tmpOut;
  const std::string ext = LowerExt(path);
  if (peer == "imagemagick" || peer == "imagemagick-srgb") {
    // The suffix [0] makes ImageMagick read only the first frame or page. It is inside the quoting
    // so that the shell does not take the brackets for a pattern.
    cmd = "convert-im6.q16 " + ShellQuote(path + "[0]");
    // The -set form only relabels the samples, whereas -colorspace below converts their values.
    if (ext == ".png") cmd += " -set colorspace sRGB";
    if (ext == ".tga") cmd += " -auto-orient";
    if (peer == "imagemagick-srgb") cmd += " -colorspace sRGB";
    cmd += " -depth 8 pam:-";
  } else if (peer == "netpbm") {
    cmd = NetpbmCommand(path);
    if (cmd.empty()) return fail("no netpbm converter for " + ext);
  } else if (peer == "pillow") {
    cmd = "/usr/bin/python3 -c " + ShellQuote(kPillowScript) + " " + ShellQuote(path);
  } else if (peer == "djpeg") {
    cmd = "djpeg -pnm " + ShellQuote(path);
  } else if (peer == "opj_decompress") {
    // opj_decompress chooses its output format by the file's extension, so one is added to the
    // name that TempFile reserved. That makes two files: the reserved empty one and the output.
    tmpOut = TempFile("vpeer") + ".png";
    cmd = "opj_decompress -i " + ShellQuote(path) + " -o " + ShellQuote(tmpOut) + " >/dev/null";
  } else if (peer == "opj_decompress_native") {
    // The PNM writer keeps each sample's precision as the maxval.
    tmpOut = TempFile("vpeer") + ".pnm";
    cmd = "opj_decompress -i " + ShellQuote(path) + " -o " + ShellQuote(tmpOut) + " >/dev/null";
  } else {
    return fail("this peer is not supported by the test helper");
  }
  CommandResult r = RunCommand(cmd, timeoutMs);
  if (!r.Ok()) {
    if (!tmpOut.empty()) std::remove(tmpOut.c_str());
    std::string why = r.TimedOut ? "timed out" : "exit " + std::to_string(r.ExitCode);
    if (!r.Stderr.empty()) why += ": " + r.Stderr.substr(0, 300);
    return fail(why);
  }
  // ReadFileBytes throws when the peer left no output file; the handler below turns this and parse
  // errors into an ordinary peer failure.
  try {
    RgbaImage img;
    if (!tmpOut.empty() && peer == "opj_decompress_native") {
      img = ParseNetpbmTopBits(ReadFileBytes(tmpOut));
      std::remove(tmpOut.c_str());
      // Cutting the four characters of ".pnm" gives the name of the empty file that TempFile
      // created, which has to go as well.
      std::remove(tmpOut.substr(0, tmpOut.size() - 4).c_str());
      // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; this makes the image opaque
      // whatever the parser put there.
      for (size_t i = 3; i < img.Pixels.size(); i += 4) img.Pixels[i] = 255;
    } else if (!tmpOut.empty()) {
      img = ReadPng(tmpOut);
      std::remove(tmpOut.c_str());
      std::remove(tmpOut.substr(0, tmpOut.size() - 4).c_str());
    } else {
      img = ParseNetpbm(r.Stdout);
    }
    return img;
  } catch (const std::exception& e) {
    if (!tmpOut.empty()) std::remove(tmpOut.c_str());
    return fail(e.what());
  }
}

// ---------------------------------------------------------------------------
// Isolated decoding.

const char* KindName(DecodeOutcome::Kind k) {
  switch (k) {
    case DecodeOutcome::Decoded: return "decoded";
    case DecodeOutcome::RaisedOurError: return "raised our error";
    case DecodeOutcome::RaisedOtherError: return "raised a foreign exception";
    case DecodeOutcome::Crashed: return "crashed";
    case DecodeOutcome::TimedOut: return "timed out";
  }
  // Reached for a number outside the enumeration, which is possible because RunDecoderIsolated
  // casts the kind from an integer sent by the child.
  return "?";
}

// LeakSanitizer's interface, present when the program is built with it.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {
// The child's exit status for a leak. The parent tells it from other failures by this value alone,
// so it must stay non-zero and distinct.
constexpr int kLeakExit = 86;
// How many times the processor-time limit a decode may take on the clock.
constexpr int kWallClockFactor = 10;

// Adds user and system time: 1 s and 250000 us of user time with 500000 us of system time give
// 1.75.
double CpuSecondsOf(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Handlers are tried in order, so Exception stays first: a broader handler ahead of it could
// report our own error as a foreign one.
DecodeOutcome DecodeHere(const Decoder& decode, const std::vector<uint8_t>& bytes, const std::string& path) {
  DecodeOutcome o;
  try {
    o.Image = decode(bytes, path);
    o.Result = DecodeOutcome::Decoded;
  } catch (const Exception& e) {
    o.Result = DecodeOutcome::RaisedOurError;
    o.Message = std::string(e.ClassName()) + ": " + e.Message;
  } catch (const std::exception& e) {
    o.Result = DecodeOutcome::RaisedOtherError;
    o.Message = e.what();
  } catch (...) {
    o.Result = DecodeOutcome::RaisedOtherError;
    o.Message = "unknown exception";
  }
  return o;
}

// A pipe may take fewer bytes than offered, so the rest is offered again. On an error other than
// an interruption it gives up silently; the parent then notices that the message is too short.
void WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    p += k;
    n -= static_cast<size_t>(k);
  }
}

// Copies the value's bytes in the machine's own order, which suffices because writer and reader
// are the same program on both sides of a fork.
template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// Returns false and leaves pos and v alone when too few bytes remain. memcpy is used because the
// value may lie at an unaligned offset after the message text.
template <typename T>
bool Get(const std::vector<uint8_t>& in, size_t& pos, T& v) {
  if (pos + sizeof v > in.size()) return false;
  std::memcpy(&v, in.data() + pos, sizeof v);
  pos += sizeof v;
  return true;
}
}  // namespace

DecodeOutcome RunDecoderIsolated(const Decoder& decode, const std::vector<uint8_t>& bytes, const std::string& path,
                                 int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // In this mode timeoutMs has no effect, and a crash in the decoder ends the whole test program.
  const char* inproc = std::getenv("VELMORA_CORPUS_INPROCESS");
  if (inproc && *inproc && std::string(inproc) != "0") {
    DecodeOutcome o = DecodeHere(decode, bytes, path);
    o.Seconds = seconds();
    return o;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    DecodeOutcome o;
    o.Message = "pipe failed";
    return o;
  }
  // Output still buffered here would be copied into the child by fork and printed twice, since the
  // child flushes its streams as well.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The limit is processor time, not time on the clock: a loaded machine
    // slows the decode down without making it spend more of the processor.
    // The kernel ends the child with SIGXCPU when the limit is spent.
    const rlim_t cpuSeconds = static_cast<rlim_t>((std::max(timeoutMs, 1) + 999) / 1000);
    // Milliseconds are rounded up to whole seconds: 1500 gives 2, and 0 gives 1. The hard limit 5
    // s later ends a child that catches or ignores SIGXCPU.
    rlimit cpu{cpuSeconds, cpuSeconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
    // Leak checking in the child (opt-in: it costs two heap scans per file).
    // A baseline scan first, silenced: objects held only by the parent's
    // other threads look leaked in the child, and then nothing is judged.
    const char* lc = std::getenv("VELMORA_CORPUS_LEAKCHECK");
    bool checkLeaks = lc && *lc && std::string(lc) != "0" && __lsan_do_recoverable_leak_check;
    if (checkLeaks) {
      int saved = dup(2);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      checkLeaks = __lsan_do_recoverable_leak_check() == 0;
      // Standard error must be back before the second scan, or its leak report would vanish with
      // the baseline's.
      dup2(saved, 2);
      close(devnull);
      close(saved);
    }
    DecodeOutcome o = DecodeHere(decode, bytes, path);
    if (checkLeaks) {
      o.Image.Pixels.shrink_to_fit();
      // The image and message are still reachable through o and so do not count as leaks. On a
      // leak the child ends without sending any result.
      if (__lsan_do_recoverable_leak_check() != 0) _exit(kLeakExit);
    }
    // The layout is kind, text length, text, width, height, pixel byte count, pixels; the parent
    // must read the same order and widths. A 2x1 image without a message takes 4 + 4 + 0 + 4 + 4 +
    // 8 + 8 = 32 bytes.
    std::vector<uint8_t> msg;
    Put<int32_t>(msg, static_cast<int32_t>(o.Result));
    Put<uint32_t>(msg, static_cast<uint32_t>(o.Message.size()));
    msg.insert(msg.end(), o.Message.begin(), o.Message.end());
    Put<int32_t>(msg, o.Image.Width);
    Put<int32_t>(msg, o.Image.Height);
    Put<uint64_t>(msg, o.Image.Pixels.size());
    WriteAll(fds[1], msg.data(), msg.size());
    WriteAll(fds[1], o.Image.Pixels.data(), o.Image.Pixels.size());
    close(fds[1]);
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the parent, which must
    // run only there.
    _exit(0);
  }
  // The read below reports the end of data only when no write end is open. Were the parent to keep
  // its own, it would wait for the deadline after every decode.
  close(fds[1]);
  DecodeOutcome o;
  if (pid < 0) {
    close(fds[0]);
    o.Message = "fork failed";
    return o;
  }
  std::vector<uint8_t> data;
  char buf[65536];
  // A child that waits without spending processor time (a deadlock) is
  // stopped by the clock, with room for a loaded machine.
  const auto deadline = start + std::chrono::milliseconds(int64_t(timeoutMs) * kWallClockFactor);
  bool timedOut = false;
  // The pipe is drained before the child is waited for: it holds a limited amount, and a child
  // blocked writing a large image would never exit.
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most a second at a time, which also keeps the value within an int; the loop then
    // works out the remaining time again.
    int pr = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    ssize_t k = read(fds[0], buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    // Zero bytes mean that the child's end is closed, whether it finished or died; the exit status
    // decides which.
    if (k <= 0) break;
    data.insert(data.end(), buf, buf + k);
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  // The wait is needed after a kill too, or the child would remain as a zombie. wait4 also gives
  // the processor time of this one child, which the limit check needs.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  o.Seconds = seconds();
  // Tested before the signals, because the parent's own SIGKILL would otherwise be reported as a
  // crash.
  if (timedOut) {
    o.Result = DecodeOutcome::TimedOut;
    o.Message = "no result after " + std::to_string(timeoutMs) + " ms on the clock";
    return o;
  }
  // The signal alone does not prove a timeout, since something else may send SIGKILL. With a limit
  // of 2000 ms, a child killed after 0.3 s of processor time falls through to the crash case
  // below.
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL) &&
      CpuSecondsOf(usage) >= double(timeoutMs) / 1000.0) {
    o.Result = DecodeOutcome::TimedOut;
    o.Message = "no result after " + std::to_string(timeoutMs) + " ms of processor time";
    return o;
  }
  if (WIFSIGNALED(status)) {
    o.Result = DecodeOutcome::Crashed;
    o.Message = std::string("signal ") + strsignal(WTERMSIG(status));
    return o;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kLeakExit) {
    o.Result = DecodeOutcome::Crashed;
    o.Message = "the decoder leaked memory (see the leak report above)";
    return o;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    o.Result = DecodeOutcome::Crashed;
    o.Message = "exit status " + std::to_string(WEXITSTATUS(status)) + " (sanitizer report or abort?)";
    return o;
  }
  size_t pos = 0;
  int32_t kind = 0, w = 0, h = 0;
  uint32_t msgLen = 0;
  uint64_t pixels = 0;
  // Exit status 0 does not prove that a result was sent: a decoder that itself calls exit(0)
  // arrives here with no data.
  if (!Get(data, pos, kind) || !Get(data, pos, msgLen) || pos + msgLen > data.size()) {
    o.Result = DecodeOutcome::Crashed;
    o.Message = "the decoder process ended without a result";
    return o;
  }
  o.Message.assign(reinterpret_cast<const char*>(data.data() + pos), msgLen);
  pos += msgLen;
  // The pixels must fill the rest of the data exactly, so a message cut short or one with extra
  // bytes is refused before anything is copied.
  if (!Get(data, pos, w) || !Get(data, pos, h) || !Get(data, pos, pixels) || pos + pixels != data.size()) {
    o.Result = DecodeOutcome::Crashed;
    o.Message = "the decoder process sent a broken result";
    return o;
  }
  o.Result = static_cast<DecodeOutcome::Kind>(kind);
  o.Image.Width = w;
  o.Image.Height = h;
  o.Image.Pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
  return o;
}

// ---------------------------------------------------------------------------
// Conformance runs.

std::vector<FileReport> RunConformance(const CorpusSuite& suite, const ConformanceOptions& options,
                                       const Decoder& decode) {
  // Entries marked "ref" and those the filter refuses leave no report; every other selected entry
  // leaves one and counts as passed, failed or skipped.
  std::vector<FileReport> reports;
  int passed = 0, failed = 0, skipped = 0;
  const bool verbose = Verbose();
  // Without the peer the files are still decoded, but the test does not pass.
  std::string peerMissing;
  if (!options.Peer.empty() && !PeerAvailable(options.Peer, &peerMissing)) ReportMissingPeer(peerMissing);
  for (const CorpusEntry& e : suite.Select("", options.Extensions)) {
    if (e.Expect == "ref") continue;
    if (options.Filter && !options.Filter(e)) continue;
    FileReport rep;
    rep.RelPath = e.RelPath;
    rep.Expect = e.Expect;
    auto skip = options.Skip.find(e.RelPath);
    if (skip != options.Skip.end()) {
      rep.Skipped = true;
      rep.Detail = "skipped: " + skip->second;
    } else {
      std::vector<uint8_t> bytes;
      std::string problem;
      try {
        bytes = ReadFileBytes(e.FullPath);
        // Checked before decoding, so that a damaged copy is reported as a fault of the corpus
        // file and not of the decoder.
        if (options.CheckChecksums) problem = VerifyEntry(e, bytes);
      } catch (const std::exception& ex) {
        problem = ex.what();
      }
      if (!problem.empty()) {
        rep.Detail = "corpus file: " + problem;
      } else {
        DecodeOutcome o = RunDecoderIsolated(decode, bytes, e.FullPath, options.TimeoutMs);
        std::string what = std::string(KindName(o.Result)) + (o.Message.empty() ? "" : " (" + o.Message + ")");
        // A crash or a timeout fails the file whatever the manifest expects, broken files
        // included.
        if (o.Result == DecodeOutcome::Crashed || o.Result == DecodeOutcome::TimedOut) {
          rep.Detail = what;
        } else if (e.Expect == "good") {
          // A good file must decode, and its pixels must fill width x height x 4 bytes: a 3x2
          // image needs 24.
          if (o.Result != DecodeOutcome::Decoded) {
            rep.Detail = "a good file was rejected: " + what;
          } else if (o.Image.Empty() ||
                     o.Image.Pixels.size() != static_cast<size_t>(o.Image.Width) * o.Image.Height * 4) {
            rep.Detail = "decoded to an empty or inconsistent image";
          } else if (!options.Peer.empty() && peerMissing.empty()) {
            // The manifest's column of the peer's program.
            auto pr = e.Peers.find(options.Peer == "imagemagick-srgb" ? "imagemagick" : options.Peer);
            // A per-file allowance replaces the general tolerance, and its rule is quoted in the
            // report so that the reader sees why a difference was let through.
            const Allowance allowance =
                options.AllowanceOf ? options.AllowanceOf(e) : Allowance{options.Tolerance, ""};
            const std::string rule = allowance.Rule.empty() ? "" : " (within " + std::to_string(allowance.Tolerance) +
                                                                      ": " + allowance.Rule + ")";
            // A recorded verdict other than "ok" means the peer cannot serve as a reference, so it
            // is not run. A file without a recorded verdict is still compared.
            if (pr != e.Peers.end() && pr->second != "ok") {
              rep.Passed = true;
              rep.Detail = "decoded; " + options.Peer + " rejects this file (" + pr->second + "), not compared";
            } else {
              std::string perr;
              auto peerImg = PeerDecode(options.Peer, e.FullPath, &perr);
              // An installed peer that fails on this one file does not count against the decoder,
              // which has already produced a consistent image.
              if (!peerImg) {
                rep.Passed = true;
                rep.Detail = "decoded; peer failed, not compared: " + perr;
              } else {
                ImageDiff d = CompareImages(o.Image, *peerImg, allowance.Tolerance);
                if (!d.SameSize) {
                  rep.Detail = "size " + std::to_string(o.Image.Width) + "x" + std::to_string(o.Image.Height) +
                               " differs from " + options.Peer + "'s " + std::to_string(peerImg->Width) + "x" +
                               std::to_string(peerImg->Height);
                } else if (d.DifferentPixels > 0) {
                  rep.Detail = "differs from " + options.Peer + ": " + d.Describe() + rule;
                } else {
                  rep.Passed = true;
                  rep.Detail = "matches " + options.Peer + rule;
                }
              }
            }
          } else {
            rep.Passed = true;
            rep.Detail = "decoded";
          }
        } else if (e.Expect == "bad") {
          // Only our own error passes for a broken file; a foreign exception such as
          // std::bad_alloc fails it as surely as a decoded image does.
          if (o.Result == DecodeOutcome::RaisedOurError) {
            rep.Passed = true;
            rep.Detail = what;
          } else if (o.Result == DecodeOutcome::Decoded) {
            rep.Detail = "a broken file was accepted";
          } else {
            rep.Detail = "a broken file " + what + " instead of raising our error";
          }
        } else {
          // edge, questionable or anything else: either way, but cleanly.
          rep.Passed = o.Result != DecodeOutcome::RaisedOtherError;
          // Crashes and timeouts were dealt with above, so a foreign exception is the only outcome
          // that fails here.
          rep.Detail = what;
        }
      }
    }
    if (rep.Skipped) ++skipped;
    else if (rep.Passed) ++passed;
    else ++failed;
    // ADD_FAILURE marks the test as failed without leaving the function, so the remaining files
    // still run.
    if (!rep.Passed && !rep.Skipped) { ADD_FAILURE() << suite.Name() << "/" << e.RelPath << " [" << e.Expect << "]: " << rep.Detail; }
    if (verbose) std::cout << "[corpus " << suite.Name() << "] " << e.RelPath << " [" << e.Expect << "] "
                           << (rep.Skipped ? "SKIP" : rep.Passed ? "ok" : "FAIL") << ": " << rep.Detail << "\n";
    reports.push_back(std::move(rep));
  }
  std::cout << "[corpus " << suite.Name() << "] " << reports.size() << " files: " << passed << " passed, " << failed
            << " failed, " << skipped << " skipped\n";
  return reports;
}

}  // namespace vtest
