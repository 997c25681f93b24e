// Memos, rich edits, list boxes, report-style list views and always-open
// combo boxes on screen: synthetic Qt input on the real widgets reaches the
// controls through their own entry points, with their events in order, and
// changes made in code reach the widgets without firing anything.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"

namespace qt_lists_test {

using Log = std::vector<std::string>;

class QtListsTest : public qt_test::QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    if (HasFatalFailure()) return;
    Form = new TForm(Application);
    Form->AfterConstruction();
    Form->SetCaption("Frame order");
    Form->SetBounds(50, 50, 560, 420);
  }
  template <class T>
  T* Add(int32_t x, int32_t y, int32_t w, int32_t h) {
    T* c = new T(Form);
    c->SetParent(Form);
    c->SetBounds(x, y, w, h);
    return c;
  }
  QWidget* Show() {
    Form->Show();
    velmora_qt::Pump();
    return static_cast<QWidget*>(velmora_qt::ClientWidget(Form->Handle()));
  }
  // Pumps, then lets Qt delete the widgets retired by the pump.
  static void PumpAndSettle() {
    velmora_qt::Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  TForm* Form = nullptr;
};

// The point inside a text widget's viewport where a widget position shows.
QPoint PointOf(QTextEdit* box, int pos) {
  QTextCursor c(box->document());
  c.setPosition(pos);
  return box->cursorRect(c).center();
}

TEST_F(QtListsTest, AMemoTakesTypingClicksAndLineKeysAndShowsItsStateFromCode) {
  auto* memo = Add<TMemo>(10, 10, 240, 120);
  Log log;
  memo->OnChange = [&](TObject*) { log.push_back(memo->Text()); };
  QWidget* view = Show();
  auto* box = view->findChild<QTextEdit*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->geometry(), QRect(10, 10, 240, 120));

  // Typing: one OnChange per keystroke; Return breaks the line as CR LF.
  QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
  EXPECT_TRUE(memo->Focused());
  QTest::keyClicks(box, "ab");
  QTest::keyClick(box, Qt::Key_Return);
  QTest::keyClicks(box, "c");
  EXPECT_EQ(log, (Log{"a", "ab", "ab\r\n", "ab\r\nc"}));
  EXPECT_EQ(box->toPlainText(), QString("ab\nc"));
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->SelStart(), 5);
  EXPECT_EQ(box->textCursor().position(), 4);

  // Up and Shift+Down move the control's caret by the widget's lines; the
  // typed letter then replaces the selection across the line break.
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(memo->SelStart(), 1);
  EXPECT_EQ(memo->CaretPos().Y, 0);
  QTest::keyClick(box, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(memo->SelText(), "b\r\nc");
  EXPECT_EQ(box->textCursor().selectedText(), QString("b") + QChar(QChar::ParagraphSeparator) + "c");
  log.clear();
  QTest::keyClicks(box, "X");
  EXPECT_EQ(log, Log{"aX"});
  EXPECT_EQ(box->toPlainText(), QString("aX"));

  // A click places the caret where the widget shows that position (a line
  // break is one position in the widget and two in the control).
  memo->SetText("aX\r\nline two");
  velmora_qt::Pump();
  log.clear();
  QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(box, 5));
  EXPECT_EQ(memo->SelStart(), 6);
  EXPECT_EQ(memo->SelLength(), 0);
  // A drag selects.
  QTest::mousePress(box->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(box, 1));
  QTest::mouseMove(box->viewport(), PointOf(box, 7));
  QTest::mouseRelease(box->viewport(), Qt::LeftButton, Qt::NoModifier, PointOf(box, 7));
  EXPECT_EQ(memo->SelText(), "X\r\nline");
  EXPECT_TRUE(log.empty());

  // Changes in code reach the widget after a pump and fire nothing more.
  memo->Lines()->Add("third");
  memo->SetText(memo->Text() + "\r\n\xC3\xA9\xF0\x9F\x98\x80z");  // é, an emoji, z
  memo->SetSelStart(int32_t(std::u32string(U"aX\r\nline two\r\nthird\r\n\u00E9").size()));
  memo->SetSelLength(2);
  memo->ReadOnly = true;
  memo->WordWrap = false;
  memo->ScrollBars = ssVertical;
  memo->Alignment = taCenter;
  log.clear();
  velmora_qt::Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(box->toPlainText(), QString::fromUtf8("aX\nline two\nthird\n\xC3\xA9\xF0\x9F\x98\x80z"));
  EXPECT_EQ(box->textCursor().selectedText(), QString::fromUtf8("\xF0\x9F\x98\x80z"));
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_EQ(box->lineWrapMode(), QTextEdit::NoWrap);
  EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(box->document()->lastBlock().blockFormat().alignment(), Qt::AlignHCenter);

  // Read only: keys change nothing.
  QTest::keyClicks(box, "q");
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(box->toPlainText(), QString::fromUtf8("aX\nline two\nthird\n\xC3\xA9\xF0\x9F\x98\x80z"));
}

TEST_F(QtListsTest, ARichEditShowsItsFontAndEachLinesAlignment) {
  auto* rich = Add<TRichEdit>(10, 10, 240, 120);
  rich->SelAttributes()->SetStyle(TFontStyles{fsBold});
  rich->SelAttributes()->SetSize(14);
  rich->Lines()->Add("Gallery white");
  rich->Lines()->Add("20 mm");
  rich->SetLineAlignment(1, taRightJustify);
  Log log;
  rich->OnChange = [&](TObject*) { log.push_back(rich->Text()); };
  QWidget* view = Show();
  auto* box = view->findChild<QTextEdit*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->font().bold());
  EXPECT_EQ(box->font().pixelSize(), std::abs(rich->Font()->Height()));
  EXPECT_EQ(box->document()->firstBlock().blockFormat().alignment(), Qt::AlignLeft);
  EXPECT_EQ(box->document()->lastBlock().blockFormat().alignment(), Qt::AlignRight);

  // Typing at the end of the right-aligned line keeps it right-aligned.
  rich->SetSelStart(rich->GetTextLen());
  rich->SetFocus();
  velmora_qt::Pump();
  QTest::keyClicks(box, "!");
  EXPECT_EQ(log, Log{"Gallery white\r\n20 mm!"});
  EXPECT_EQ(box->document()->lastBlock().text(), QString("20 mm!"));
  EXPECT_EQ(box->document()->lastBlock().blockFormat().alignment(), Qt::AlignRight);
  rich->SetLineAlignment(0, taCenter);
  velmora_qt::Pump();
  EXPECT_EQ(box->document()->firstBlock().blockFormat().alignment(), Qt::AlignHCenter);
}

TEST_F(QtListsTest, AListBoxChoosesByClicksAndKeysThroughTheControl) {
  auto* list = Add<TListBox>(10, 10, 160, 120);
  list->Items()->SetCommaText("Walnut,Ash,Oak,Maple");
  list->SetSorted(true);
  Log log;
  list->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(list->ItemIndex())); };
  list->OnDblClick = [&](TObject*) { log.push_back("double " + std::to_string(list->ItemIndex())); };
  // Owner-drawn lists stay the pixels their handler paints.
  auto* drawn = Add<TListBox>(200, 10, 160, 120);
  drawn->Style = lbOwnerDrawFixed;
  drawn->Items()->SetCommaText("One,Two");
  QWidget* view = Show();
  ASSERT_EQ(view->findChildren<QListWidget*>().size(), 1);
  auto* lw = view->findChild<QListWidget*>();
  ASSERT_EQ(lw->count(), 4);
  EXPECT_EQ(lw->item(0)->text(), QString("Ash"));
  EXPECT_EQ(lw->item(3)->text(), QString("Walnut"));
  auto click = [&](int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(lw->viewport(), Qt::LeftButton, mods, lw->visualItemRect(lw->item(row)).center());
  };

  click(2);
  EXPECT_EQ(log, Log{"click 2"});
  EXPECT_TRUE(list->Focused());
  EXPECT_TRUE(lw->item(2)->isSelected());
  EXPECT_EQ(lw->currentRow(), 2);
  QTest::keyClick(lw, Qt::Key_Down);
  EXPECT_EQ(log, (Log{"click 2", "click 3"}));
  EXPECT_TRUE(lw->item(3)->isSelected());
  EXPECT_FALSE(lw->item(2)->isSelected());
  // A double click (Qt sends a press, then a double-click press) reaches
  // the control as a click and then a double press on the item.
  log.clear();
  list->OnMouseDown = [&](TObject*, TMouseButton, TShiftState shift, int32_t, int32_t) {
    log.push_back(shift.Contains(ssDouble) ? "double press" : "press");
  };
  QPoint second = lw->visualItemRect(lw->item(1)).center();
  QTest::mouseClick(lw->viewport(), Qt::LeftButton, Qt::NoModifier, second);
  QTest::mouseDClick(lw->viewport(), Qt::LeftButton, Qt::NoModifier, second);
  EXPECT_EQ(log, (Log{"click 1", "press", "click 1", "double press"}));
  list->OnMouseDown = nullptr;

  // Multiple selection with Ctrl and Shift, by the control's rules.
  list->SetMultiSelect(true);
  velmora_qt::Pump();
  log.clear();
  click(0);
  click(2, Qt::ControlModifier);
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_TRUE(list->Selected(0) && list->Selected(2));
  EXPECT_TRUE(lw->item(0)->isSelected() && lw->item(2)->isSelected() && !lw->item(1)->isSelected());
  // Shift extends from the last Ctrl-clicked item (the anchor) alone.
  click(3, Qt::ShiftModifier);
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_TRUE(list->Selected(2) && list->Selected(3) && !list->Selected(0));
  EXPECT_EQ(lw->selectedItems().size(), 2);
  EXPECT_EQ(log, (Log{"click 0", "click 2", "click 3"}));

  // An item below the control's own rows is still the one chosen.
  list->SetMultiSelect(false);
  for (int i = 0; i < 40; ++i) list->Items()->Add("Stain " + std::to_string(10 + i));
  velmora_qt::Pump();
  log.clear();
  lw->scrollToItem(lw->item(40));
  click(40);
  EXPECT_EQ(list->ItemIndex(), 40);
  EXPECT_EQ(log, Log{"click 40"});

  // Changes in code: the widget follows; nothing fires.
  list->Items()->Add("Beech");
  list->SetItemIndex(0);
  log.clear();
  velmora_qt::Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(lw->count(), 45);
  EXPECT_EQ(lw->item(1)->text(), QString("Beech"));
  EXPECT_EQ(lw->currentRow(), 0);
  EXPECT_EQ(lw->selectedItems().size(), 1);
  EXPECT_TRUE(lw->item(0)->isSelected());
}

TEST_F(QtListsTest, AReportListViewShowsColumnsAndChoosesThroughTheControl) {
  TImageList images(16, 16);
  for (TColor colour : {clRed, clGreen, clBlue}) {
    TBitmap bmp;
    bmp.SetSize(16, 16);
    bmp.Canvas()->Brush()->SetColor(colour);
    bmp.Canvas()->FillRect(TRect(0, 0, 16, 16));
    images.Add(&bmp, nullptr);
  }
  auto* lv = Add<TListView>(10, 10, 360, 160);
  lv->SetViewStyle(vsReport);
  lv->SmallImages = &images;
  struct Col {
    const char* Caption;
    int32_t Width;
    TAlignment Align;
  };
  for (Col c : {Col{"Moulding", 140, taLeftJustify}, Col{"Width", 70, taRightJustify}, Col{"Finish", 90, taLeftJustify}}) {
    TListColumn* col = lv->Columns()->Add();
    col->Caption = c.Caption;
    col->Width = c.Width;
    col->Alignment = c.Align;
  }
  struct Row {
    const char* Name;
    const char* Width;
    const char* Finish;
  };
  for (Row r : {Row{"Gallery white", "20 mm", "Matt"}, Row{"Museum black", "30 mm", "Satin"}, Row{"Natural oak", "25 mm", "Oiled"}}) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(r.Name);
    it->SubItems()->Add(r.Width);
    it->SubItems()->Add(r.Finish);
    it->SetImageIndex(lv->Items()->Count() - 1);
  }
  Log log;
  lv->OnColumnClick = [&](TObject*, TListColumn* c) { log.push_back("column " + c->Caption); };
  lv->OnSelectItem = [&](TObject*, TListItem* it, bool on) { log.push_back(it->Caption() + (on ? " on" : " off")); };
  // A list with check boxes stays pixels.
  auto* checks = Add<TListView>(10, 200, 200, 100);
  checks->SetViewStyle(vsReport);
  checks->Checkboxes = true;
  QWidget* view = Show();
  ASSERT_EQ(view->findChildren<QTreeWidget*>().size(), 1);
  auto* tree = view->findChild<QTreeWidget*>();
  ASSERT_EQ(tree->columnCount(), 3);
  EXPECT_FALSE(tree->isHeaderHidden());
  EXPECT_EQ(tree->headerItem()->text(1), QString("Width"));
  EXPECT_EQ(tree->columnWidth(0), 140);
  EXPECT_EQ(tree->columnWidth(2), 90);
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QString("Museum black"));
  EXPECT_EQ(tree->topLevelItem(1)->text(1), QString("30 mm"));
  EXPECT_EQ(tree->topLevelItem(2)->text(2), QString("Oiled"));
  EXPECT_TRUE(tree->topLevelItem(1)->textAlignment(1) & Qt::AlignRight);
  EXPECT_EQ(tree->topLevelItem(2)->icon(0).pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFF, 0x0000FFu);

  // A click on a header section is the control's column click, for that column.
  QHeaderView* header = tree->header();
  for (int col : {1, 2, 0})
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(col) + 10, header->height() / 2));
  EXPECT_EQ(log, (Log{"column Width", "column Finish", "column Moulding"}));
  EXPECT_TRUE(lv->Focused());

  // Items: a click selects, a key moves the selection, by the control's rules.
  log.clear();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    tree->visualItemRect(tree->topLevelItem(1)).center());
  EXPECT_EQ(log, Log{"Museum black on"});
  EXPECT_EQ(lv->ItemIndex(), 1);
  EXPECT_TRUE(tree->topLevelItem(1)->isSelected());
  QTest::keyClick(tree, Qt::Key_Down);
  EXPECT_EQ(log, (Log{"Museum black on", "Museum black off", "Natural oak on"}));
  EXPECT_TRUE(tree->topLevelItem(2)->isSelected());
  EXPECT_FALSE(tree->topLevelItem(1)->isSelected());
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(2));

  // The user widens a column: the control's column follows.
  header->resizeSection(2, 120);
  EXPECT_EQ(lv->Columns()->Items(2)->Width, 120);

  // Changes in code reach the widget without events from it.
  lv->Items()->Item(0)->SetCaption("Gallery ivory");
  lv->Items()->Item(0)->SubItems()->Put(0, "22 mm");
  lv->Columns()->Items(0)->Width = 160;
  lv->Columns()->Items(1)->Caption = "Face";
  lv->Items()->Add()->SetCaption("Walnut");
  lv->SetItemIndex(0);
  log.clear();
  velmora_qt::Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QString("Gallery ivory"));
  EXPECT_EQ(tree->topLevelItem(0)->text(1), QString("22 mm"));
  EXPECT_EQ(tree->topLevelItem(3)->text(1), QString());
  EXPECT_EQ(tree->columnWidth(0), 160);
  EXPECT_EQ(tree->headerItem()->text(1), QString("Face"));
  EXPECT_TRUE(tree->topLevelItem(0)->isSelected());
  EXPECT_FALSE(tree->topLevelItem(2)->isSelected());

  // Another view style takes another widget.
  lv->SetViewStyle(vsList);
  PumpAndSettle();
  EXPECT_EQ(view->findChildren<QTreeWidget*>().size(), 0);
  ASSERT_EQ(view->findChildren<QListWidget*>().size(), 1);
  EXPECT_EQ(view->findChild<QListWidget*>()->count(), 4);
}

TEST_F(QtListsTest, ASimpleComboEditsItsTextAndPicksFromItsOpenList) {
  auto* combo = Add<TComboBox>(10, 10, 160, 130);
  combo->SetStyle(csSimple);
  combo->Items()->SetCommaText("Oak,Walnut,Maple");
  Log log;
  combo->OnChange = [&](TObject*) { log.push_back("change " + combo->Text()); };
  combo->OnClick = [&](TObject*) { log.push_back("click"); };
  QWidget* view = Show();
  auto* field = view->findChild<QLineEdit*>();
  auto* list = view->findChild<QListWidget*>();
  ASSERT_TRUE(field && list);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(field->parentWidget(), list->parentWidget());
  EXPECT_LT(field->geometry().bottom(), list->geometry().top());
  EXPECT_EQ(list->geometry().bottom(), 129);

  QTest::mouseClick(field, Qt::LeftButton);
  EXPECT_TRUE(combo->Focused());
  QTest::keyClicks(field, "Ma");
  EXPECT_EQ(log, (Log{"change M", "change Ma"}));
  EXPECT_EQ(field->text(), QString("Ma"));
  log.clear();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(log, (Log{"click", "change Maple"}));
  EXPECT_EQ(field->text(), QString("Maple"));
  EXPECT_EQ(list->currentRow(), 2);
  log.clear();
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(log, (Log{"click", "change Walnut"}));
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(field->text(), QString("Walnut"));

  combo->Items()->Add("Ash");
  combo->SetItemIndex(0);
  log.clear();
  velmora_qt::Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(field->text(), QString("Oak"));
}

TEST_F(QtListsTest, AScrollBarScrollsThroughItsControlWithItsScrollCodes) {
  auto* bar = Add<TScrollBar>(10, 10, 200, 17);
  bar->SetParams(10, 0, 100);
  bar->SmallChange = 2;
  bar->LargeChange = 20;
  Log log;
  bar->OnScroll = [&](TObject*, TScrollCode code, int32_t& pos) {
    if (code == scPageDown) pos = 50;  // a handler may move the landing place
    log.push_back("scroll " + std::to_string(code) + " " + std::to_string(pos));
  };
  bar->OnChange = [&](TObject*) { log.push_back("change " + std::to_string(bar->Position())); };
  QWidget* view = Show();
  auto* sbw = view->findChild<QScrollBar*>();
  ASSERT_NE(sbw, nullptr);
  EXPECT_EQ(sbw->orientation(), Qt::Horizontal);
  EXPECT_EQ(sbw->value(), 10);
  EXPECT_EQ(sbw->maximum(), 100);

  // A click on the right arrow: one line down, then the end of the scroll.
  QTest::mouseClick(sbw, Qt::LeftButton, Qt::NoModifier, QPoint(sbw->width() - 4, sbw->height() / 2));
  EXPECT_EQ(log, (Log{"scroll 1 12", "change 12", "scroll 8 12"}));
  EXPECT_EQ(sbw->value(), 12);
  log.clear();
  sbw->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(log, (Log{"scroll 3 50", "change 50", "scroll 8 50"}));
  EXPECT_EQ(sbw->value(), 50);
  // Dragging the thumb tracks; the release sets the position and ends.
  log.clear();
  sbw->setSliderDown(true);
  sbw->setSliderPosition(30);
  sbw->setSliderDown(false);
  EXPECT_EQ(log, (Log{"scroll 5 30", "change 30", "scroll 4 30", "scroll 8 30"}));
  EXPECT_EQ(sbw->value(), 30);
  // Keys reach the control.
  log.clear();
  QTest::keyClick(sbw, Qt::Key_Home);
  EXPECT_EQ(log, (Log{"scroll 6 0", "change 0", "scroll 8 0"}));
  EXPECT_TRUE(bar->Focused());

  // Changes in code: the page shortens the range; nothing more fires.
  bar->SetPageSize(10);
  bar->SetPosition(70);
  bar->SetKind(sbVertical);
  log.clear();
  velmora_qt::Pump();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(sbw->value(), 70);
  EXPECT_EQ(sbw->maximum(), 91);
  EXPECT_EQ(sbw->pageStep(), 10);
  EXPECT_EQ(sbw->orientation(), Qt::Vertical);
}

TEST_F(QtListsTest, TabStripsAndUpDownsGoThroughTheirControls) {
  auto* pages = Add<TPageControl>(10, 10, 300, 150);
  TTabSheet* sheets[3];
  const char* captions[3] = {"Frame", "Mat", "Glass"};
  for (int i = 0; i < 3; ++i) {
    sheets[i] = new TTabSheet(Form);
    sheets[i]->SetPageControl(pages);
    sheets[i]->SetCaption(captions[i]);
  }
  pages->SetActivePageIndex(0);
  auto* clean = new TButton(Form);
  clean->SetParent(sheets[2]);
  clean->SetCaption("Clean");
  clean->SetBounds(10, 10, 80, 26);
  bool allow = true;
  Log log;
  pages->OnChanging = [&](TObject*, bool& ok) {
    log.push_back("changing");
    ok = allow;
  };
  pages->OnChange = [&](TObject*) { log.push_back("page " + std::to_string(pages->ActivePageIndex())); };
  auto* tabs = Add<TTabControl>(320, 10, 200, 100);
  tabs->Tabs()->SetCommaText("One,Two");
  tabs->SetTabIndex(0);
  auto* edit = Add<TEdit>(10, 200, 60, 24);
  auto* ud = Add<TUpDown>(70, 200, 16, 24);
  ud->SetAssociate(edit);
  ud->SetMax(10);
  ud->SetPosition(3);
  ud->OnClick = [&](TObject*, TUDBtnType b) {
    log.push_back(std::string(b == btNext ? "next " : "prev ") + std::to_string(ud->Position()));
  };
  QWidget* view = Show();
  QTabBar* strip = nullptr;
  QTabBar* tabStrip = nullptr;
  for (QTabBar* t : view->findChildren<QTabBar*>()) (t->count() == 3 ? strip : tabStrip) = t;
  ASSERT_TRUE(strip && tabStrip);
  EXPECT_EQ(strip->tabText(1), QString("Mat"));
  EXPECT_EQ(strip->currentIndex(), 0);
  // The strip covers only the tabs: the pages below stay the control's.
  EXPECT_EQ(strip->geometry(), QRect(10, 10, 300, pages->TabHeight));
  auto cleanShown = [&] {
    auto* b = view->findChild<QPushButton*>();
    return b && b->isVisible();
  };
  EXPECT_FALSE(cleanShown());

  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->tabRect(2).center());
  EXPECT_EQ(log, (Log{"changing", "page 2"}));
  EXPECT_EQ(strip->currentIndex(), 2);
  EXPECT_TRUE(cleanShown());
  // OnChanging refuses: the strip stays on the page the control keeps.
  allow = false;
  log.clear();
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->tabRect(0).center());
  EXPECT_EQ(log, Log{"changing"});
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  EXPECT_EQ(strip->currentIndex(), 2);
  allow = true;
  QTest::mouseClick(tabStrip, Qt::LeftButton, Qt::NoModifier, tabStrip->tabRect(1).center());
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(tabStrip->currentIndex(), 1);

  // The up-down's halves step it through the control, with OnClick.
  QToolButton* up = nullptr;
  for (QToolButton* b : view->findChildren<QToolButton*>())
    if (b->arrowType() == Qt::UpArrow) up = b;
  ASSERT_NE(up, nullptr);
  QWidget* arrows = up->parentWidget();
  // The associate gave up its right end to the arrows.
  EXPECT_EQ(arrows->geometry(), QRect(54, 200, 16, 24));
  log.clear();
  QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(8, 4));
  QTest::mouseClick(arrows, Qt::LeftButton, Qt::NoModifier, QPoint(8, 20));
  EXPECT_EQ(log, (Log{"next 4", "prev 3"}));
  EXPECT_EQ(edit->Text(), "3");

  // Changes in code reach the strips and the arrows without events.
  sheets[1]->SetCaption("Mount");
  sheets[0]->SetTabVisible(false);
  pages->SetActivePageIndex(1);
  tabs->Tabs()->Add("Three");
  ud->SetOrientation(udHorizontal);
  log.clear();
  velmora_qt::Pump();
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(strip->count(), 2);
  EXPECT_EQ(strip->tabText(0), QString("Mount"));
  EXPECT_EQ(strip->currentIndex(), 0);
  EXPECT_FALSE(cleanShown());
  EXPECT_EQ(tabStrip->count(), 3);
  EXPECT_EQ(up->arrowType(), Qt::RightArrow);
}

TEST_F(QtListsTest, AFormWithTheListsLooksLikeADesktopDialog) {
  Form->SetCaption("Moulding order");
  auto* list = Add<TListBox>(12, 12, 150, 150);
  list->Items()->SetCommaText("Ash,Beech,Maple,Oak,Walnut");
  list->SetItemIndex(3);
  auto* combo = Add<TComboBox>(176, 12, 150, 150);
  combo->SetStyle(csSimple);
  combo->Items()->SetCommaText("Matt,Satin,Gloss");
  combo->SetItemIndex(1);
  auto* memo = Add<TMemo>(340, 12, 200, 150);
  memo->ScrollBars = ssVertical;
  memo->Lines()->SetText("Hang at eye level.\r\nKeep away from direct sunlight; the stain darkens over the years.");
  auto* lv = Add<TListView>(12, 176, 528, 190);
  lv->SetViewStyle(vsReport);
  lv->RowSelect = true;
  for (auto [caption, width] : {std::pair{"Moulding", 200}, std::pair{"Width", 80}, std::pair{"Finish", 120}}) {
    TListColumn* c = lv->Columns()->Add();
    c->Caption = caption;
    c->Width = width;
  }
  for (const char* name : {"Gallery white", "Museum black", "Natural oak"}) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(name);
    it->SubItems()->Add("20 mm");
    it->SubItems()->Add("Satin");
  }
  lv->SetItemIndex(1);
  QWidget* view = Show();
  ASSERT_NE(view, nullptr);
  QImage shot = view->window()->grab().toImage();
  EXPECT_TRUE(shot.save(QString(VELMORA_BUILD_DIR) + "/qt_lists_form.png"));
  // The widgets draw themselves: the list box's selected row is highlighted
  // in the palette's colour, not the control's painted pixels.
  QListWidget* lw = nullptr;
  for (QListWidget* l : view->findChildren<QListWidget*>())
    if (l->parentWidget() == view) lw = l;
  ASSERT_NE(lw, nullptr);
  EXPECT_TRUE(lw->isVisible());
  EXPECT_TRUE(lw->item(3)->isSelected());
}

}  // namespace qt_lists_test
