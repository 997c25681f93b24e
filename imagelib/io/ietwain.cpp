// Scanner settings, the scanner log and the clean-up of a scanner connection.
#include "imagelib/io/ietwain.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/iemio.h"
#include "imagelib/io/pictorio.h"
#include "platform/winapi/WinUser.h"

// Keeps the scanner log, fills in the default settings and tears down what a scanner connection
// left behind. One mutex guards the log's file name and its open stream, so writers and the
// start-up and shut-down steps cannot overlap. When a settings object is destroyed, it hands its
// shared record to the clean-up, which wraps the record in a temporary context, destroys the proxy
// window first and then unloads the library. Both steps report to the log as they go.
std::string IETWainLogFile;

namespace ietwain_cpp {

// The function-local static is built on the first call, so code that logs during static
// initialisation still finds a ready mutex.
std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
FILE* gLog = nullptr;

}  // namespace ietwain_cpp

void IEWriteTWainLog(const std::string& Message) {
  using namespace ietwain_cpp;
  std::lock_guard<std::mutex> lock(LogLock());
  // Tested under the lock because start-up and shut-down clear the name under the same lock.
  if (IETWainLogFile.empty()) return;
  IEAppendLogLine(gLog, IETWainLogFile, Message, "scanner log");
}

void IETWainLogStartup() {
  std::lock_guard<std::mutex> lock(ietwain_cpp::LogLock());
  IETWainLogFile.clear();
}

void IETWainLogShutdown() {
  using namespace ietwain_cpp;
  std::lock_guard<std::mutex> lock(LogLock());
  if (gLog) std::fclose(gLog);
  // Without the reset, a second shut-down would close the same stream twice.
  gLog = nullptr;
  IETWainLogFile.clear();
}

void IETWainDefaultContext(TIETWainContext& Context) {
  // The whole record is replaced, Shared and ParentWindow included, so a caller must set those two
  // after this call, as IETWainCleanup does.
  Context = TIETWainContext{};
  Context.State = 1;
  Context.OwnerWindow = GetActiveWindow();
  TIETWainIdentity& id = Context.AppId;
  id.Id = 0;
  id.MajorNum = 1;
  id.MinorNum = 0;
  id.Language = 13;  // English
  id.Country = 1;    // USA
  id.Info[0] = id.Manufacturer[0] = id.ProductFamily[0] = id.ProductName[0] = ' ';
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  id.SupportedGroups = 3;  // control and image
}

bool IETW_UnloadSourceManager(TIETWainContext& Context, bool Force) {
  IEWriteTWainLog("IETW_UnloadSourceManager");
  TIETWainShared* shared = Context.Shared;
  // With Force but no loaded library, control falls to the State 2 test; a fresh context is in
  // State 1 and simply returns true.
  if (Force && shared && shared->LibraryHandle) {
    dlclose(shared->LibraryHandle);
    shared->LibraryHandle = nullptr;
    shared->EntryPoint = nullptr;
    Context.State = 1;
    IEWriteTWainLog("  IETW_UnloadSourceManager : Unload OK");
  } else if (Context.State == 2) {
    // Kept loaded for the next connection.
    Context.LibraryHandle = nullptr;
    Context.EntryPoint = nullptr;
    Context.State = 1;
    IEWriteTWainLog("  IETW_UnloadSourceManager not Unloaded, for future uses");
  }
  return Context.State == 1;
}

void DestroyProxyWindow(TIETWainContext& Context, bool Force) {
  IEWriteTWainLog("DestroyProxyWindow");
  if (!Force) {
    IEWriteTWainLog("  DestroyProxyWindow : not destroyed, for future uses");
    return;
  }
  if (Context.Shared) {
    if (Context.Shared->ProxyWindow && IsWindow(Context.Shared->ProxyWindow))
      DestroyWindow(Context.Shared->ProxyWindow);
    Context.Shared->ProxyWindow = nullptr;
  }
  IEWriteTWainLog("  DestroyProxyWindow : destroyed");
}

void IETWainCleanup(TIETWainShared& Shared, HWND ParentWindow) {
  TIETWainContext context;
  IETWainDefaultContext(context);
  context.Shared = &Shared;
  context.ParentWindow = ParentWindow;
  if (Shared.ProxyWindow) DestroyProxyWindow(context, true);
  if (Shared.LibraryHandle) IETW_UnloadSourceManager(context, true);
}

// ---------------------------------------------------------------------------

TIETWainParams::TIETWainParams(TComponent* Owner) : fOwner(Owner) { Reset(); }

TIETWainParams::~TIETWainParams() {
  IETWainCleanup(fShared, IEFindOwnerWindowHandle(fOwner));
  Reset();
}

void TIETWainParams::Reset() {
  // The cast gives null for a null owner as well as for one of another type, so the three flags
  // set from it are then false.
  const bool multi = dynamic_cast<TPictorMIO*>(fOwner) != nullptr;
  PixelType = 1;
  MemoryBlocks.clear();
  SelectedSource = 0;
  BitDepth = Orientation = 0;
  XResolutions.clear();
  YResolutions.clear();
  XScalings.clear();
  YScalings.clear();
  PixelTypes.clear();
  BitDepths.clear();
  Gamma = 2.2;
  Brightness = Contrast = 0;
  AutoFeed = multi;
  Rotations.clear();
  Units = 1;
  std::memset(Frame, 0, sizeof(Frame));
  VisibleDialog = ProgressIndicator = 1;
  UseMemoryTransfer = 0;
  FeederEnabled = multi;
  DuplexEnabled = 0;
  Thresholds.clear();
  Shadows.clear();
  Highlights.clear();
  Sharpnesses.clear();
  AutoDeskew = 0;
  Compressions.clear();
  AcquireMultiple = multi;
  AutoBorder = AutoBright = AutoRotate = Filter = NoiseFilter = 0;
  SourceName.clear();
  Manufacturer.clear();
  ProductFamily.clear();
  ProductName.clear();
  Language = 0;
  TransferCount = 0;
  FileTransferName.clear();
}
