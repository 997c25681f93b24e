#pragma once
// The HTTP response reader behind the Internet calls, apart from the
// sockets so that it can be fed from memory (the fuzz target does).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/winapi/WinInet.h"

namespace wininet {

// Where the response bytes come from.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Waits for bytes and stores up to Size of them: the count, 0 at the end
  // of the connection, -1 on failure with Error set.
  virtual int64_t Receive(char* Buffer, size_t Size, DWORD& Error) = 0;
};

// Limits of what a response head may hold.
constexpr size_t kMaxLine = 16384;
constexpr size_t kMaxHead = 65536;
constexpr int kMaxInterim = 8;

// One response read from a source: its head, then its body, decoded from
// its framing (Content-Length, chunked, or up to the end of the connection).
class THttpResponse {
 public:
  explicit THttpResponse(TByteSource& Source) : source_(Source) {}
  // Reads the status line and the header fields, skipping interim (1xx)
  // responses. False with Error set when the head is malformed, too large
  // or not all there.
  bool ReadHead(DWORD& Error);
  int Status() const { return status_; }
  // -1 unless the body is framed by a Content-Length (never when chunked).
  int64_t ContentLength() const { return chunked_ ? -1 : contentLength_; }
  bool Chunked() const { return chunked_; }
  // The Location field ("" without one).
  const std::string& Location() const { return location_; }
  // Reads body bytes into Buffer: with Fill until Size came or the body
  // ended, otherwise what one receive gives (or what is buffered). 0 at the
  // end of the body; -1 with Error when the body is cut short or malformed
  // (bytes read before the failure come first; the next call fails).
  int64_t ReadBody(char* Buffer, size_t Size, bool Fill, DWORD& Error);
  bool BodyDone() const { return done_; }

 private:
  // Makes at least one byte available; false at the end of the source
  // (eof_ set) or on failure (Error set, failed_).
  bool More(DWORD& Error);
  // One line without its line end; false at a premature end or past kMaxLine.
  bool ReadLine(std::string& Line, DWORD& Error);
  bool ParseField(const std::string& Line, DWORD& Error);
  bool ReadChunkSize(DWORD& Error);
  bool ReadTrailer(DWORD& Error);
  int64_t ReadSome(char* Buffer, size_t Size, DWORD& Error);

  TByteSource& source_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  int status_ = 0;
  int64_t contentLength_ = -1;
  bool chunked_ = false;
  bool closeDelimited_ = false;
  std::string location_;
  size_t headBytes_ = 0;
  // Body state: bytes left of the Content-Length or of the current chunk.
  int64_t left_ = 0;
  bool done_ = false;
  bool failed_ = false;
  DWORD error_ = ERROR_INTERNET_CONNECTION_ABORTED;
  bool chunkStarted_ = false;
};

// Base64 of Text (for Basic credentials).
std::string Base64(const std::string& Text);

}  // namespace wininet
