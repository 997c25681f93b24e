// The clipboard format for icons: a picture pasted in it becomes an icon.
#include "components/ClipIcon.h"

#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinBase.h"

void RegisterIconClipboardFormat() {
  const UINT format = RegisterClipboardFormat("Velmora Icon");
  TPicture::RegisterClipboardFormat(TClipboardFormat(format), GraphicClassOf<TIcon>());
}
