// The Internet calls over POSIX sockets: handles, connecting, the request
// and the response reader.
#include "platform/winapi/WinInet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/winapi/WinInetInternal.h"

namespace wininet_cpp {

// Only A to Z change, so the result does not depend on the process locale. It prepares names,
// schemes and codings for comparison without regard to case.
std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return S;
}

// Moves both ends inwards past spaces and tabs only; other control characters stay. A text of
// nothing but blanks ends with a equal to b and gives an empty string.
std::string Trim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && (S[a] == ' ' || S[a] == '\t')) a++;
  while (b > a && (S[b - 1] == ' ' || S[b - 1] == '\t')) b--;
  return S.substr(a, b - a);
}

// Returns at least one element, even for empty input, so callers may use back() without a check.
// Empty items are kept: "5,,6" gives "5", "" and "6", which lets the number check in ParseField
// reject the middle one.
std::vector<std::string> SplitCommas(const std::string& S) {
  std::vector<std::string> out;
  size_t a = 0;
  for (;;) {
    const size_t c = S.find(',', a);
    out.push_back(Trim(S.substr(a, c == std::string::npos ? std::string::npos : c - a)));
    if (c == std::string::npos) return out;
    a = c + 1;
  }
}

// Empty text is not a number here, and neither is a sign. Callers also limit the length before
// converting, because a long run of digits would make the standard conversions throw.
bool AllDigits(const std::string& S) {
  return !S.empty() && std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Used on text that is placed in the request head, where a CR or LF inside a value would start a
// new header line.
bool HasLineBreak(const std::string& S) { return S.find_first_of("\r\n") != std::string::npos; }

}  // namespace wininet_cpp

namespace wininet {

using wininet_cpp::AllDigits;
using wininet_cpp::Lower;
using wininet_cpp::SplitCommas;
using wininet_cpp::Trim;

// ---------------------------------------------------------------- response

bool THttpResponse::More(DWORD& Error) {
  if (failed_) {
    Error = ERROR_INTERNET_CONNECTION_ABORTED;
    return false;
  }
  if (eof_) return false;
  // Consumed bytes are dropped before growing: all at once when nothing is left, or by shifting
  // once the used front exceeds kMaxHead. Both change pos_, so absolute buffer positions held by a
  // caller are stale after this call.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > kMaxHead) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t old = buf_.size();
  // The buffer is enlarged so the source can write straight into it, then cut back to what
  // arrived. A result of -1 counts as 0 here, which restores the old size.
  buf_.resize(old + 16384);
  const int64_t k = source_.Receive(&buf_[old], 16384, Error);
  buf_.resize(old + size_t(std::max<int64_t>(k, 0)));
  if (k < 0) {
    failed_ = true;
    return false;
  }
  if (k == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

// Takes one line out of the buffer, reading more until a newline turns up. The line is returned
// without its LF or CRLF, and pos_ moves past the ending. On failure pos_ stays before the
// unfinished line.
bool THttpResponse::ReadLine(std::string& Line, DWORD& Error) {
  size_t scanned = pos_;
  for (;;) {
    const void* nl = std::memchr(buf_.data() + scanned, '\n', buf_.size() - scanned);
    if (nl) {
      const size_t end = size_t(static_cast<const char*>(nl) - buf_.data());
      size_t len = end - pos_;
      headBytes_ += len + 1;
      if (len > kMaxLine || headBytes_ > kMaxHead) {
        Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return false;
      }
      // A bare LF is accepted as a line ending too; the CR is removed only if it is there.
      if (len > 0 && buf_[end - 1] == '\r') len--;
      Line.assign(buf_, pos_, len);
      pos_ = end + 1;
      return true;
    }
    // Without this check a peer that never sends a newline would make the buffer grow without end.
    if (buf_.size() - pos_ > kMaxLine) {
      Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return false;
    }
    // The scan position is kept relative to pos_, since More may shift the buffer. Only the new
    // bytes are then searched: with 100 bytes pending, the next search starts at pos_ + 100.
    const size_t offset = buf_.size() - pos_;
    if (!More(Error)) {
      // The stream ended in the middle of a line. More sets no error for a plain end, so it is
      // supplied here.
      if (eof_) Error = ERROR_INTERNET_CONNECTION_ABORTED;
      return false;
    }
    scanned = pos_ + offset;
  }
}

bool THttpResponse::ParseField(const std::string& Line, DWORD& Error) {
  // Set in advance so that every early return below carries it. After a true result the value of
  // Error means nothing.
  Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  const size_t colon = Line.find(':');
  if (colon == 0 || colon == std::string::npos) return false;
  const std::string name = Lower(Line.substr(0, colon));
  // Rejects blanks and control characters in the name, including a space before the colon, as in
  // "Content-Length : 5".
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  const std::string value = Trim(Line.substr(colon + 1));
  if (name == "content-length") {
    // Repeated lengths are allowed only if they agree: "5, 5" gives 5, while "5, 6" fails, and the
    // same holds across separate fields. An empty value fails as well. The limit of 18 digits
    // keeps stoll within 64 bits.
    for (const std::string& v : SplitCommas(value)) {
      if (!AllDigits(v) || v.size() > 18) return false;
      const int64_t n = std::stoll(v);
      if (contentLength_ >= 0 && contentLength_ != n) return false;
      contentLength_ = n;
    }
  } else if (name == "transfer-encoding") {
    // Only the last coding decides how the body ends: "gzip, chunked" is chunked, while "gzip"
    // alone means the body runs until the connection closes. The codings themselves are not
    // undone; the reader only removes the chunk framing.
    const std::vector<std::string> codings = SplitCommas(value);
    chunked_ = Lower(codings.back()) == "chunked";
    closeDelimited_ = !chunked_;
  } else if (name == "location") {
    location_ = value;
  }
  return true;
}

// Reads status lines and fields until a final response arrives, then settles how the body is
// delimited: none, by length, by chunks or by the closing of the connection. It must succeed
// before ReadBody is used, since that relies on left_ and done_ as set here.
bool THttpResponse::ReadHead(DWORD& Error) {
  for (int interim = 0;; interim++) {
    std::string line;
    if (!ReadLine(line, Error)) return false;
    Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // "HTTP/1.x NNN reason"
    if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0 || !isdigit(static_cast<unsigned char>(line[5])) ||
        line[6] != '.' || !isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ')
      return false;
    const std::string code = line.substr(9, 3);
    // The code must be exactly three digits, so "HTTP/1.1 2000" fails on its thirteenth character.
    // A missing reason text is accepted.
    if (!AllDigits(code) || (line.size() > 12 && line[12] != ' ')) return false;
    status_ = std::stoi(code);
    if (status_ < 100) return false;
    // Each head starts afresh, so fields of an interim response cannot affect the final one, for
    // example through a conflicting length.
    contentLength_ = -1;
    chunked_ = closeDelimited_ = false;
    location_.clear();
    for (;;) {
      if (!ReadLine(line, Error)) return false;
      if (line.empty()) break;
      // A line starting with a blank would continue the previous field; such folded fields are
      // refused rather than joined.
      if (line[0] == ' ' || line[0] == '\t' || !ParseField(line, Error)) {
        Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return false;
      }
    }
    // Other 1xx responses are interim and another head follows them. 101 ends the loop because no
    // further HTTP head comes after a protocol switch.
    if (status_ >= 200 || status_ == 101) break;
    if (interim + 1 >= kMaxInterim) {
      Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return false;
    }
  }
  // A transfer coding that does not end in chunked overrides any Content-Length, so ReadSome reads
  // until the stream ends.
  if (closeDelimited_) contentLength_ = -1;
  if (status_ == 204 || status_ == 304) {
    // These carry no body, whatever their fields say.
    done_ = true;
    contentLength_ = -1;
    chunked_ = false;
  } else if (!chunked_ && contentLength_ >= 0) {
    left_ = contentLength_;
    // A length of zero finishes the body at once; ReadBody then returns 0 without touching the
    // socket.
    done_ = left_ == 0;
  }
  return true;
}

// Parses the hexadecimal size into left_. Text after a semicolon or blank is ignored: "1A;x=y"
// gives 1 * 16 + 10 = 26.
bool THttpResponse::ReadChunkSize(DWORD& Error) {
  std::string line;
  if (!ReadLine(line, Error)) return false;
  Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  // Leading zeros are skipped so they do not use up the digit limit. Up to 15 significant digits
  // are 60 bits, which fit the signed 64-bit count.
  size_t i = 0;
  while (i < line.size() && line[i] == '0') i++;
  int64_t n = 0;
  size_t digits = 0;
  for (; i < line.size() && isxdigit(static_cast<unsigned char>(line[i])); i++, digits++) {
    if (digits >= 15) return false;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'B' and 'b' both
    // give 11.
    const char c = line[i];
    n = n * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  // The index counts the skipped zeros as well, so "0" is a valid size while an empty line or ";x"
  // is not.
  const bool anyDigit = i > 0;
  if (!anyDigit) return false;
  if (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t') return false;
  left_ = n;
  return true;
}

// Discards the fields after the last chunk up to the empty line that ends them; their contents are
// not interpreted.
bool THttpResponse::ReadTrailer(DWORD& Error) {
  std::string line;
  do {
    if (!ReadLine(line, Error)) return false;
  } while (!line.empty());
  return true;
}

// Bytes of the body: from the buffer, else straight from the source.
int64_t THttpResponse::ReadSome(char* Buffer, size_t Size, DWORD& Error) {
  if (chunked_ && left_ == 0) {
    // Chunk data is followed by a line break of its own. It is consumed here, before the next size
    // line, and anything else in its place means the framing is broken. The first chunk has no
    // such line before it.
    if (chunkStarted_) {
      std::string line;
      if (!ReadLine(line, Error)) return -1;
      if (!line.empty()) {
        Error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return -1;
      }
    }
    if (!ReadChunkSize(Error)) return -1;
    chunkStarted_ = true;
    if (left_ == 0) {
      if (!ReadTrailer(Error)) return -1;
      done_ = true;
      return 0;
    }
  }
  // The read is capped at what is left of the body or chunk. For chunks this keeps the next line
  // break and size line in place for ReadLine instead of handing them out as data.
  const bool bounded = chunked_ || contentLength_ >= 0;
  if (bounded) Size = size_t(std::min<int64_t>(int64_t(Size), left_));
  int64_t k;
  // Bytes that arrived together with the head must go out first. Only when the buffer is used up
  // does the source write directly into the caller's memory, which saves a copy and keeps the
  // order.
  if (pos_ < buf_.size()) {
    k = int64_t(std::min(Size, buf_.size() - pos_));
    std::memcpy(Buffer, buf_.data() + pos_, size_t(k));
    pos_ += size_t(k);
  } else if (eof_) {
    k = 0;
  } else {
    k = source_.Receive(Buffer, Size, Error);
    if (k < 0) {
      failed_ = true;
      return -1;
    }
    if (k == 0) eof_ = true;
  }
  // The end of the stream is a normal finish only for a body without a known size. With a length
  // or chunk still open, the body was cut short and this is an error.
  if (k == 0) {
    if (bounded) {
      Error = ERROR_INTERNET_CONNECTION_ABORTED;
      return -1;
    }
    done_ = true;
    return 0;
  }
  if (bounded) {
    left_ -= k;
    if (!chunked_ && left_ == 0) done_ = true;
  }
  return k;
}

// With Fill it keeps reading until Size bytes are there or the body ends; without it, it returns
// after the first piece. Zero means the end of the body, or that Size was zero.
int64_t THttpResponse::ReadBody(char* Buffer, size_t Size, bool Fill, DWORD& Error) {
  if (failed_) {
    Error = error_;
    return -1;
  }
  size_t got = 0;
  while (got < Size && !done_) {
    const int64_t k = ReadSome(Buffer + got, Size - got, Error);
    if (k < 0) {
      // The bytes read so far are given; the failure comes with the next call.
      failed_ = true;
      error_ = Error;
      return got > 0 ? int64_t(got) : -1;
    }
    if (k == 0) break;
    got += size_t(k);
    if (!Fill) break;
  }
  return int64_t(got);
}

// Three bytes become four digits, and a shorter rest is padded with '='. For "Ma" the bits 010011
// 010110 0001(00) give 19, 22 and 4, so "TWE="; "M" alone gives "TQ==".
std::string Base64(const std::string& Text) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < Text.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(Text[i])) << 16 | uint32_t(uint8_t(Text[i + 1])) << 8 | uint8_t(Text[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < Text.size()) {
    const bool two = i + 1 < Text.size();
    const uint32_t v = uint32_t(uint8_t(Text[i])) << 16 | (two ? uint32_t(uint8_t(Text[i + 1])) << 8 : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace wininet

// ---------------------------------------------------------------- handles

namespace wininet_cpp {

// Each thread has its own last error. Successful calls do not clear it, so it is meaningful only
// right after a failure on the same thread.
thread_local DWORD gLastError = 0;
std::atomic<DWORD> gConnectTimeout{INTERNET_DEFAULT_TIMEOUT_MS};
std::atomic<DWORD> gReceiveTimeout{INTERNET_DEFAULT_TIMEOUT_MS};
std::atomic<int32_t> gLibraryLoads{0};
// The library handle: any address that is not nil.
const char gLibraryTag = 0;

// Records the error and returns FALSE, so a caller can fail in a single return statement. FailNil
// does the same for functions that return a handle.
BOOL Fail(DWORD Error) {
  gLastError = Error;
  return FALSE;
}

HINTERNET FailNil(DWORD Error) {
  gLastError = Error;
  return nullptr;
}

// poll's wait for a time-out in milliseconds; 0xFFFFFFFF waits without end.
int PollWait(DWORD Ms) { return Ms == 0xFFFFFFFFu ? -1 : int(std::min<DWORD>(Ms, INT_MAX)); }

// Owns a connected non-blocking descriptor and closes it on destruction. Waiting is done with
// poll, so the time-out applies to each wait for progress, not to a whole transfer.
class TSocket : public wininet::TByteSource {
 public:
  TSocket(int Fd, DWORD ReceiveTimeout) : fd_(Fd), timeout_(ReceiveTimeout) {}
  ~TSocket() override { ::close(fd_); }
  int64_t Receive(char* Buffer, size_t Size, DWORD& Error) override {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, PollWait(timeout_));
      // A signal interrupted the wait; it starts again with the full time-out.
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        Error = ERROR_INTERNET_TIMEOUT;
        return -1;
      }
      if (r < 0) break;
      const ssize_t k = ::recv(fd_, Buffer, Size, 0);
      // Zero is passed on and means that the peer closed its side; THttpResponse treats it as the
      // end of the stream.
      if (k >= 0) return k;
      // The socket can turn out to have nothing to read even after poll reported it, so these
      // cases go back to waiting.
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    Error = ERROR_INTERNET_CONNECTION_ABORTED;
    return -1;
  }
  // Sends the whole text or fails. The kernel may take only part of it, so the loop continues from
  // the first unsent byte and waits for room when the send buffer is full.
  bool SendAll(const std::string& Data, DWORD& Error) {
    size_t done = 0;
    while (done < Data.size()) {
      // MSG_NOSIGNAL makes a connection closed by the peer come back as an error; otherwise
      // SIGPIPE would by default end the process.
      const ssize_t k = ::send(fd_, Data.data() + done, Data.size() - done, MSG_NOSIGNAL);
      if (k > 0) {
        done += size_t(k);
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, PollWait(timeout_));
        if (r == 0) {
          Error = ERROR_INTERNET_TIMEOUT;
          return false;
        }
        if (r > 0 || errno == EINTR) continue;
      }
      Error = ERROR_INTERNET_CONNECTION_ABORTED;
      return false;
    }
    return true;
  }

 private:
  int fd_;
  DWORD timeout_;
};

// A host as written in an address ("[::1]" keeps its brackets) without them.
std::string BareHost(const std::string& Host) {
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') return Host.substr(1, Host.size() - 2);
  return Host;
}

// A connected non-blocking socket, or -1 with Error set.
int OpenSocket(const std::string& Host, uint16_t Port, DWORD Timeout, DWORD& Error) {
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are requested and tried in the order the resolver returns them,
  // until one connects. The time-out applies to each address separately.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(BareHost(Host).c_str(), std::to_string(Port).c_str(), &hints, &list) != 0 || !list) {
    Error = ERROR_INTERNET_NAME_NOT_RESOLVED;
    return -1;
  }
  Error = ERROR_INTERNET_CANNOT_CONNECT;
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // A non-blocking connect usually reports that it is still in progress. The socket becomes
    // writable once the attempt is over, whether it worked or not, so SO_ERROR has to be read for
    // the real outcome.
    if (rc < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      do rc = ::poll(&p, 1, PollWait(Timeout));
      while (rc < 0 && errno == EINTR);
      int soError = 0;
      socklen_t len = sizeof soError;
      // This stays set if later addresses fail in another way, so one time-out among several
      // failed addresses is reported as a time-out.
      if (rc == 0) Error = ERROR_INTERNET_TIMEOUT;
      rc = rc > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0 ? 0 : -1;
    }
    if (rc < 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd >= 0) {
    // Sends small writes at once instead of letting them wait to be merged with later data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// "host", "host:port" or "[v6]:port"; false when the port is not 1..65535.
bool SplitHostPort(const std::string& Text, std::string& Host, uint16_t& Port) {
  size_t colon = std::string::npos;
  // In a bracketed address the colons belong to the host, so the port is looked for only right
  // after the bracket: "[::1]:8080" gives "[::1]" and 8080. An IPv6 address without brackets is
  // refused.
  if (!Text.empty() && Text[0] == '[') {
    const size_t close = Text.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < Text.size()) {
      if (Text[close + 1] != ':') return false;
      colon = close + 1;
    }
  } else {
    colon = Text.find(':');
  }
  Host = Text.substr(0, colon);
  Port = INTERNET_DEFAULT_HTTP_PORT;
  if (colon != std::string::npos) {
    const std::string p = Text.substr(colon + 1);
    // The length is checked before stoi runs, so the conversion cannot overflow. "host:" fails
    // too, because its port text is empty.
    if (!AllDigits(p) || p.size() > 5 || std::stoi(p) < 1 || std::stoi(p) > 65535) return false;
    Port = uint16_t(std::stoi(p));
  }
  return !Host.empty() && !HasLineBreak(Host) && Host.find_first_of(" \t/") == std::string::npos;
}

// Where a request goes: the server and the path (with its query).
struct TTarget {
  std::string Host;
  uint16_t Port = INTERNET_DEFAULT_HTTP_PORT;
  std::string Path;
};

// The target a redirect names: an http address, "//host/path", an absolute
// path or one relative to the current path's folder. False for another
// scheme or a malformed address.
bool ResolveLocation(const TTarget& Base, std::string Location, TTarget& Out) {
  // The fragment is meant for the client alone and is not sent to a server.
  const size_t hash = Location.find('#');
  if (hash != std::string::npos) Location.erase(hash);
  Location = Trim(Location);
  if (Location.empty() || HasLineBreak(Location)) return false;
  const size_t colon = Location.find(':');
  const size_t slash = Location.find_first_of("/?");
  std::string authorityAndPath;
  // A colon names a scheme only if it comes before the first slash or question mark. So
  // "page?t=1:2" is a relative address, not one with a scheme.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    if (Lower(Location.substr(0, colon)) != "http" || Location.compare(colon + 1, 2, "//") != 0) return false;
    authorityAndPath = Location.substr(colon + 3);
  } else if (Location.compare(0, 2, "//") == 0) {
    authorityAndPath = Location.substr(2);
  } else {
    // The last three forms stay on the same server, so host and port are taken over and only the
    // path changes.
    Out = Base;
    if (Location[0] == '/')
      Out.Path = Location;
    else if (Location[0] == '?')
      Out.Path = Base.Path.substr(0, Base.Path.find('?')) + Location;
    else
      Out.Path = Base.Path.substr(0, Base.Path.substr(0, Base.Path.find('?')).rfind('/') + 1) + Location;
    return true;
  }
  const size_t end = authorityAndPath.find_first_of("/?");
  if (!SplitHostPort(authorityAndPath.substr(0, end), Out.Host, Out.Port)) return false;
  Out.Path = end == std::string::npos ? "/" : authorityAndPath.substr(end);
  if (Out.Path[0] == '?') Out.Path.insert(0, "/");
  return true;
}

// Bytes a request line cannot carry, written as %XX.
std::string EncodePath(const std::string& Path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : Path) {
    const auto b = static_cast<unsigned char>(c);
    // A space becomes %20, and a line break becomes %0D or %0A and so cannot end the request line
    // early. A percent sign passes unchanged, which keeps existing escapes from being encoded
    // twice.
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

enum class TKind { Root, Connect, Request };

// One type serves all three levels, with Kind telling which fields matter. Handles form a tree of
// root, connection and request: Parent is a plain back link, and freeing a handle frees its
// Children.
struct THandle {
  TKind Kind;
  THandle* Parent = nullptr;
  std::vector<THandle*> Children;
  DWORD ConnectTimeout = INTERNET_DEFAULT_TIMEOUT_MS;
  DWORD ReceiveTimeout = INTERNET_DEFAULT_TIMEOUT_MS;
  // Root.
  std::string Agent;
  bool UseProxy = false;
  std::string ProxyHost;
  uint16_t ProxyPort = INTERNET_DEFAULT_HTTP_PORT;
  // Connection.
  std::string Host;
  uint16_t Port = INTERNET_DEFAULT_HTTP_PORT;
  std::string User, Password;
  // Request.
  std::string Path;
  std::string Version;
  std::unique_ptr<TSocket> Socket;
  // Reads through Socket, so it is declared after it and therefore destroyed before it. Code that
  // replaces the socket has to drop the response first.
  std::unique_ptr<wininet::THttpResponse> Response;
};

// Guards the set of live handles and the links between them.
std::mutex gHandlesLock;
std::set<THandle*> gHandles;

// Looks the pointer up in the live set before reading through it, so a nil, closed or made-up
// handle gives ERROR_INVALID_HANDLE. A live handle of another level gives the separate type error.
THandle* Find(HINTERNET H, TKind Kind, DWORD& Error) {
  std::lock_guard<std::mutex> lock(gHandlesLock);
  auto* h = static_cast<THandle*>(H);
  if (!h || !gHandles.count(h)) {
    Error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (h->Kind != Kind) {
    Error = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
    return nullptr;
  }
  return h;
}

// Takes ownership, links the handle to its parent and makes it known to Find. The time-outs are
// copied at this moment, so changing them on the parent later affects only handles opened
// afterwards.
HINTERNET Add(std::unique_ptr<THandle> H, THandle* Parent) {
  std::lock_guard<std::mutex> lock(gHandlesLock);
  THandle* h = H.release();
  h->Parent = Parent;
  if (Parent) {
    h->ConnectTimeout = Parent->ConnectTimeout;
    h->ReceiveTimeout = Parent->ReceiveTimeout;
    Parent->Children.push_back(h);
  }
  gHandles.insert(h);
  return h;
}

// Frees H and what was opened from it; the lock is held.
void Free(THandle* H) {
  for (THandle* c : H->Children) {
    // Cleared because the parent is about to be deleted. Deleting a request also closes its socket
    // through the owning pointers.
    c->Parent = nullptr;
    Free(c);
  }
  gHandles.erase(H);
  delete H;
}

// The proxy of a proxy list: the "http=" entry or the first plain one.
bool ParseProxy(const std::string& List, std::string& Host, uint16_t& Port) {
  size_t a = 0;
  while (a < List.size()) {
    const size_t b = List.find_first_of(" ;", a);
    std::string entry = List.substr(a, b == std::string::npos ? std::string::npos : b - a);
    a = b == std::string::npos ? List.size() : b + 1;
    if (entry.empty()) continue;
    // Entries for other schemes are skipped: "ftp=a:21;http=b:8080" gives b and 8080. The first
    // entry that fits decides, and if it is malformed the whole list fails rather than trying the
    // next one.
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) {
      if (Lower(entry.substr(0, eq)) != "http") continue;
      entry.erase(0, eq + 1);
    }
    if (Lower(entry.substr(0, 7)) == "http://") entry.erase(0, 7);
    while (!entry.empty() && entry.back() == '/') entry.pop_back();
    return SplitHostPort(entry, Host, Port);
  }
  return false;
}

// Other 3xx codes, such as 304, are given to the caller as ordinary responses.
bool IsRedirect(int Status) {
  return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

}  // namespace wininet_cpp

HMODULE InternetLoadLibrary() {
  wininet_cpp::gLibraryLoads++;
  return reinterpret_cast<HMODULE>(const_cast<char*>(&wininet_cpp::gLibraryTag));
}

// Only the address of the tag is compared; nothing is unloaded. A call without a matching load
// fails, which keeps the count from going below zero.
BOOL InternetFreeLibrary(HMODULE Library) {
  if (reinterpret_cast<const char*>(Library) != &wininet_cpp::gLibraryTag || wininet_cpp::gLibraryLoads <= 0)
    return wininet_cpp::Fail(ERROR_INVALID_HANDLE);
  wininet_cpp::gLibraryLoads--;
  return TRUE;
}

int32_t InternetLibraryLoads() { return wininet_cpp::gLibraryLoads; }

DWORD InternetLastError() { return wininet_cpp::gLastError; }

// Creates the root that holds the agent text and the proxy choice for everything opened from it.
// The preconfigured access type acts like the direct one. Nothing is connected yet.
HINTERNET InternetOpenA(LPCSTR Agent, DWORD AccessType, LPCSTR Proxy, LPCSTR, DWORD) {
  auto h = std::make_unique<wininet_cpp::THandle>();
  h->Kind = wininet_cpp::TKind::Root;
  h->ConnectTimeout = wininet_cpp::gConnectTimeout;
  h->ReceiveTimeout = wininet_cpp::gReceiveTimeout;
  h->Agent = Agent ? Agent : "";
  // The agent text is copied into a header line of each request, so it must be a single line.
  if (wininet_cpp::HasLineBreak(h->Agent)) return wininet_cpp::FailNil(ERROR_INVALID_PARAMETER);
  if (AccessType == INTERNET_OPEN_TYPE_PROXY) {
    if (!Proxy || !wininet_cpp::ParseProxy(Proxy, h->ProxyHost, h->ProxyPort))
      return wininet_cpp::FailNil(ERROR_INVALID_PARAMETER);
    h->UseProxy = true;
  } else if (AccessType != INTERNET_OPEN_TYPE_DIRECT && AccessType != INTERNET_OPEN_TYPE_PRECONFIG) {
    return wininet_cpp::FailNil(ERROR_INVALID_PARAMETER);
  }
  return wininet_cpp::Add(std::move(h), nullptr);
}

// Closes the handle and everything opened from it, all under one hold of the lock.
BOOL InternetCloseHandle(HINTERNET Handle) {
  std::lock_guard<std::mutex> lock(wininet_cpp::gHandlesLock);
  auto* h = static_cast<wininet_cpp::THandle*>(Handle);
  if (!h || !wininet_cpp::gHandles.count(h)) return wininet_cpp::Fail(ERROR_INVALID_HANDLE);
  // Removes the handle from its parent's list; otherwise closing the parent later would free it a
  // second time.
  if (h->Parent) {
    auto& siblings = h->Parent->Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
  }
  wininet_cpp::Free(h);
  return TRUE;
}

// Only stores the server and the credentials; the network is first used in HttpSendRequestA. Port
// 0 selects the HTTP default.
HINTERNET InternetConnectA(HINTERNET Internet, LPCSTR ServerName, INTERNET_PORT ServerPort, LPCSTR UserName,
                           LPCSTR Password, DWORD Service, DWORD, DWORD_PTR) {
  DWORD error = 0;
  wininet_cpp::THandle* root = wininet_cpp::Find(Internet, wininet_cpp::TKind::Root, error);
  if (!root) return wininet_cpp::FailNil(error);
  if (Service != INTERNET_SERVICE_HTTP || !ServerName || !*ServerName)
    return wininet_cpp::FailNil(ERROR_INVALID_PARAMETER);
  auto h = std::make_unique<wininet_cpp::THandle>();
  h->Kind = wininet_cpp::TKind::Connect;
  h->Host = ServerName;
  h->Port = ServerPort == 0 ? INTERNET_DEFAULT_HTTP_PORT : ServerPort;
  h->User = UserName ? UserName : "";
  h->Password = Password ? Password : "";
  if (wininet_cpp::HasLineBreak(h->Host) || h->Host.find_first_of(" \t/") != std::string::npos)
    return wininet_cpp::FailNil(ERROR_INTERNET_INVALID_URL);
  return wininet_cpp::Add(std::move(h), root);
}

// Prepares a GET request and sends nothing. A missing object name becomes "/", and a name without
// a leading slash gets one.
HINTERNET HttpOpenRequestA(HINTERNET Connect, LPCSTR Verb, LPCSTR ObjectName, LPCSTR Version, LPCSTR, LPCSTR*, DWORD,
                           DWORD_PTR) {
  DWORD error = 0;
  wininet_cpp::THandle* conn = wininet_cpp::Find(Connect, wininet_cpp::TKind::Connect, error);
  if (!conn) return wininet_cpp::FailNil(error);
  const std::string verb = Verb ? Verb : "GET";
  const std::string version = Version ? Version : "HTTP/1.1";
  if (verb != "GET" || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return wininet_cpp::FailNil(ERROR_INVALID_PARAMETER);
  auto h = std::make_unique<wininet_cpp::THandle>();
  h->Kind = wininet_cpp::TKind::Request;
  h->Path = ObjectName && *ObjectName ? ObjectName : "/";
  if (h->Path[0] != '/') h->Path.insert(0, "/");
  h->Version = version;
  return wininet_cpp::Add(std::move(h), conn);
}

// Builds and sends the request, reads the response head and follows redirects, each hop on a new
// connection. On success the response is left on the handle for HttpQueryInfoA and the read calls.
// Request bodies are refused.
BOOL HttpSendRequestA(HINTERNET Request, LPCSTR Headers, DWORD HeadersLength, LPVOID Optional, DWORD OptionalLength) {
  DWORD error = 0;
  wininet_cpp::THandle* req = wininet_cpp::Find(Request, wininet_cpp::TKind::Request, error);
  if (!req) return wininet_cpp::Fail(error);
  if (Optional && OptionalLength) return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
  const wininet_cpp::THandle* conn = req->Parent;
  const wininet_cpp::THandle* root = conn ? conn->Parent : nullptr;
  if (!root) return wininet_cpp::Fail(ERROR_INVALID_HANDLE);
  std::string extra;
  // A length of -1 means that the text is zero-terminated.
  if (Headers) extra = HeadersLength == DWORD(-1) ? std::string(Headers) : std::string(Headers, HeadersLength);
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
  // Trailing breaks were removed and exactly one is put back. Leftover ones would form an empty
  // line, and that ends the head too early.
  if (!extra.empty()) extra += "\r\n";
  req->Response.reset();
  req->Socket.reset();
  // The target is a local copy, so redirects do not change the handle; sending it again starts at
  // the original address.
  wininet_cpp::TTarget target{conn->Host, conn->Port, req->Path};
  for (int redirects = 0;; redirects++) {
    const std::string hostPort =
        target.Port == INTERNET_DEFAULT_HTTP_PORT ? target.Host : target.Host + ":" + std::to_string(target.Port);
    const std::string path = wininet_cpp::EncodePath(target.Path);
    // A proxy needs the full address in the request line to know where to forward; a server gets
    // just the path.
    std::string text = "GET " + (root->UseProxy ? "http://" + hostPort + path : path) + " " + req->Version + "\r\n";
    text += "Host: " + hostPort + "\r\n";
    if (!root->Agent.empty()) text += "User-Agent: " + root->Agent + "\r\n";
    // The connection's user name and password are used for the proxy only; without a proxy they
    // are not sent.
    if (root->UseProxy && !conn->User.empty()) {
      if (wininet_cpp::HasLineBreak(conn->User) || wininet_cpp::HasLineBreak(conn->Password))
        return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
      text += "Proxy-Authorization: Basic " + wininet::Base64(conn->User + ":" + conn->Password) + "\r\n";
    }
    // Asking the server to close fits the use of one socket per request, and lets a body without a
    // stated length end with the stream.
    text += "Connection: close\r\n" + extra + "\r\n";
    const int fd = root->UseProxy
                       ? wininet_cpp::OpenSocket(root->ProxyHost, root->ProxyPort, req->ConnectTimeout, error)
                       : wininet_cpp::OpenSocket(target.Host, target.Port, req->ConnectTimeout, error);
    if (fd < 0) return wininet_cpp::Fail(error);
    // The previous hop's response reads from the old socket, so it goes first. The new socket
    // object then owns the descriptor and closes it on every later path.
    req->Response.reset();
    req->Socket = std::make_unique<wininet_cpp::TSocket>(fd, req->ReceiveTimeout);
    if (!req->Socket->SendAll(text, error)) return wininet_cpp::Fail(error);
    req->Response = std::make_unique<wininet::THttpResponse>(*req->Socket);
    if (!req->Response->ReadHead(error)) {
      req->Response.reset();
      return wininet_cpp::Fail(error);
    }
    // A redirect status without a Location is returned as a normal result.
    if (!wininet_cpp::IsRedirect(req->Response->Status()) || req->Response->Location().empty()) return TRUE;
    wininet_cpp::TTarget next;
    // Five redirects are followed; a sixth redirect response fails. A redirect to another scheme,
    // such as https, fails as well.
    if (redirects == 5 || !wininet_cpp::ResolveLocation(target, req->Response->Location(), next)) {
      req->Response.reset();
      return wininet_cpp::Fail(ERROR_HTTP_REDIRECT_FAILED);
    }
    target = next;
  }
}

BOOL HttpQueryInfoA(HINTERNET Request, DWORD InfoLevel, LPVOID Buffer, DWORD* BufferLength, DWORD*) {
  DWORD error = 0;
  wininet_cpp::THandle* req = wininet_cpp::Find(Request, wininet_cpp::TKind::Request, error);
  if (!req) return wininet_cpp::Fail(error);
  // Of the upper 16 bits only the number flag is accepted, so other modifiers fail instead of
  // being ignored.
  if (!BufferLength || (InfoLevel & 0xFFFF0000u & ~HTTP_QUERY_FLAG_NUMBER))
    return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
  if (!req->Response) return wininet_cpp::Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  int64_t value;
  switch (InfoLevel & 0xFFFF) {
    case HTTP_QUERY_STATUS_CODE:
      value = req->Response->Status();
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
      value = req->Response->ContentLength();
      // No length is known, for example because the body is chunked without one or ends with the
      // connection.
      if (value < 0) return wininet_cpp::Fail(ERROR_HTTP_HEADER_NOT_FOUND);
      break;
    default:
      return wininet_cpp::Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  if (InfoLevel & HTTP_QUERY_FLAG_NUMBER) {
    // A length of 4 GiB or more does not fit a DWORD; it can still be read as text.
    if (value > 0xFFFFFFFFll) return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
    if (*BufferLength < sizeof(DWORD) || !Buffer) {
      *BufferLength = sizeof(DWORD);
      return wininet_cpp::Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const DWORD v = DWORD(value);
    std::memcpy(Buffer, &v, sizeof v);
    *BufferLength = sizeof v;
    return TRUE;
  }
  const std::string text = std::to_string(value);
  // When the buffer is too small the length reported includes the terminator, but on success it
  // does not. For status 200 the caller is told 4 first and then gets 3.
  if (!Buffer || *BufferLength < text.size() + 1) {
    *BufferLength = DWORD(text.size() + 1);
    return wininet_cpp::Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(Buffer, text.c_str(), text.size() + 1);
  *BufferLength = DWORD(text.size());
  return TRUE;
}

namespace wininet_cpp {

// Shared by both read calls. The count is zeroed before anything can fail, and a TRUE result with
// a count of zero marks the end of the body when bytes were asked for.
BOOL Read(HINTERNET File, LPVOID Buffer, DWORD Size, DWORD* Read, bool Fill) {
  if (Read) *Read = 0;
  DWORD error = 0;
  wininet_cpp::THandle* req = wininet_cpp::Find(File, wininet_cpp::TKind::Request, error);
  if (!req) return wininet_cpp::Fail(error);
  // A nil buffer is accepted if no bytes are asked for.
  if (!Read || (!Buffer && Size)) return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
  if (!req->Response) return wininet_cpp::Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const int64_t k = req->Response->ReadBody(static_cast<char*>(Buffer), Size, Fill, error);
  if (k < 0) return wininet_cpp::Fail(error);
  *Read = DWORD(k);
  return TRUE;
}

}  // namespace wininet_cpp

// Fills the whole buffer unless the body ends or fails first, so a short count does not mean that
// more data is merely late.
BOOL InternetReadFile(HINTERNET File, LPVOID Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead) {
  return wininet_cpp::Read(File, Buffer, NumberOfBytesToRead, NumberOfBytesRead, true);
}

// The buffer length field serves both ways: capacity on entry, bytes read on return, and 0 after a
// failed read. It has to be set again before the next call.
BOOL InternetReadFileExA(HINTERNET File, LPINTERNET_BUFFERSA BuffersOut, DWORD Flags, DWORD_PTR) {
  if (!BuffersOut || BuffersOut->dwStructSize != sizeof(INTERNET_BUFFERSA))
    return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
  DWORD read = 0;
  const BOOL ok =
      wininet_cpp::Read(File, BuffersOut->lpvBuffer, BuffersOut->dwBufferLength, &read, (Flags & IRF_NO_WAIT) == 0);
  BuffersOut->dwBufferLength = read;
  return ok;
}

BOOL InternetSetOptionA(HINTERNET Internet, DWORD Option, LPVOID Buffer, DWORD BufferLength) {
  if (Option != INTERNET_OPTION_CONNECT_TIMEOUT && Option != INTERNET_OPTION_RECEIVE_TIMEOUT)
    return wininet_cpp::Fail(ERROR_INTERNET_INVALID_OPTION);
  if (!Buffer || BufferLength != sizeof(DWORD)) return wininet_cpp::Fail(ERROR_INVALID_PARAMETER);
  DWORD ms;
  std::memcpy(&ms, Buffer, sizeof ms);
  // Without a handle the process-wide default changes, which InternetOpenA copies into new roots;
  // handles already open keep their values.
  if (!Internet) {
    (Option == INTERNET_OPTION_CONNECT_TIMEOUT ? wininet_cpp::gConnectTimeout : wininet_cpp::gReceiveTimeout) = ms;
    return TRUE;
  }
  // A handle of any level is accepted. The connection reads its time-out when it is made, so a new
  // receive time-out on a request takes effect with the next send, not on a response already being
  // read.
  std::lock_guard<std::mutex> lock(wininet_cpp::gHandlesLock);
  auto* h = static_cast<wininet_cpp::THandle*>(Internet);
  if (!wininet_cpp::gHandles.count(h)) return wininet_cpp::Fail(ERROR_INVALID_HANDLE);
  (Option == INTERNET_OPTION_CONNECT_TIMEOUT ? h->ConnectTimeout : h->ReceiveTimeout) = ms;
  return TRUE;
}
