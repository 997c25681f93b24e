// Memos (rich edits too), list boxes, report-style list views, always-open
// combo boxes, scroll bars, tab strips and up-down buttons shown as Qt
// widgets. As with the other stock
// widgets, the control stays the one truth: keys and clicks go to it through
// the window layer's input or its own user-choice calls, and after each pump
// the widget is brought up to date from it with its signals blocked.
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <string>

#include "platform/qt/QtBackend.h"
#include "platform/qt/QtForwarding.h"
#include "platform/qt/QtInternal.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"

namespace velmora_qt {

namespace qt_windows {
void AfterInput(QWidget* w);
}

namespace qt_lists {

using namespace qt_widgets;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// ---------------------------------------------------------------------------
// Text positions. The control counts code points of its text, a CR LF pair
// as two; the widget holds each line break as one '\n' and counts UTF-16
// units.

std::u32string CodePoints(const std::string& s) {
  QList<uint> v = QString::fromStdString(s).toUcs4();
  return std::u32string(v.begin(), v.end());
}

bool IsPairedCr(const std::u32string& t, size_t i) { return t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n'; }

// The text as the widget shows it: every line break (CR LF, CR or LF) one '\n'.
QString ShownText(const std::u32string& t) {
  QString s;
  s.reserve(int(t.size()));
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c == U'\r' || c == U'\n') {
      if (IsPairedCr(t, i)) ++i;
      s += QChar(u'\n');
    } else if (c >= 0x10000) {
      s += QChar(QChar::highSurrogate(c));
      s += QChar(QChar::lowSurrogate(c));
    } else {
      s += QChar(char16_t(c));
    }
  }
  return s;
}

// The widget position of a control position (one inside a CR LF pair is
// taken to the end of the pair).
int WidgetPos(const std::u32string& t, int32_t pos) {
  int q = 0;
  size_t n = size_t(std::clamp<int32_t>(pos, 0, int32_t(t.size())));
  for (size_t i = 0; i < n; ++i) {
    if (IsPairedCr(t, i)) ++i;
    q += t[i] >= 0x10000 ? 2 : 1;
  }
  return q;
}

// The control position of a widget position.
int32_t ControlPos(const std::u32string& t, int q) {
  int at = 0;
  size_t i = 0;
  while (i < t.size() && at < q) {
    at += t[i] >= 0x10000 ? 2 : 1;
    i += IsPairedCr(t, i) ? 2 : 1;
  }
  return int32_t(i);
}

Qt::Alignment AlignmentOf(TAlignment a) {
  return a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
}

// ---------------------------------------------------------------------------
// Memo

// A multi-line edit. Typing goes to the window layer, which edits the
// control's text; a click or a drag places the control's caret and selection
// where the widget's layout puts them, and the line-wise caret keys, which
// need that layout too, move the control's caret the same way when the
// control leaves them alone.
class MemoWidget : public QTextEdit {
 public:
  explicit MemoWidget(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setMouseTracking(true);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override { ForwardKey(this, e, false); }
  void inputMethodEvent(QInputMethodEvent* e) override { e->ignore(); }
  bool focusNextPrevChild(bool) override { return false; }

 private:
  TCustomMemo* Memo() { return dynamic_cast<TCustomMemo*>(ControlOf(this)); }
  // Gives the control the selection between two widget positions.
  void Select(int anchor, int pos);
  POINT ScreenPoint(QMouseEvent* e) { return ScreenPointOf(this, viewport()->mapToParent(e->position().toPoint())); }
  int Anchor = -1;  // where the drag selecting text started
};

void MemoWidget::Select(int anchor, int pos) {
  TCustomMemo* m = Memo();
  if (!m) return;
  std::u32string t = CodePoints(m->Text());
  int32_t a = ControlPos(t, anchor), p = ControlPos(t, pos);
  Guarded([&] {
    m->SetSelStart(std::min(a, p));
    m->SetSelLength(std::abs(p - a));
  });
}

void MemoWidget::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  InputButton b;
  if (ButtonOf(e->button(), b)) {
    POINT s = ScreenPoint(e);
    Guarded([&] {
      InputMouseMove(s.X, s.Y);
      InputMouseButton(b, true, s.X, s.Y);
    });
  }
  if (e->button() == Qt::LeftButton) {
    Anchor = cursorForPosition(e->position().toPoint()).position();
    Select(Anchor, Anchor);
  }
  qt_windows::AfterInput(this);
}

void MemoWidget::mouseMoveEvent(QMouseEvent* e) {
  POINT s = ScreenPoint(e);
  Guarded([&] { InputMouseMove(s.X, s.Y); });
  if ((e->buttons() & Qt::LeftButton) && Anchor >= 0) Select(Anchor, cursorForPosition(e->position().toPoint()).position());
  qt_windows::AfterInput(this);
}

void MemoWidget::mouseReleaseEvent(QMouseEvent* e) {
  InputButton b;
  if (e->button() == Qt::LeftButton) Anchor = -1;
  if (!ButtonOf(e->button(), b)) return;
  POINT s = ScreenPoint(e);
  Guarded([&] { InputMouseButton(b, false, s.X, s.Y); });
  qt_windows::AfterInput(this);
}

void MemoWidget::keyPressEvent(QKeyEvent* e) {
  TCustomMemo* m = Memo();
  int32_t start = m ? m->SelStart() : 0, length = m ? m->SelLength() : 0;
  ForwardKey(this, e, true);
  QTextCursor::MoveOperation op;
  int lines = 1;
  switch (e->key()) {
    case Qt::Key_Up: op = QTextCursor::Up; break;
    case Qt::Key_Down: op = QTextCursor::Down; break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      op = e->key() == Qt::Key_PageUp ? QTextCursor::Up : QTextCursor::Down;
      lines = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
      break;
    default: return;
  }
  // The control may be gone, have lost the focus, or have moved its caret itself.
  m = Memo();
  if (!m || GetFocus() != m->Handle() || m->SelStart() != start || m->SelLength() != length) return;
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return;
  QTextCursor cur = textCursor();
  // The column to keep is the caret's on screen (the layout is made first).
  cur.setVerticalMovementX(cursorRect(cur).left() + horizontalScrollBar()->value());
  cur.movePosition(op, (e->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor,
                   lines);
  Select(cur.anchor(), cur.position());
  qt_windows::AfterInput(this);
}

void UpdateMemo(MemoWidget* w, TCustomMemo* m) {
  std::u32string t = CodePoints(m->Text());
  QString want = ShownText(t);
  QTextDocument* doc = w->document();
  QString have = doc->toRawText();
  have.replace(QChar::ParagraphSeparator, u'\n');
  if (want != have) {
    // Only the changed middle is replaced, so the view keeps its scroll
    // position while the user types.
    int n = int(std::min(want.size(), have.size()));
    int head = 0;
    while (head < n && want[head] == have[head]) ++head;
    if (head > 0 && want[head - 1].isHighSurrogate()) --head;
    int tail = 0;
    while (tail < n - head && want[want.size() - 1 - tail] == have[have.size() - 1 - tail]) ++tail;
    if (tail > 0 && want[want.size() - tail].isLowSurrogate()) --tail;
    QTextCursor cur(doc);
    cur.setPosition(head);
    cur.setPosition(int(have.size()) - tail, QTextCursor::KeepAnchor);
    cur.insertText(want.mid(head, want.size() - tail - head));
  }
  w->setReadOnly(m->ReadOnly);
  // Read-only text still shows the caret and can be selected.
  if (m->ReadOnly) w->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  w->setLineWrapMode(m->WordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  bool horz = m->ScrollBars == ssHorizontal || m->ScrollBars == ssBoth;
  bool vert = m->ScrollBars == ssVertical || m->ScrollBars == ssBoth;
  w->setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  w->setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // A rich edit aligns each line by itself; a memo aligns all alike.
  auto* rich = dynamic_cast<TRichEdit*>(m);
  int32_t line = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++line) {
    Qt::Alignment a = AlignmentOf(rich ? rich->LineAlignment(line) : m->Alignment);
    if (b.blockFormat().alignment() == a) continue;
    QTextBlockFormat f = b.blockFormat();
    f.setAlignment(a);
    QTextCursor(b).setBlockFormat(f);
  }
  int from = WidgetPos(t, m->SelStart()), to = WidgetPos(t, m->SelStart() + m->SelLength());
  QTextCursor cur = w->textCursor();
  if (cur.selectionStart() != from || cur.selectionEnd() != to || (from == to && cur.position() != from)) {
    cur.setPosition(from);
    cur.setPosition(to, QTextCursor::KeepAnchor);
    w->setTextCursor(cur);
    w->ensureCursorVisible();
  }
}

// ---------------------------------------------------------------------------
// List box

// A list box: a press on an item is the user's click on the control's own
// item rectangle, so selection (with Ctrl and Shift), OnClick and double
// clicks follow the control's rules; keys go to the window layer.
class ListBoxWidget : public Choosing<QListWidget> {
 public:
  using Choosing<QListWidget>::Choosing;

 protected:
  void Press(QMouseEvent* e) override;
};

void ListBoxWidget::Press(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  FocusControl(this);
  auto* lb = dynamic_cast<TCustomListBox*>(ControlOf(this));
  QModelIndex at = indexAt(e->position().toPoint());
  if (!lb || !at.isValid() || e->button() != Qt::LeftButton) {
    qt_windows::AfterInput(this);
    return;
  }
  int index = at.row();
  Guarded([&] {
    if (index >= lb->Items()->Count()) return;
    RECT cr;
    GetClientRect(lb->Handle(), &cr);
    // The control hit-tests its own rows: an item scrolled out of them is
    // brought to the top first (a scroll in code, without events).
    TRect r = lb->ItemRect(index);
    if (r.Top < cr.Top || r.Bottom > cr.Bottom) {
      lb->SetTopIndex(index);
      r = lb->ItemRect(index);
    }
    POINT p((cr.Left + cr.Right) / 2, std::min<int32_t>((r.Top + r.Bottom) / 2, cr.Bottom - 1));
    if (p.Y < r.Top || p.Y < cr.Top) return;
    ClickAt(lb->Handle(), p, e->modifiers());
  });
  qt_windows::AfterInput(this);
}

// Puts the control's items into a list widget (rebuilt only when they differ).
void ShowItems(QListWidget* w, TStrings* items) {
  QStringList want;
  for (int32_t i = 0; i < items->Count(); ++i) want << Q(items->Get(i));
  bool same = w->count() == want.size();
  for (int i = 0; same && i < w->count(); ++i) same = w->item(i)->text() == want[i];
  if (same) return;
  w->clear();
  w->addItems(want);
}

void UpdateListBox(ListBoxWidget* w, TCustomListBox* lb) {
  ShowItems(w, lb->Items());
  w->setSelectionMode(lb->MultiSelect() ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  for (int i = 0; i < w->count(); ++i) {
    bool selected = lb->Selected(i);
    if (w->item(i)->isSelected() != selected) w->item(i)->setSelected(selected);
  }
  int cur = lb->ItemIndex();
  if (w->currentRow() != cur) {
    w->setCurrentRow(cur, QItemSelectionModel::NoUpdate);
    if (cur >= 0) w->scrollToItem(w->item(cur));
  }
}

// ---------------------------------------------------------------------------
// List view in the report style

// Columns under a header, items with their sub-items and small pictures.
// A press on an item is the user's click on the control's item rectangle;
// a click on a column's header is the user's click on the control's header.
class ReportWidget : public Choosing<QTreeWidget> {
 public:
  explicit ReportWidget(QWidget* parent) : Choosing<QTreeWidget>(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { ColumnClicked(column); });
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
      // The user drags a column's edge: the column takes the new width.
      auto* lv = dynamic_cast<TListView*>(ControlOf(this));
      if (lv && column < lv->Columns()->Count()) lv->Columns()->Items(column)->Width = size;
    });
  }

 protected:
  void Press(QMouseEvent* e) override {
    QModelIndex at = indexAt(e->position().toPoint());
    ChooseListViewItem(this, e, at.isValid() ? at.row() : -1);
  }

 private:
  void ColumnClicked(int column);
};

void ReportWidget::ColumnClicked(int column) {
  auto* lv = dynamic_cast<TListView*>(ControlOf(this));
  if (!lv || column < 0 || column >= lv->Columns()->Count()) return;
  Guarded([&] {
    int32_t left = 0;
    for (int32_t i = 0; i < column; ++i) left += lv->Columns()->Items(i)->Width;
    TListColumn* col = lv->Columns()->Items(column);
    RECT cr;
    GetClientRect(lv->Handle(), &cr);
    // The middle of the header's part inside the control.
    POINT p(left + std::min<int32_t>(col->Width / 2, cr.Right - 1 - left), 8);
    if (lv->ShowColumnHeaders && col->Width > 0 && left < cr.Right && p.Y < cr.Bottom) {
      ClickAt(lv->Handle(), p, Qt::NoModifier);
    } else {
      // The column's header lies beyond the control's own width: the click
      // it would have had.
      if (lv->CanFocus()) lv->SetFocus();
      if (lv->OnColumnClick) lv->OnColumnClick(lv, col);
    }
  });
  qt_windows::AfterInput(this);
}

void UpdateReport(ReportWidget* w, TListView* lv) {
  const QSignalBlocker blockHeader(w->header());
  TListColumns* cols = lv->Columns();
  int n = std::max<int>(1, cols->Count());
  if (w->columnCount() != n) w->setColumnCount(n);
  w->setHeaderHidden(!lv->ShowColumnHeaders || cols->Count() == 0);
  QTreeWidgetItem* head = w->headerItem();
  for (int32_t i = 0; i < cols->Count(); ++i) {
    TListColumn* c = cols->Items(i);
    if (head->text(i) != Q(c->Caption)) head->setText(i, Q(c->Caption));
    Qt::Alignment a = AlignmentOf(c->Alignment) | Qt::AlignVCenter;
    if (head->textAlignment(i) != int(a)) head->setTextAlignment(i, a);
    if (w->columnWidth(i) != c->Width) w->setColumnWidth(i, c->Width);
  }
  if (cols->Count() == 0) w->setColumnWidth(0, std::max(1, w->viewport()->width()));
  TCustomImageList* images = lv->SmallImages;
  if (images) w->setIconSize(QSize(images->Width(), images->Height()));
  w->setSelectionMode(lv->MultiSelect() ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  int32_t count = lv->Items()->Count();
  while (w->topLevelItemCount() > count) delete w->takeTopLevelItem(w->topLevelItemCount() - 1);
  while (w->topLevelItemCount() < count) w->addTopLevelItem(new QTreeWidgetItem());
  for (int32_t i = 0; i < count; ++i) {
    TListItem* it = lv->Items()->Item(i);
    QTreeWidgetItem* qi = w->topLevelItem(i);
    for (int col = 0; col < n; ++col) {
      QString text = col == 0 ? Q(it->Caption())
                     : col - 1 < it->SubItems()->Count() ? Q(it->SubItems()->Get(col - 1))
                                                         : QString();
      if (qi->text(col) != text) qi->setText(col, text);
      if (col < cols->Count()) {
        int a = int(AlignmentOf(cols->Items(col)->Alignment) | Qt::AlignVCenter);
        if (qi->textAlignment(col) != a) qi->setTextAlignment(col, Qt::Alignment(a));
      }
    }
    // The picture is rebuilt only when the one it shows may have changed.
    QString key = QString::number(reinterpret_cast<quintptr>(images)) + ":" +
                  QString::number(images ? images->Count() : 0) + ":" + QString::number(it->ImageIndex());
    if (qi->data(0, Qt::UserRole).toString() != key) {
      qi->setIcon(0, ImageIcon(images, it->ImageIndex()));
      qi->setData(0, Qt::UserRole, key);
    }
    if (qi->isSelected() != it->Selected()) qi->setSelected(it->Selected());
  }
  TListItem* focused = lv->ItemFocused();
  QTreeWidgetItem* cur = focused ? w->topLevelItem(focused->Index()) : nullptr;
  if (w->currentItem() != cur) {
    w->setCurrentItem(cur, 0, QItemSelectionModel::NoUpdate);
    if (cur) w->scrollToItem(cur);
  }
}

// ---------------------------------------------------------------------------
// Always-open combo box

// Sends the keys of a part of a compound widget to the window layer on
// behalf of the whole, and gives the control the focus on a press there.
class KeyRelay : public QObject {
 public:
  KeyRelay(QWidget* whole, QObject* part) : QObject(part), Whole(whole) { part->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: ForwardKey(Whole, static_cast<QKeyEvent*>(e), true); return true;
      case QEvent::KeyRelease: ForwardKey(Whole, static_cast<QKeyEvent*>(e), false); return true;
      case QEvent::MouseButtonPress: FocusControl(Whole); return false;
      default: return false;
    }
  }

 private:
  QWidget* Whole;
};

// A text field over a list that is always open. Typing in the field edits
// the control's text through the window layer; a click in the list is the
// user's pick of that item.
class SimpleComboWidget : public QWidget {
 public:
  explicit SimpleComboWidget(QWidget* parent) : QWidget(parent), Field(new QLineEdit(this)), List(new QListWidget(this)) {
    setFocusProxy(Field);
    new KeyRelay(this, Field);
    new KeyRelay(this, List);
    List->setFocusPolicy(Qt::NoFocus);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(List, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) {
      auto* cb = dynamic_cast<TCustomComboBox*>(ControlOf(this));
      int index = List->row(item);
      if (cb && index >= 0 && index < cb->Items()->Count()) Guarded([&] { cb->SelectByUser(index); });
      Pump();
    });
  }
  QLineEdit* Field;
  QListWidget* List;

 protected:
  void resizeEvent(QResizeEvent*) override {
    int h = std::min(height(), Field->sizeHint().height());
    Field->setGeometry(0, 0, width(), h);
    List->setGeometry(0, h, width(), std::max(0, height() - h));
  }
};

void UpdateSimpleCombo(SimpleComboWidget* w, TCustomComboBox* cb) {
  const QSignalBlocker blockField(w->Field), blockList(w->List);
  for (QWidget* part : {static_cast<QWidget*>(w->Field), static_cast<QWidget*>(w->List)}) {
    part->setFont(w->font());
    part->setPalette(w->palette());
  }
  QString text = Q(cb->Text());
  if (w->Field->text() != text) w->Field->setText(text);
  // Typing adds to the end of the text: the caret stays there.
  if (w->Field->cursorPosition() != text.size() || w->Field->hasSelectedText()) w->Field->setCursorPosition(int(text.size()));
  ShowItems(w->List, cb->Items());
  int cur = cb->ItemIndex();
  if (w->List->currentRow() != cur) {
    w->List->setCurrentRow(cur);
    if (cur >= 0) w->List->scrollToItem(w->List->item(cur));
  }
  if (cur < 0) w->List->clearSelection();
}

// ---------------------------------------------------------------------------
// Scroll bar

// A standalone scroll bar. Qt's own mouse handling tells which part the user
// works; each action is the control's scroll with its code (OnScroll may
// change where it ends), and the bar then shows the control's position.
class ScrollBarWidget : public KeysForwarding<QScrollBar> {
 public:
  explicit ScrollBarWidget(QWidget* parent) : KeysForwarding<QScrollBar>(parent) {
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { Act(action); });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] { Released(); });
  }

 private:
  TScrollBar* Bar() { return dynamic_cast<TScrollBar*>(ControlOf(this)); }
  void Act(int action);
  void Released();
};

void ScrollBarWidget::Act(int action) {
  TScrollBar* sb = Bar();
  if (!sb) return;
  TScrollCode code;
  switch (action) {
    case SliderSingleStepAdd: code = scLineDown; break;
    case SliderSingleStepSub: code = scLineUp; break;
    case SliderPageStepAdd: code = scPageDown; break;
    case SliderPageStepSub: code = scPageUp; break;
    case SliderToMinimum: code = scTop; break;
    case SliderToMaximum: code = scBottom; break;
    case SliderMove: code = scTrack; break;
    default: return;
  }
  int thumb = sliderPosition();
  Guarded([&] {
    sb->Scroll(code, thumb);
    // A drag ends with the release; every other action at once.
    if (code != scTrack) sb->Scroll(scEndScroll);
  });
  // Qt applies the slider position once this returns: it is the control's.
  if (TScrollBar* still = Bar()) setSliderPosition(still->Position());
  Pump();
}

void ScrollBarWidget::Released() {
  TScrollBar* sb = Bar();
  if (!sb) return;
  int thumb = sliderPosition();
  Guarded([&] {
    sb->Scroll(scPosition, thumb);
    sb->Scroll(scEndScroll);
  });
  Pump();
}

void UpdateScrollBar(ScrollBarWidget* w, TScrollBar* sb) {
  w->setOrientation(sb->Kind() == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // The highest position leaves a whole page in view.
  int32_t top = sb->PageSize() > 0 ? sb->Max() - sb->PageSize() + 1 : sb->Max();
  w->setRange(sb->Min(), std::max(top, sb->Min()));
  w->setSingleStep(std::max(1, sb->SmallChange));
  w->setPageStep(sb->PageSize() > 0 ? sb->PageSize() : std::max(1, sb->LargeChange));
  if (w->value() != sb->Position()) w->setValue(sb->Position());
}

// ---------------------------------------------------------------------------
// Tab strip of a page control or tab control

// The strip of tabs laid over the top of the control; the pages below stay
// the control's own windows. A press on a tab is the user's click on the
// control's own tab, so OnChanging may refuse it before OnChange.
class TabStripWidget : public Choosing<QTabBar> {
 public:
  explicit TabStripWidget(QWidget* parent) : Choosing<QTabBar>(parent) {
    setExpanding(false);
    setAutoFillBackground(true);
    setUsesScrollButtons(true);
    setProperty("velmoraOverlay", true);
  }

 protected:
  void Press(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

void TabStripWidget::Press(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  FocusControl(this);
  auto* tc = dynamic_cast<TCustomTabControl*>(ControlOf(this));
  int index = tabAt(e->position().toPoint());
  if (tc && index >= 0 && e->button() == Qt::LeftButton) {
    Guarded([&] {
      TRect r = tc->TabRect(index);
      RECT cr;
      GetClientRect(tc->Handle(), &cr);
      POINT p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
      // A tab beyond the control's own width has no place to click.
      if (r.Right <= r.Left || p.X >= cr.Right || p.Y >= cr.Bottom) return;
      ClickAt(tc->Handle(), p, e->modifiers());
    });
  }
  qt_windows::AfterInput(this);
}

void UpdateTabStrip(TabStripWidget* w, TCustomTabControl* tc) {
  std::vector<std::string> caps = tc->TabCaptions();
  auto* pc = dynamic_cast<TPageControl*>(tc);
  while (w->count() > int(caps.size())) w->removeTab(w->count() - 1);
  while (w->count() < int(caps.size())) w->addTab(QString());
  // The pages whose tabs show, in order, for their pictures.
  std::vector<TTabSheet*> shown;
  if (pc)
    for (int32_t i = 0; i < pc->PageCount(); ++i)
      if (pc->Pages(i)->TabVisible()) shown.push_back(pc->Pages(i));
  for (int i = 0; i < int(caps.size()); ++i) {
    if (w->tabText(i) != Q(caps[i])) w->setTabText(i, Q(caps[i]));
    int image = i < int(shown.size()) ? shown[i]->ImageIndex : -1;
    QString key = QString::number(reinterpret_cast<quintptr>(tc->Images)) + ":" + QString::number(image);
    if (w->tabData(i).toString() != key) {
      w->setTabIcon(i, ImageIcon(tc->Images, image));
      w->setTabData(i, key);
    }
  }
  if (tc->Images) w->setIconSize(QSize(tc->Images->Width(), tc->Images->Height()));
  int cur = pc ? (pc->ActivePage() ? pc->ActivePage()->TabIndex() : -1)
               : static_cast<TTabControl*>(tc)->TabIndex();
  if (cur < w->count() && w->currentIndex() != cur) w->setCurrentIndex(cur);
}

// ---------------------------------------------------------------------------
// Up-down

// Two arrow buttons over the control's two halves; presses go to the window
// layer, which steps the control on the half pressed.
class UpDownWidget : public QWidget {
 public:
  explicit UpDownWidget(QWidget* parent) : QWidget(parent) {
    for (QToolButton*& b : Buttons) {
      b = new QToolButton(this);
      b->setAttribute(Qt::WA_TransparentForMouseEvents);
      b->setFocusPolicy(Qt::NoFocus);
    }
  }
  // Next (up or right) first, then previous.
  QToolButton* Buttons[2] = {nullptr, nullptr};
  bool Vertical = true;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    Show(e->position().toPoint(), true);
    ForwardPress(this, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Show(e->position().toPoint(), false);
    ForwardRelease(this, e);
  }
  void mouseMoveEvent(QMouseEvent* e) override { ForwardMove(this, e); }
  void resizeEvent(QResizeEvent*) override { Place(); }

 public:
  void Place() {
    if (Vertical) {
      Buttons[0]->setGeometry(0, 0, width(), height() / 2);
      Buttons[1]->setGeometry(0, height() / 2, width(), height() - height() / 2);
    } else {
      Buttons[1]->setGeometry(0, 0, width() / 2, height());
      Buttons[0]->setGeometry(width() / 2, 0, width() - width() / 2, height());
    }
  }

 private:
  void Show(QPoint at, bool down) {
    for (QToolButton* b : Buttons) b->setDown(down && b->geometry().contains(at));
  }
};

void UpdateUpDown(UpDownWidget* w, TUpDown* ud) {
  bool vertical = ud->Orientation() == udVertical;
  w->Buttons[0]->setArrowType(vertical ? Qt::UpArrow : Qt::RightArrow);
  w->Buttons[1]->setArrowType(vertical ? Qt::DownArrow : Qt::LeftArrow);
  if (w->Vertical != vertical) {
    w->Vertical = vertical;
    w->Place();
  }
  for (QToolButton* b : w->Buttons) b->setEnabled(ud->Enabled());
}

}  // namespace qt_lists

QWidget* MakeListsWidget(TWinControl* c, QWidget* view) {
  using namespace qt_lists;
  if (dynamic_cast<TCustomMemo*>(c)) return new MemoWidget(view);
  if (auto* lb = dynamic_cast<TCustomListBox*>(c)) {
    // Owner-drawn and virtual lists stay the pixels their handlers paint.
    if (lb->Style != lbStandard || lb->OnDrawItem) return nullptr;
    auto* w = new ListBoxWidget(view);
    w->setUniformItemSizes(true);
    return w;
  }
  if (auto* lv = dynamic_cast<TListView*>(c)) {
    // Custom-drawn and checkbox lists stay pixels; the other styles have their own widget.
    if (lv->ViewStyle() != vsReport || lv->OnCustomDraw || lv->OnCustomDrawItem || lv->Checkboxes) return nullptr;
    return new ReportWidget(view);
  }
  if (auto* cb = dynamic_cast<TCustomComboBox*>(c)) {
    if (cb->Style() != csSimple) return nullptr;
    return new SimpleComboWidget(view);
  }
  if (dynamic_cast<TScrollBar*>(c)) return new ScrollBarWidget(view);
  if (dynamic_cast<TCustomTabControl*>(c)) return new TabStripWidget(view);
  if (dynamic_cast<TUpDown*>(c)) return new UpDownWidget(view);
  return nullptr;
}

bool UpdateListsWidget(QWidget* w, TWinControl* c) {
  using namespace qt_lists;
  if (auto* m = dynamic_cast<MemoWidget*>(w)) {
    UpdateMemo(m, static_cast<TCustomMemo*>(c));
  } else if (auto* lb = dynamic_cast<ListBoxWidget*>(w)) {
    UpdateListBox(lb, static_cast<TCustomListBox*>(c));
  } else if (auto* r = dynamic_cast<ReportWidget*>(w)) {
    UpdateReport(r, static_cast<TListView*>(c));
  } else if (auto* s = dynamic_cast<SimpleComboWidget*>(w)) {
    UpdateSimpleCombo(s, static_cast<TCustomComboBox*>(c));
  } else if (auto* sb = dynamic_cast<ScrollBarWidget*>(w)) {
    UpdateScrollBar(sb, static_cast<TScrollBar*>(c));
  } else if (auto* tab = dynamic_cast<TabStripWidget*>(w)) {
    UpdateTabStrip(tab, static_cast<TCustomTabControl*>(c));
  } else if (auto* ud = dynamic_cast<UpDownWidget*>(w)) {
    UpdateUpDown(ud, static_cast<TUpDown*>(c));
  } else {
    return false;
  }
  return true;
}

}  // namespace velmora_qt
