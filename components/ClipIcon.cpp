// Registers the clipboard format for icons when the program starts, so that a
// picture pasted in that format becomes an icon.
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinBase.h"

namespace clipicon {
struct UnitStart {
  UnitStart() {
    const UINT format = RegisterClipboardFormat("Velmora Icon");
    TPicture::RegisterClipboardFormat(TClipboardFormat(format), GraphicClassOf<TIcon>());
  }
};
const UnitStart g_unitStart;
}  // namespace clipicon
