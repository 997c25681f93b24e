#pragma once
// Toolbars and menus on screen: the Qt menus built from the framework's
// menus, and the pictures and keys they share with the tool bars.
#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <cstdint>
#include <string>

#include "platform/vcl/Controls.h"

class QAction;
class QMenu;
class TCustomImageList;
class TMainMenu;
class TMenu;
class TMenuItem;
struct TModalRequest;

namespace velmora_qt {

class FormWindow;

// A picture of an image list (blue, green, red, alpha rows) as a pixmap; a
// null pixmap for a missing list or an index out of its range.
QPixmap ImageListPixmap(TCustomImageList* images, int32_t index);
// What an image list shows at an index: changes when the list, its size or
// the picture's pixels change, so a shown icon is rebuilt only then.
uint64_t ImageListKey(TCustomImageList* images, int32_t index);
// The key sequence of a framework shortcut (a virtual key and modifier
// bits); empty for a key Qt has no name for.
QKeySequence KeySequenceOf(TShortCut shortCut);

// A menu item's text: its caption, and its shortcut's text after a tab
// (which Qt shows right-aligned).
QString MenuItemText(TMenuItem* item);
// The item's picture from its menu's image list, or a null icon.
QIcon MenuItemIcon(TMenuItem* item);
// Adds an item (a command, a separator or a sub-menu with its items) to a
// Qt menu. With Chosen null a chosen command runs once the menu has closed
// and a sub-menu runs its item's OnClick as it opens; otherwise the chosen
// command is stored in *Chosen (a popup shown through the modal gate, whose
// caller runs it).
QAction* AddMenuItem(QMenu* menu, TMenuItem* item, TMenuItem** Chosen);
// Replaces a Qt menu's items with the visible children of a framework item.
void FillMenuItems(QMenu* menu, TMenuItem* parent, TMenuItem** Chosen);
// Shows a popup menu of the modal gate and returns 1 with the chosen item in
// the request, or 0 when the user chose nothing.
int32_t ChoosePopupItem(TModalRequest& r);
// Everything the menu bar shows of a main menu, at every depth: the bar is
// rebuilt when this changes.
std::string MenuBarSignature(TMainMenu* menu);
// Brings a window's menu bar up to date with the form's main menu.
void ShowMenuBar(FormWindow* w, TMainMenu* menu);

}  // namespace velmora_qt
