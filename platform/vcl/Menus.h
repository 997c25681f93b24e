#pragma once
// Menus: menu items with captions (& marks the accelerator, "-" is a
// separator), shortcuts, check marks, radio groups, images and click events;
// the main menu of a form and popup menus. A parent item's OnClick runs when
// its submenu opens, so handlers can enable the items before they show.
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/ImgList.h"

class TMenu;


class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  bool IsLine() const { return FCaption == "-"; }
  // The accelerator letter (after a single &), upper case; 0 when none.
  char AcceleratorChar() const;
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value);
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t Value);
  bool AutoCheck = false;
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  std::string Hint;
  int32_t ImageIndex = -1;

  // Children
  int32_t Count() const { return int32_t(FItems.size()); }
  // Raises EMenuError for an index out of range.
  TMenuItem* Items(int32_t Index) const;
  TMenuItem* Parent() const { return FParent; }
  int32_t MenuIndex() const;
  int32_t IndexOf(TMenuItem* Item) const;
  void Add(TMenuItem* Item);
  void Insert(int32_t Index, TMenuItem* Item);
  // Removes and frees the item at Index.
  void Delete(int32_t Index);
  // Takes Item out of this menu without freeing it.
  void Remove(TMenuItem* Item);
  // Frees every child.
  void Clear();
  TMenuItem* Find(const std::string& ACaption) const;
  // The menu this item belongs to.
  TMenu* GetParentMenu() const;

  // Runs the command: toggles an auto-check item, then OnClick. Does nothing
  // while disabled.
  virtual void Click();
  // Opens the submenu: a parent item's Click, run before its items show.
  void PopupOpening();

  TNotifyEvent OnClick;

 private:
  friend class TMenu;
  void MenuChanged();
  void TurnSiblingsOff();
  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  bool FDefault = false;
  bool FRadioItem = false;
  uint8_t FGroupIndex = 0;
  TShortCut FShortCut = 0;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on a menu's root item
};

VELMORA_DECLARE_EXCEPTION(EMenuError, Exception)

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  // The root item; its children are the menu's top-level items.
  TMenuItem* Items() const { return FItems; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  // The item (at any depth) whose shortcut is ShortCut, or nullptr.
  TMenuItem* FindShortCut(TShortCut ShortCut) const;
  // Runs the menu command of a key message (WM_KEYDOWN or WM_SYSKEYDOWN):
  // the parents' OnClick (as if their submenus opened), then the item's
  // Click. True when an item had that shortcut.
  bool IsShortCut(TMessage& Message);
  // A handle that identifies the menu to the window layer.
  HMENU Handle() const { return reinterpret_cast<HMENU>(const_cast<TMenu*>(this)); }
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Called when an item of the menu changed (caption, state, items).
  TNotifyEvent OnChange;

 private:
  friend class TMenuItem;
  TMenuItem* FItems;
  TCustomImageList* FImages = nullptr;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}
  bool AutoPopup = true;
  TPopupAlignment Alignment = paLeft;
  TComponent* PopupComponent = nullptr;
  // Shows the menu at a screen point: OnPopup, then the application's modal
  // gate chooses an item (or none), whose Click runs.
  virtual void Popup(int32_t X, int32_t Y);
  TNotifyEvent OnPopup;
};

// Removes & marks ("&&" stays as one &).
std::string StripHotkey(const std::string& Text);
