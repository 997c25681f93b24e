// The library's optional debug log, and this unit's start-up and shut-down.
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/io/ieprnform.h"
#include "imagelib/io/ietwain.h"
#include "platform/winapi/Vfw.h"

std::string IEDebugLogFile;
std::function<TDateTime()> IEDebugLogClock;

namespace pictorio_debuglog_cpp {

std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
FILE* gLog = nullptr;

void CloseLog() {
  if (gLog) std::fclose(gLog);
  gLog = nullptr;
}

}  // namespace pictorio_debuglog_cpp

void IEAppendLogLine(FILE*& File, const std::string& FileName, const std::string& Message, const char* What) {
  // The file is reopened for each line, so that a changed name takes effect.
  if (File) std::fclose(File);
  File = std::fopen(FileName.c_str(), "ab");
  if (!File) throw EInOutError(Format("Cannot open the %s \"%s\". %s", {What, FileName, SysErrorMessage(errno)}));
  const TDateTime now = IEDebugLogClock ? IEDebugLogClock() : Now();
  const std::string line = FormatDateTime(FormatSettings.ShortDateFormat, now) + " " +
                           FormatDateTime(FormatSettings.LongTimeFormat, now) + " : " + Message + "\r\n";
  if (std::fwrite(line.data(), 1, line.size(), File) != line.size() || std::fflush(File) != 0) {
    const int err = errno;
    std::fclose(File);
    File = nullptr;
    throw EInOutError(Format("Cannot write the %s \"%s\". %s", {What, FileName, SysErrorMessage(err)}));
  }
}

void IEWriteDebugLog(const std::string& Message) {
  using namespace pictorio_debuglog_cpp;
  std::lock_guard<std::mutex> lock(LogLock());
  if (IEDebugLogFile.empty()) return;
  IEAppendLogLine(gLog, IEDebugLogFile, Message, "debug log");
}

void IEPictorIOStartup() {
  IETempFolder.clear();
  // The LZW hooks start empty (a filter takes the empty hook as "no coder");
  // the library's start-up then points them at its coders.
  IEDefaultGIFLZWDecoder = nullptr;
  IEDefaultGIFLZWEncoder = nullptr;
  IEDefaultTIFFLZWDecoder = nullptr;
  IEDefaultTIFFLZWEncoder = nullptr;
  IERegisterBuiltInFileFormats();
  IEAVIFileInitialized = 0;
  IETWainLogStartup();
  IEColorConvertHook = IEConvertColorRow;
  IEColorManagementEnabled = false;
  // The print-preview buttons load their glyphs from the resource store.
  IERegisterPrintGlyphs();
}

void IEPictorIOShutdown() {
  IEFreeIOPlugins();
  IEFreeFileFormats();
  IEFreeWinInetLibrary();
  if (IEAVIFileInitialized) AVIFileExit();
  {
    std::lock_guard<std::mutex> lock(pictorio_debuglog_cpp::LogLock());
    pictorio_debuglog_cpp::CloseLog();
    IEDebugLogFile.clear();
  }
  IETWainLogShutdown();
  IETempFolder.clear();
}
