// The common dialogs and message dialogs as Qt's dialogs: each fills in the
// framework dialog's properties from the user's answer.
#include <QApplication>
#include <QBoxLayout>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "platform/qt/QtInternal.h"
#include "platform/qt/QtPrinters.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Printers.h"

namespace velmora_qt {

namespace qt_dialogs {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// "Pictures|*.png;*.jpg" pairs as Qt name filters: "Pictures (*.png *.jpg)".
// Qt reads the patterns from the group in brackets at the end of a filter,
// so a description that already ends in one ("JPEG Image File (*.jpg)")
// has it replaced by the mask rather than shown twice.
QStringList NameFilters(const TOpenDialog& d) {
  static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  QStringList out;
  for (const auto& [desc, mask] : d.FilterPairs()) {
    QString m = Q(mask);
    m.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString words = Q(desc);
    words.remove(trailingGroup);
    out << words.trimmed() + " (" + m.simplified() + ")";
  }
  return out;
}

// The detail view of a file dialog: the name column takes the room the
// other columns leave, and the dialog is large enough for all of them.
void SizeFileDialog(QFileDialog& dlg) {
  dlg.setViewMode(QFileDialog::Detail);
  QSize want(860, 520);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    want = want.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dlg.resize(dlg.size().expandedTo(want));
  if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  }
}

int32_t AnswerFile(TOpenDialog& d, bool save) {
  QFileDialog dlg(DialogOwner(), Q(d.Title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save)
    dlg.setFileMode(QFileDialog::AnyFile);
  else
    dlg.setFileMode(d.Options.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The framework asks about overwriting itself when the option is set.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!d.InitialDir.empty()) dlg.setDirectory(Q(d.InitialDir));
  QStringList filters = NameFilters(d);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    int index = std::clamp<int>(d.FilterIndex, 1, int(filters.size())) - 1;
    dlg.selectNameFilter(filters[index]);
  }
  if (!d.FileName.empty()) dlg.selectFile(Q(d.FileName));
  SizeFileDialog(dlg);
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&](const QString& f) {
    int index = int(filters.indexOf(f));
    if (index >= 0) d.ChangeFilterByUser(index + 1);
  });
  if (dlg.exec() != QDialog::Accepted) return 0;
  std::vector<std::string> names;
  for (const QString& f : dlg.selectedFiles()) names.push_back(S(f));
  if (names.empty()) return 0;
  int index = int(filters.indexOf(dlg.selectedNameFilter()));
  if (index >= 0 && index + 1 != d.FilterIndex) d.ChangeFilterByUser(index + 1);
  d.ChooseFiles(names);
  return 1;
}

int32_t AnswerColour(TColorDialog& d) {
  QColorDialog dlg(DialogOwner());
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  uint32_t c = uint32_t(ColorToRGB(d.Color));
  dlg.setCurrentColor(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
  if (dlg.exec() != QDialog::Accepted) return 0;
  QColor q = dlg.selectedColor();
  d.Color = TColor(RGB(q.red(), q.green(), q.blue()));
  return 1;
}

int32_t AnswerFont(TFontDialog& d) {
  QFont start(Q(d.Font()->Name()), d.Font()->Size() > 0 ? d.Font()->Size() : 9);
  start.setBold(d.Font()->Style().Contains(fsBold));
  start.setItalic(d.Font()->Style().Contains(fsItalic));
  start.setUnderline(d.Font()->Style().Contains(fsUnderline));
  start.setStrikeOut(d.Font()->Style().Contains(fsStrikeOut));
  QFontDialog dlg(start, DialogOwner());
  dlg.setOption(QFontDialog::DontUseNativeDialog, true);
  if (dlg.exec() != QDialog::Accepted) return 0;
  QFont f = dlg.selectedFont();
  d.Font()->SetName(S(f.family()));
  if (f.pointSize() > 0) d.Font()->SetSize(f.pointSize());
  TFontStyles st;
  if (f.bold()) st.Include(fsBold);
  if (f.italic()) st.Include(fsItalic);
  if (f.underline()) st.Include(fsUnderline);
  if (f.strikeOut()) st.Include(fsStrikeOut);
  d.Font()->SetStyle(st);
  return 1;
}

int32_t AnswerFolder(TFolderDialog& d) {
  QFileDialog dlg(DialogOwner(), Q(d.Title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!d.Directory.empty())
    dlg.setDirectory(Q(d.Directory));
  else if (!d.Root.empty())
    dlg.setDirectory(Q(d.Root));
  if (auto* box = dlg.findChild<QDialogButtonBox*>()) {
    if (d.HelpButton) {
      QPushButton* help = box->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
      QObject::connect(help, &QPushButton::clicked, &dlg, [&d] {
        if (d.OnHelp) d.OnHelp(&d);
      });
    }
    // OK only for a folder the dialog may accept.
    QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [&d, box](const QString& path) {
      if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setEnabled(d.CanAccept(S(path)));
      if (d.OnSelectionChange) d.OnSelectionChange(S(path));
    });
  }
  if (d.Centered) {
    dlg.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      dlg.move(screen->availableGeometry().center() - dlg.rect().center());
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 0;
  d.Directory = S(dlg.selectedFiles().front());
  return 1;
}

int32_t AnswerInput(TInputQueryDialog& d) {
  QInputDialog dlg(DialogOwner());
  dlg.setWindowTitle(Q(d.Caption));
  dlg.setLabelText(Q(d.Prompt));
  dlg.setTextValue(Q(d.Value));
  if (dlg.exec() != QDialog::Accepted) return 0;
  d.Value = S(dlg.textValue());
  return mrOk;
}

// ---------------------------------------------------------------------------
// Print and printer-setup dialogs. Qt's dialogs list only Qt's printers; the
// printer object's list (the virtual printer first, the system's printers,
// the PDF-file entry) takes the place of Qt's printer choice, and Qt's own
// choice is kept on the matching printer (its PDF entry for the virtual
// printer and for printing to a file) so its other fields stay right.

// The printer object's list as the user sees it.
struct PrinterChoice {
  std::vector<std::string> Names;
  int Current = 0;
  int PdfIndex = -1;
};

PrinterChoice ChoiceOf(TPrinter* prn) {
  RegisterSystemPrinters();
  PrinterChoice c;
  TStrings* names = prn->Printers();
  for (int32_t i = 0; i < names->Count(); ++i) c.Names.push_back(names->Strings(i));
  c.Current = std::clamp<int>(prn->PrinterIndex(), 0, int(c.Names.size()) - 1);
  for (size_t i = 0; i < c.Names.size(); ++i)
    if (c.Names[i] == QtPrinterDevice::PdfFileEntryName()) c.PdfIndex = int(i);
  return c;
}

// A system printer of the list: not the virtual printer, not the PDF entry.
bool IsSystemPrinter(const PrinterChoice& c, int index) { return index > 0 && index != c.PdfIndex; }

// The virtual printer and the PDF entry write files: the dialog shows the
// file they will write and lets the user choose another.
bool WritesFile(const PrinterChoice& c, int index) { return index == 0 || index == c.PdfIndex; }

// The file an entry of the list writes: the virtual printer's output name;
// for the PDF entry the file it was given, else the virtual printer's.
std::string PrintFileOf(TPrinter* prn, const PrinterChoice& c, int index) {
  if (index == c.PdfIndex) {
    TPrinterDevice* device = prn->PrinterIndex() == index ? prn->Device() : nullptr;
    auto* pdf = dynamic_cast<QtPrinterDevice*>(device);
    if (pdf && pdf->IsPdf() && !pdf->PdfFile().empty()) return pdf->PdfFile();
  }
  return index == 0 || index == c.PdfIndex ? VirtualPrinter()->OutputFileName : std::string();
}

QComboBox* MakePrinterList(const PrinterChoice& c, bool pdfAllowed) {
  auto* list = new QComboBox;
  list->setObjectName(QStringLiteral("printerList"));
  for (const std::string& n : c.Names) list->addItem(Q(n));
  if (c.PdfIndex >= 0 && !pdfAllowed)
    if (auto* model = qobject_cast<QStandardItemModel*>(list->model())) model->item(c.PdfIndex)->setEnabled(false);
  return list;
}

// The Qt printer starts from the printer object's choice, orientation and paper.
void SetUpQPrinter(QPrinter& qp, TPrinter* prn, const PrinterChoice& c, int index) {
  if (IsSystemPrinter(c, index)) {
    qp.setPrinterName(Q(c.Names[size_t(index)]));
  } else {
    qp.setOutputFormat(QPrinter::PdfFormat);
    qp.setOutputFileName(Q(PrintFileOf(prn, c, index)));
  }
  qp.setPageSize(QPageSize(prn->Paper() == ppLetter ? QPageSize::Letter : QPageSize::A4));
  qp.setPageOrientation(prn->Orientation() == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Orientation and paper as the user left them in the Qt printer (paper
// other than A4 and Letter keeps the printer object's).
void TakePage(const QPrinter& qp, TPrinter* prn) {
  QPageLayout layout = qp.pageLayout();
  prn->SetOrientation(layout.orientation() == QPageLayout::Landscape ? poLandscape : poPortrait);
  QPageSize::PageSizeId id = layout.pageSize().id();
  if (id == QPageSize::A4) prn->SetPaper(ppA4);
  if (id == QPageSize::Letter) prn->SetPaper(ppLetter);
}

// Keeps Qt's own printer choice on the printer chosen in our list.
void FollowChoice(QComboBox* qtList, const PrinterChoice& c, int index) {
  if (!qtList || qtList->count() == 0) return;
  int target = -1;
  if (IsSystemPrinter(c, index)) target = qtList->findText(Q(c.Names[size_t(index)]));
  // Qt lists its PDF entry last.
  if (target < 0) target = qtList->count() - 1;
  if (qtList->currentIndex() != target) qtList->setCurrentIndex(target);
}

// Puts our list in the place of Qt's printer choice, or on top of the dialog.
void PlaceList(QDialog* dlg, QComboBox* ours, QComboBox* qtList) {
  QLayout* around = qtList && qtList->parentWidget() ? qtList->parentWidget()->layout() : nullptr;
  if (QLayoutItem* old = around ? around->replaceWidget(qtList, ours) : nullptr) {
    delete old;
    qtList->hide();
    return;
  }
  auto* box = new QGroupBox(QStringLiteral("Printer"));
  auto* row = new QHBoxLayout(box);
  row->addWidget(ours);
  if (auto* v = qobject_cast<QBoxLayout*>(dlg->layout()))
    v->insertWidget(0, box);
  else
    box->setParent(dlg);
}

class PrintDialog : public QPrintDialog {
 public:
  using QPrintDialog::QPrintDialog;
  // Runs after Qt brought its widgets up to date for showing.
  std::function<void()> AfterShow;
  void setVisible(bool visible) override {
    QPrintDialog::setVisible(visible);
    if (visible && AfterShow) AfterShow();
  }
};

// A file that is there already is replaced only when the user says so,
// asked as every save and print asks, when Print is pressed: No keeps the
// dialog open. Qt would ask again in its own words; it asks only about a
// file field that is enabled, and accepts only on the button box's word,
// which comes after the box tells of the click. So a Yes turns the field
// off while Qt accepts, and a No silences the box, each until the next turn
// of Qt's loop.
void AskBeforeReplacing(QPrintDialog& dlg) {
  auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("filename"));
  auto* box = dlg.findChild<QDialogButtonBox*>();
  if (!name || !box) return;
  QObject::connect(box, &QDialogButtonBox::clicked, &dlg, [&dlg, name, box](QAbstractButton* button) {
    if (box->buttonRole(button) != QDialogButtonBox::AcceptRole || !name->isEnabled()) return;
    // Qt prints a name without a folder into the home folder.
    QString path = name->text();
    if (!path.isEmpty() && QDir::isRelativePath(path)) path = QDir::homePath() + QDir::separator() + path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    if (AskReplaceFile(S(path), S(dlg.windowTitle()))) {
      name->setEnabled(false);
      QTimer::singleShot(0, name, [name] { name->setEnabled(true); });
    } else {
      box->blockSignals(true);
      QTimer::singleShot(0, box, [box] { box->blockSignals(false); });
    }
  });
}

int32_t AnswerPrint(TPrintDialog& d) {
  TPrinter* prn = Printer();
  PrinterChoice c = ChoiceOf(prn);
  bool fileAllowed = !d.Options.Contains(poDisablePrintToFile);
  int start = d.PrintToFile && fileAllowed && c.PdfIndex >= 0 ? c.PdfIndex : c.Current;
  QPrinter qp(QPrinter::HighResolution);
  SetUpQPrinter(qp, prn, c, start);
  qp.setCopyCount(std::max(1, d.Copies));
  qp.setCollateCopies(d.Collate);
  bool pages = d.Options.Contains(poPageNums);
  bool selection = d.Options.Contains(poSelection);
  qp.setPrintRange(d.PrintRange == prPageNums && pages       ? QPrinter::PageRange
                   : d.PrintRange == prSelection && selection ? QPrinter::Selection
                                                              : QPrinter::AllPages);

  PrintDialog dlg(&qp, DialogOwner());
  QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies;
  if (pages) options |= QAbstractPrintDialog::PrintPageRange;
  if (selection) options |= QAbstractPrintDialog::PrintSelection;
  dlg.setOptions(options);
  int minPage = std::max(1, d.MinPage);
  int maxPage = d.MaxPage >= minPage ? d.MaxPage : std::max(minPage, 9999);
  dlg.setMinMax(minPage, maxPage);
  int from = std::clamp(d.FromPage, minPage, maxPage);
  dlg.setFromTo(from, std::clamp(d.ToPage, from, maxPage));

  QComboBox* list = MakePrinterList(c, fileAllowed);
  list->setCurrentIndex(start);
  auto* qtList = dlg.findChild<QComboBox*>(QStringLiteral("printers"));
  PlaceList(&dlg, list, qtList);
  // The file name belongs to the entries that write files.
  auto showChoice = [&, list, qtList] {
    int index = list->currentIndex();
    FollowChoice(qtList, c, index);
    bool toFile = WritesFile(c, index);
    if (toFile && qp.outputFileName().isEmpty()) qp.setOutputFileName(Q(PrintFileOf(prn, c, index)));
    if (auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("filename"));
        name && toFile && name->text().isEmpty())
      name->setText(Q(PrintFileOf(prn, c, index)));
    for (const char* name : {"filename", "fileBrowser", "lOutput"})
      if (auto* w = dlg.findChild<QWidget*>(QLatin1String(name))) w->setEnabled(toFile);
  };
  // A whole path fits in the file field.
  if (auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("filename"))) name->setMinimumWidth(380);
  QObject::connect(list, &QComboBox::currentIndexChanged, &dlg, showChoice);
  dlg.AfterShow = showChoice;
  showChoice();
  AskBeforeReplacing(dlg);
  if (dlg.exec() != QDialog::Accepted) return 0;

  int chosen = list->currentIndex();
  bool toFile = chosen == c.PdfIndex;
  prn->SetPrinterIndex(chosen);
  if (toFile)
    if (auto* pdf = dynamic_cast<QtPrinterDevice*>(prn->Device())) pdf->SetPdfFile(S(qp.outputFileName()));
  if (chosen == 0 && !qp.outputFileName().isEmpty()) VirtualPrinter()->OutputFileName = S(qp.outputFileName());
  TakePage(qp, prn);
  d.PrintToFile = toFile;
  d.Copies = std::max(1, qp.copyCount());
  d.Collate = qp.collateCopies();
  switch (qp.printRange()) {
    case QPrinter::PageRange:
      d.PrintRange = prPageNums;
      d.FromPage = qp.fromPage();
      d.ToPage = qp.toPage();
      break;
    case QPrinter::Selection: d.PrintRange = prSelection; break;
    default: d.PrintRange = prAllPages; break;
  }
  return 1;
}

int32_t AnswerPrinterSetup(TPrinterSetupDialog&) {
  TPrinter* prn = Printer();
  PrinterChoice c = ChoiceOf(prn);
  QPrinter qp(QPrinter::HighResolution);
  SetUpQPrinter(qp, prn, c, c.Current);
  QPageSetupDialog dlg(&qp, DialogOwner());
  QComboBox* list = MakePrinterList(c, true);
  list->setCurrentIndex(c.Current);
  PlaceList(&dlg, list, nullptr);
  if (dlg.exec() != QDialog::Accepted) return 0;
  prn->SetPrinterIndex(list->currentIndex());
  TakePage(qp, prn);
  return 1;
}

}  // namespace qt_dialogs

using namespace qt_dialogs;

int32_t AnswerDialog(TModalRequest& r) {
  if (auto* d = dynamic_cast<TSaveDialog*>(r.Dialog)) return AnswerFile(*d, true);
  if (auto* d = dynamic_cast<TOpenDialog*>(r.Dialog)) return AnswerFile(*d, false);
  if (auto* d = dynamic_cast<TColorDialog*>(r.Dialog)) return AnswerColour(*d);
  if (auto* d = dynamic_cast<TFontDialog*>(r.Dialog)) return AnswerFont(*d);
  if (auto* d = dynamic_cast<TFolderDialog*>(r.Dialog)) return AnswerFolder(*d);
  if (auto* d = dynamic_cast<TInputQueryDialog*>(r.Dialog)) return AnswerInput(*d);
  if (auto* d = dynamic_cast<TPrintDialog*>(r.Dialog)) return AnswerPrint(*d);
  if (auto* d = dynamic_cast<TPrinterSetupDialog*>(r.Dialog)) return AnswerPrinterSetup(*d);
  return 0;
}

int32_t AnswerMessageDialog(TMessageDialog& d) {
  QMessageBox box(DialogOwner());
  box.setWindowTitle(Q(d.Caption));
  box.setText(Q(d.Message));
  box.setIcon(d.DlgType == mtWarning        ? QMessageBox::Warning
              : d.DlgType == mtError        ? QMessageBox::Critical
              : d.DlgType == mtInformation  ? QMessageBox::Information
              : d.DlgType == mtConfirmation ? QMessageBox::Question
                                            : QMessageBox::NoIcon);
  std::map<QAbstractButton*, TModalResult> results;
  QAbstractButton* escape = nullptr;
  for (TMsgDlgBtn b : d.ButtonList()) {
    if (b == mbHelp) continue;  // no help system on this platform
    QMessageBox::ButtonRole role = b == mbYes || b == mbOK || b == mbYesToAll ? QMessageBox::AcceptRole
                                   : b == mbCancel || b == mbAbort            ? QMessageBox::RejectRole
                                                                              : QMessageBox::ActionRole;
    QPushButton* btn = box.addButton(Q(ButtonCaption(b)), role);
    results[btn] = ButtonModalResult(b);
    if (b == d.DefaultButton) box.setDefaultButton(btn);
    if (ButtonModalResult(b) == d.CancelResult()) escape = btn;
  }
  if (escape) box.setEscapeButton(escape);
  box.exec();
  auto it = results.find(box.clickedButton());
  return it == results.end() ? d.CancelResult() : it->second;
}

}  // namespace velmora_qt
