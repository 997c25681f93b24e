// Stock controls shown as Qt widgets laid over their rectangle in the form's
// client view. The headless control stays the one truth: the user's input on
// a widget goes to the control through its own entry points (the window
// layer's mouse and key input, or the control's public user-choice calls),
// so the framework's events keep their order; after each pump the widget is
// brought up to date from the control's state with its signals blocked.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <cstring>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QRegion>
#include <QWheelEvent>
#include <cstdlib>
#include <map>

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtForwarding.h"
#include "platform/qt/QtInternal.h"
#include "platform/qt/QtToolBars.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/winapi/FontEngine.h"

namespace velmora_qt {

namespace qt_windows {
void AfterInput(QWidget* w);
}
void SyncModifiers(Qt::KeyboardModifiers mods, WORD except);

namespace qt_widgets {

POINT FormClientOrigin(HWND form) {
  POINT p(0, 0);
  ClientToScreen(form, &p);
  return p;
}

// The screen point of a position inside a bound widget.
POINT ScreenPointOf(QWidget* w, QPointF pos) {
  auto* view = dynamic_cast<ClientView*>(w->parentWidget());
  if (!view) return POINT(0, 0);
  QPoint in = w->mapTo(view, pos.toPoint());
  POINT c = FormClientOrigin(view->Wnd);
  return POINT(c.X + in.x(), c.Y + in.y());
}

// The control behind a widget, looked up again each time: the control may be
// gone before the next pump removes the widget.
TWinControl* ControlOf(QWidget* w) {
  QVariant v = w->property("velmoraWnd");
  if (!v.isValid()) return nullptr;
  HWND h = reinterpret_cast<HWND>(v.value<quintptr>());
  return IsWindow(h) ? TWinControl::FindControl(h) : nullptr;
}

// Gives the control the window layer's focus before the user's keys reach it.
void FocusControl(QWidget* w) {
  TWinControl* c = ControlOf(w);
  if (c && GetFocus() != c->Handle() && c->CanFocus()) Guarded([c] { c->SetFocus(); });
}

void ForwardPress(QWidget* w, QMouseEvent* e) {
  InputButton b;
  if (!ButtonOf(e->button(), b)) return;
  POINT s = ScreenPointOf(w, e->position());
  Guarded([&] {
    InputMouseMove(s.X, s.Y);
    InputMouseButton(b, true, s.X, s.Y);
  });
  qt_windows::AfterInput(w);
}

void ForwardRelease(QWidget* w, QMouseEvent* e) {
  InputButton b;
  if (!ButtonOf(e->button(), b)) return;
  POINT s = ScreenPointOf(w, e->position());
  Guarded([&] { InputMouseButton(b, false, s.X, s.Y); });
  qt_windows::AfterInput(w);
}

void ForwardMove(QWidget* w, QMouseEvent* e) {
  POINT s = ScreenPointOf(w, e->position());
  Guarded([&] { InputMouseMove(s.X, s.Y); });
  qt_windows::AfterInput(w);
}

void ForwardKey(QWidget* w, QKeyEvent* e, bool down) {
  // Only a press brings the focus along: the press may have moved the
  // focus on (Tab), and its release must not pull it back.
  if (down) FocusControl(w);
  Guarded([&] { FeedKey(e, down); });
  qt_windows::AfterInput(w);
}

// A status bar: one sunken label per panel (or one across the bar for the
// simple panel) over a plain frame; clicks go to the window layer.
class StatusWidget : public Forwarding<QFrame> {
 public:
  using Forwarding<QFrame>::Forwarding;
  std::vector<QLabel*> Labels;
  QLabel* Label(size_t i) {
    while (Labels.size() <= i) {
      auto* l = new QLabel(this);
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      l->setFrameShape(QFrame::Panel);
      Labels.push_back(l);
    }
    return Labels[i];
  }
};

// A list view in one of its icon or list styles. A click on an item is
// the user's click on the control's own item rectangle, so selection,
// focus, double clicks and their events follow the window layer's rules.
class ListWidget : public Choosing<QListWidget> {
 public:
  using Choosing<QListWidget>::Choosing;

 protected:
  void Press(QMouseEvent* e) override;
};

// Sends the keys typed into an editable combo's text field to the window
// layer, which edits the control's text; a press there focuses the control.
class ComboFieldFilter : public QObject {
 public:
  ComboFieldFilter(QWidget* combo) : QObject(combo), Combo(combo) {}
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: ForwardKey(Combo, static_cast<QKeyEvent*>(e), true); return true;
      case QEvent::KeyRelease: ForwardKey(Combo, static_cast<QKeyEvent*>(e), false); return true;
      case QEvent::MouseButtonPress: FocusControl(Combo); return false;
      default: return false;
    }
  }

 private:
  QWidget* Combo;
};

using ButtonWidget = Forwarding<QPushButton>;
using CheckWidget = Forwarding<QCheckBox>;
using RadioWidget = Forwarding<QRadioButton>;
using EditWidget = Forwarding<QLineEdit>;
using ComboWidget = KeysForwarding<QComboBox>;
using SliderWidget = KeysForwarding<QSlider>;

// The family Qt knows for a framework face name: the same font file the
// drawing layer resolves, loaded into Qt's font database once.
QString FamilyOf(const std::string& face, bool bold, bool italic) {
  static std::map<std::string, QString> loaded;
  try {
    FontEngine::ResolvedFace r = FontEngine::ResolveFace(face, bold ? 700 : 400, italic, 0);
    auto it = loaded.find(r.File);
    if (it != loaded.end()) return it->second;
    QString family;
    int id = QFontDatabase::addApplicationFont(QString::fromStdString(r.File));
    if (id >= 0) {
      QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) family = families.front();
    }
    if (family.isEmpty()) family = QString::fromStdString(r.Family);
    loaded[r.File] = family;
    return family;
  } catch (const std::exception&) {
    return QString();
  }
}

QFont FontOf(TControl* c) {
  TFont* f = c->Font();
  bool bold = f->Style().Contains(fsBold), italic = f->Style().Contains(fsItalic);
  QFont q;
  QString family = FamilyOf(f->Name(), bold, italic);
  // Characters the face lacks come from the drawing layer's fallback
  // families, so widgets and painted text show every script alike.
  QStringList families;
  if (!family.isEmpty()) families << family;
  for (const std::string& fallback : FontEngine::FallbackFamilies()) families << QString::fromStdString(fallback);
  q.setFamilies(families);
  int px = std::abs(f->Height());
  if (px > 0) q.setPixelSize(px);
  q.setBold(bold);
  q.setItalic(italic);
  q.setUnderline(f->Style().Contains(fsUnderline));
  q.setStrikeOut(f->Style().Contains(fsStrikeOut));
  return q;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The UTF-16 offset of a code-point offset into a text (clamped to its end).
int Utf16Offset(const QString& text, int32_t codePoints) {
  int i = 0;
  for (int32_t n = 0; n < codePoints && i < text.size(); ++n)
    i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
  return i;
}

// A press on an item of a list view's widget is the user's click on the
// control's own item rectangle, so selection, focus, double clicks and their
// events follow the window layer's rules. Shared by the list view's widgets.
void ChooseListViewItem(QWidget* w, QMouseEvent* e, int index) {
  w->setFocus(Qt::MouseFocusReason);
  FocusControl(w);
  auto* lv = dynamic_cast<TListView*>(ControlOf(w));
  if (!lv || index < 0 || e->button() != Qt::LeftButton) {
    qt_windows::AfterInput(w);
    return;
  }
  Guarded([&] {
    if (index >= lv->Items()->Count()) return;
    RECT cr;
    GetClientRect(lv->Handle(), &cr);
    TRect r = lv->ItemRect(index);
    POINT p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    if (r.Right > r.Left && p.X >= cr.Left && p.X < cr.Right && p.Y >= cr.Top && p.Y < cr.Bottom) {
      ClickAt(lv->Handle(), p, e->modifiers());
    } else {
      // The item is outside the control's own scrolled area: choose it as
      // a click would.
      lv->SetItemIndex(index);
      lv->SetItemFocused(lv->Items()->Item(index));
    }
  });
  qt_windows::AfterInput(w);
}

void ListWidget::Press(QMouseEvent* e) {
  QModelIndex at = indexAt(e->position().toPoint());
  ChooseListViewItem(this, e, at.isValid() ? at.row() : -1);
}

// A picture of an image list as an icon (null when there is none).
QIcon ImageIcon(TCustomImageList* images, int32_t index) { return QIcon(ImageListPixmap(images, index)); }

void ClickAt(HWND h, POINT p, Qt::KeyboardModifiers mods) {
  ClientToScreen(h, &p);
  SyncModifiers(mods, 0);
  InputMouseMove(p.X, p.Y);
  InputMouseButton(InputButton::Left, true, p.X, p.Y);
  InputMouseButton(InputButton::Left, false, p.X, p.Y);
}

// The styles that decide which widget shows a control (or whether it stays
// pixels): a change of them replaces the widget.
int KindOf(TWinControl* c) {
  if (auto* lv = dynamic_cast<TListView*>(c))
    return 1 + int(lv->ViewStyle()) * 2 + (lv->OnCustomDraw || lv->OnCustomDrawItem || lv->Checkboxes ? 1 : 0);
  if (auto* cb = dynamic_cast<TCustomComboBox*>(c)) return 100 + int(cb->Style()) * 2 + (cb->OnDrawItem ? 1 : 0);
  if (auto* lb = dynamic_cast<TCustomListBox*>(c)) return 200 + int(lb->Style) * 2 + (lb->OnDrawItem ? 1 : 0);
  return 0;
}

// The line edit lays its text out as the control does: aligned by the
// window's ES_ style, between margins that follow the formatting rectangle,
// and with holes where the edit's own child windows (painted buttons) lie,
// so that the view shows them above the widget.
void FollowEditLayout(QLineEdit* e, TCustomEdit* te) {
  HWND h = te->Handle();
  const LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
  const Qt::Alignment align = Qt::AlignVCenter | (style & ES_RIGHT    ? Qt::AlignRight
                                                  : style & ES_CENTER ? Qt::AlignHCenter
                                                                      : Qt::AlignLeft);
  if (e->alignment() != align) e->setAlignment(align);
  RECT wr;
  GetWindowRect(h, &wr);
  POINT co(0, 0);
  ClientToScreen(h, &co);
  const int insetX = co.X - wr.Left;
  const int width = wr.Right - wr.Left;
  // Qt's own frame and its fixed 2-pixel text margin inside it.
  const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) + 2;
  const TRect r = te->EditRect();
  const QMargins m(std::max(0, insetX + r.Left - frame), 0, std::max(0, width - (insetX + r.Right) - frame), 0);
  if (e->textMargins() != m) e->setTextMargins(m);
  QRegion shown(0, 0, width, wr.Bottom - wr.Top);
  HWND kids[64];
  const int n = std::min(GetChildWindows(h, kids, 64), 64);
  for (int i = 0; i < n; ++i) {
    if (!IsWindowVisible(kids[i])) continue;
    RECT kr;
    GetWindowRect(kids[i], &kr);
    shown -= QRegion(kr.Left - wr.Left, kr.Top - wr.Top, kr.Right - kr.Left, kr.Bottom - kr.Top);
  }
  if (shown == QRegion(0, 0, width, wr.Bottom - wr.Top)) {
    if (!e->mask().isEmpty()) e->clearMask();
  } else if (e->mask() != shown) {
    e->setMask(shown);
  }
}

// Creates the widget for a control this backend shows natively, or nullptr
// for a control that stays pixels.
QWidget* MakeWidget(TWinControl* c, QWidget* view) {
  HWND h = c->Handle();
  QWidget* w = nullptr;
  if (QWidget* lw = MakeListsWidget(c, view)) {
    w = lw;
  } else if (dynamic_cast<TButton*>(c)) {
    w = new ButtonWidget(view);
  } else if (dynamic_cast<TCustomCheckBox*>(c)) {
    w = new CheckWidget(view);
  } else if (dynamic_cast<TRadioButton*>(c)) {
    auto* r = new RadioWidget(view);
    // The control unchecks its siblings; Qt's own grouping would race it.
    r->setAutoExclusive(false);
    w = r;
  } else if (dynamic_cast<TCustomEdit*>(c) && !dynamic_cast<TCustomMemo*>(c)) {
    // Every single-line edit, also one with painted children (spin and
    // folder buttons): those show through a hole in the widget.
    w = new EditWidget(view);
  } else if (auto* combo = dynamic_cast<TCustomComboBox*>(c)) {
    // The pick-from-list style, and the drop-down style with its text field;
    // the others (an always-open list, owner-drawn items) stay pixels.
    if (combo->Style() != csDropDownList && combo->Style() != csDropDown) return nullptr;
    auto* cw = new ComboWidget(view);
    if (combo->Style() == csDropDown) {
      cw->setEditable(true);
      cw->setInsertPolicy(QComboBox::NoInsert);
      cw->lineEdit()->installEventFilter(new ComboFieldFilter(cw));
      // A click in the field places the control's caret where Qt put its own.
      QObject::connect(cw->lineEdit(), &QLineEdit::cursorPositionChanged, cw, [cw](int, int pos) {
        if (auto* cc = dynamic_cast<TCustomComboBox*>(ControlOf(cw)))
          cc->SetSelStart(int32_t(cw->lineEdit()->text().left(pos).toUcs4().size()));
      });
    }
    QObject::connect(cw, qOverload<int>(&QComboBox::activated), cw, [cw](int index) {
      if (auto* cc = dynamic_cast<TCustomComboBox*>(ControlOf(cw)))
        if (index >= 0 && index < cc->Items()->Count()) Guarded([&] { cc->SelectByUser(index); });
      Pump();
    });
    w = cw;
  } else if (dynamic_cast<TTrackBar*>(c)) {
    auto* sw = new SliderWidget(view);
    // Programmatic updates block the signals, so every change here is the user's.
    QObject::connect(sw, &QSlider::valueChanged, sw, [sw](int value) {
      if (auto* t = dynamic_cast<TTrackBar*>(ControlOf(sw))) Guarded([&] { t->SetPosition(value); });
      Pump();
    });
    w = sw;
  } else if (auto* lv = dynamic_cast<TListView*>(c)) {
    // The report style (columns) and custom-drawn or checkbox lists stay pixels.
    if (lv->ViewStyle() == vsReport || lv->OnCustomDraw || lv->OnCustomDrawItem || lv->Checkboxes) return nullptr;
    auto* lw = new ListWidget(view);
    lw->setResizeMode(QListView::Adjust);
    lw->setMovement(QListView::Static);
    w = lw;
  } else if (auto* sb = dynamic_cast<TStatusBar*>(c)) {
    // Owner-drawn panels stay the pixels their handler paints.
    if (sb->OnDrawPanel) return nullptr;
    for (int32_t i = 0; i < sb->Panels()->Count(); ++i)
      if (sb->Panels()->Items(i)->Style == psOwnerDraw) return nullptr;
    w = new StatusWidget(view);
  } else if (QWidget* tw = MakeToolBarWidget(c, view)) {
    w = tw;
  } else {
    return nullptr;
  }
  w->setProperty("velmoraWnd", QVariant::fromValue(reinterpret_cast<quintptr>(h)));
  w->setProperty("velmoraKind", KindOf(c));
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  // Dropped files go to the window layer through the view beneath.
  w->setAcceptDrops(false);
  // Moves reach the window layer for hints, cursors and enter/leave.
  w->setMouseTracking(true);
  return w;
}

// Brings a widget's shown state up to date with its control.
// Shows a selection counted in code points (Qt counts UTF-16 units).
void ShowSelection(QLineEdit* e, int32_t SelStart, int32_t SelLength) {
  const QString text = e->text();
  int start = Utf16Offset(text, SelStart), end = Utf16Offset(text, SelStart + SelLength);
  if (end > start) {
    if (e->selectionStart() != start || e->selectedText().size() != end - start) e->setSelection(start, end - start);
  } else if (e->hasSelectedText() || e->cursorPosition() != start) {
    e->setCursorPosition(start);
  }
}

void Update(QWidget* w, TWinControl* c) {
  const QSignalBlocker block(w);
  w->setEnabled(c->Enabled());
  QFont font = FontOf(c);
  if (w->font() != font) w->setFont(font);
  // The font's colour for the widget's text (TColor is 0x00BBGGRR).
  uint32_t rgb = uint32_t(ColorToRGB(c->Font()->Color()));
  QColor ink(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
  if (w->palette().color(QPalette::Text) != ink) {
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      pal.setColor(QPalette::Active, role, ink);
      pal.setColor(QPalette::Inactive, role, ink);
    }
    w->setPalette(pal);
  }
  if (auto* b = dynamic_cast<ButtonWidget*>(w)) {
    auto* tb = static_cast<TButton*>(c);
    if (b->text() != Q(tb->Caption())) b->setText(Q(tb->Caption()));
    b->setDefault(tb->Default());
    b->setDown(GetCapture() == c->Handle() && (GetAsyncKeyState(VK_LBUTTON) & 0x8000));
  } else if (auto* x = dynamic_cast<CheckWidget*>(w)) {
    auto* cb = static_cast<TCustomCheckBox*>(c);
    if (x->text() != Q(cb->Caption())) x->setText(Q(cb->Caption()));
    x->setTristate(cb->AllowGrayed || cb->State() == cbGrayed);
    Qt::CheckState s = cb->State() == cbChecked ? Qt::Checked : cb->State() == cbGrayed ? Qt::PartiallyChecked
                                                                                         : Qt::Unchecked;
    if (x->checkState() != s) x->setCheckState(s);
  } else if (auto* rw = dynamic_cast<RadioWidget*>(w)) {
    auto* rb = static_cast<TRadioButton*>(c);
    if (rw->text() != Q(rb->Caption())) rw->setText(Q(rb->Caption()));
    if (rw->isChecked() != rb->Checked()) rw->setChecked(rb->Checked());
  } else if (auto* e = dynamic_cast<EditWidget*>(w)) {
    auto* te = static_cast<TCustomEdit*>(c);
    QString text = Q(te->Text());
    if (e->text() != text) e->setText(text);
    e->setReadOnly(te->ReadOnly);
    e->setEchoMode(te->PasswordChar ? QLineEdit::Password : QLineEdit::Normal);
    FollowEditLayout(e, te);
    ShowSelection(e, te->SelStart(), te->SelLength());
  } else if (auto* cw = dynamic_cast<ComboWidget*>(w)) {
    auto* cc = static_cast<TCustomComboBox*>(c);
    // Refilling the list or changing the index rewrites the text field,
    // which moves Qt's caret: none of that is the user placing the caret.
    const QSignalBlocker blockField(cw->lineEdit());
    QStringList items;
    for (int32_t i = 0; i < cc->Items()->Count(); ++i) items << Q(cc->Items()->Get(i));
    QStringList shown;
    for (int i = 0; i < cw->count(); ++i) shown << cw->itemText(i);
    if (shown != items) {
      cw->clear();
      cw->addItems(items);
    }
    cw->setMaxVisibleItems(std::max<int>(1, cc->DropDownCount));
    if (cw->currentIndex() != cc->ItemIndex()) cw->setCurrentIndex(cc->ItemIndex());
    // The text field shows the control's text, with its caret and selection.
    if (cw->isEditable()) {
      if (cw->currentText() != Q(cc->Text())) cw->setEditText(Q(cc->Text()));
      ShowSelection(cw->lineEdit(), cc->SelStart(), cc->SelLength());
    }
  } else if (auto* lw = dynamic_cast<ListWidget*>(w)) {
    auto* lv = static_cast<TListView*>(c);
    bool icons = lv->ViewStyle() == vsIcon;
    TCustomImageList* images = icons ? lv->LargeImages : lv->SmallImages;
    QListView::ViewMode mode = icons ? QListView::IconMode : QListView::ListMode;
    if (lw->viewMode() != mode) lw->setViewMode(mode);
    lw->setFlow(lv->ViewStyle() == vsList ? QListView::TopToBottom : QListView::LeftToRight);
    lw->setWrapping(true);
    if (images) lw->setIconSize(QSize(images->Width(), images->Height()));
    lw->setSelectionMode(lv->MultiSelect() ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    int32_t n = lv->Items()->Count();
    while (lw->count() > n) delete lw->takeItem(lw->count() - 1);
    while (lw->count() < n) lw->addItem(QString());
    for (int32_t i = 0; i < n; ++i) {
      TListItem* it = lv->Items()->Item(i);
      QListWidgetItem* qi = lw->item(i);
      if (qi->text() != Q(it->Caption())) qi->setText(Q(it->Caption()));
      // The icon is rebuilt only when the picture it shows may have changed.
      QString key = QString::number(reinterpret_cast<quintptr>(images)) + ":" +
                    QString::number(images ? images->Count() : 0) + ":" + QString::number(it->ImageIndex());
      if (qi->data(Qt::UserRole).toString() != key) {
        qi->setIcon(ImageIcon(images, it->ImageIndex()));
        qi->setData(Qt::UserRole, key);
      }
      if (qi->isSelected() != it->Selected()) qi->setSelected(it->Selected());
    }
    TListItem* focused = lv->ItemFocused();
    int cur = focused ? focused->Index() : -1;
    if (lw->currentRow() != cur) lw->setCurrentRow(cur, QItemSelectionModel::NoUpdate);
  } else if (auto* st = dynamic_cast<StatusWidget*>(w)) {
    auto* sb = static_cast<TStatusBar*>(c);
    // Panel rectangles are in client pixels; the widget covers the window.
    RECT wr;
    GetWindowRect(c->Handle(), &wr);
    POINT co(0, 0);
    ClientToScreen(c->Handle(), &co);
    QPoint off(co.X - wr.Left, co.Y - wr.Top);
    size_t shown = 0;
    auto show = [&](const std::string& text, TAlignment align, TStatusPanelBevel bevel, const TRect& r) {
      QLabel* l = st->Label(shown++);
      if (l->text() != Q(text)) l->setText(Q(text));
      l->setFont(st->font());
      l->setAlignment(Qt::AlignVCenter | (align == taRightJustify ? Qt::AlignRight
                                          : align == taCenter     ? Qt::AlignHCenter
                                                                  : Qt::AlignLeft));
      l->setFrameShadow(bevel == pbRaised ? QFrame::Raised : QFrame::Sunken);
      l->setFrameShape(bevel == pbNone ? QFrame::NoFrame : QFrame::Panel);
      l->setGeometry(QRect(off.x() + r.Left, off.y() + r.Top, r.Right - r.Left, r.Bottom - r.Top));
      l->show();
    };
    if (sb->SimplePanel()) {
      RECT cr;
      GetClientRect(c->Handle(), &cr);
      show(sb->SimpleText(), taLeftJustify, pbLowered, TRect(cr.Left, cr.Top, cr.Right, cr.Bottom));
    } else {
      for (int32_t i = 0; i < sb->Panels()->Count(); ++i) {
        TStatusPanel* p = sb->Panels()->Items(i);
        show(p->Text(), p->Alignment, p->Bevel, sb->PanelRect(i));
      }
    }
    for (size_t i = shown; i < st->Labels.size(); ++i) st->Labels[i]->hide();
  } else if (auto* sw = dynamic_cast<SliderWidget*>(w)) {
    auto* t = static_cast<TTrackBar*>(c);
    sw->setOrientation(t->Orientation() == trVertical ? Qt::Vertical : Qt::Horizontal);
    sw->setInvertedAppearance(false);
    sw->setRange(t->Min(), t->Max());
    sw->setSingleStep(t->LineSize);
    sw->setPageStep(t->PageSize);
    sw->setTickInterval(std::max<int32_t>(1, t->Frequency));
    sw->setTickPosition(t->TickStyle == tsNone ? QSlider::NoTicks
                        : t->TickMarks == tmBoth ? QSlider::TicksBothSides
                        : t->TickMarks == tmTopLeft ? QSlider::TicksAbove
                                                    : QSlider::TicksBelow);
    if (sw->value() != t->Position()) sw->setValue(t->Position());
  } else if (!UpdateListsWidget(w, c)) {
    UpdateToolBarWidget(w, c);
  }
}

// Whether the window and all its parents up to the form are visible.
bool ShownIn(HWND h, HWND form) {
  for (HWND p = h; p && p != form; p = GetParent(p))
    if (!IsWindowVisible(p)) return false;
  return true;
}

void CollectDescendants(HWND h, std::vector<HWND>& out) {
  std::vector<HWND> kids(1024);
  int n = GetChildWindows(h, kids.data(), int(kids.size()));
  n = std::min<int>(std::max(n, 0), int(kids.size()));
  for (int i = 0; i < n; ++i) {
    out.push_back(kids[i]);
    CollectDescendants(kids[i], out);
  }
}

// Removes a widget whose control went away. The pump that finds this may run
// inside the widget's own input handler, so it is hidden now and deleted
// once Qt has left the handler.
void Retire(QWidget* w) {
  if (!w) return;
  // What lies under it (the control's own pixels, if it stays) shows again.
  if (QWidget* view = w->parentWidget()) view->update(w->geometry());
  w->hide();
  w->setProperty("velmoraWnd", QVariant());
  w->deleteLater();
}

}  // namespace qt_widgets


bool HasNativeWidget(HWND h) { return B().NativeWnds.count(h) != 0; }

void SyncWidgets(FormWindow* fw) {
  Backend& b = B();
  std::vector<HWND> all;
  qt_widgets::CollectDescendants(fw->Wnd, all);
  std::set<HWND> seen;
  POINT origin = qt_widgets::FormClientOrigin(fw->Wnd);
  for (HWND h : all) {
    TWinControl* c = TWinControl::FindControl(h);
    if (!c) continue;
    auto it = fw->Widgets.find(h);
    // A handle taken over by another control, or a control whose style now
    // asks for another kind of widget, gets a new widget.
    if (it != fw->Widgets.end() && (it->second.Control != c || !it->second.Widget ||
                                    it->second.Widget->property("velmoraKind").toInt() != qt_widgets::KindOf(c))) {
      qt_widgets::Retire(it->second.Widget);
      b.NativeWnds.erase(h);
      fw->Widgets.erase(it);
      it = fw->Widgets.end();
    }
    if (it == fw->Widgets.end()) {
      QWidget* w = qt_widgets::MakeWidget(c, fw->View);
      if (!w) continue;
      it = fw->Widgets.emplace(h, BoundWidget{c, w}).first;
    }
    seen.insert(h);
    QWidget* w = it->second.Widget;
    // A widget laid over part of its control (the tab strip over a page
    // control) leaves the control and its children drawn as pixels.
    bool overlay = w->property("velmoraOverlay").toBool();
    Guarded([&] { qt_widgets::Update(w, c); });
    RECT wr;
    GetWindowRect(h, &wr);
    QRect r(wr.Left - origin.X, wr.Top - origin.Y, wr.Right - wr.Left, wr.Bottom - wr.Top);
    // The control's pixels stop showing under its widget.
    if (!overlay && b.NativeWnds.insert(h).second) fw->View->update(r);
    if (auto* tc = dynamic_cast<TCustomTabControl*>(c); tc && overlay) r.setHeight(std::min(r.height(), tc->TabHeight));
    if (w->geometry() != r) w->setGeometry(r);
    bool shown = qt_widgets::ShownIn(h, fw->Wnd);
    if (w->isVisible() != shown) w->setVisible(shown);
  }
  for (auto it = fw->Widgets.begin(); it != fw->Widgets.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    qt_widgets::Retire(it->second.Widget);
    b.NativeWnds.erase(it->first);
    it = fw->Widgets.erase(it);
  }
  // Qt's keyboard focus follows the window layer's.
  HWND focus = GetFocus();
  if (focus != fw->LastFocus) {
    fw->LastFocus = focus;
    auto f = fw->Widgets.find(focus);
    if (f != fw->Widgets.end() && f->second.Widget)
      f->second.Widget->setFocus(Qt::OtherFocusReason);
    else if (focus && (focus == fw->Wnd || IsChild(fw->Wnd, focus)))
      fw->View->setFocus(Qt::OtherFocusReason);
  }
}

void DropWidgets(FormWindow* fw) {
  for (auto& [h, bw] : fw->Widgets) B().NativeWnds.erase(h);
  fw->Widgets.clear();
}

}  // namespace velmora_qt
