// The common dialogs and message dialogs as Qt's dialogs: each fills in the
// framework dialog's properties from the user's answer.
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/QtInternal.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

namespace velmora_qt {

namespace qt_dialogs {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// "Pictures|*.png;*.jpg" pairs as Qt name filters: "Pictures (*.png *.jpg)".
QStringList NameFilters(const TOpenDialog& d) {
  QStringList out;
  for (const auto& [desc, mask] : d.FilterPairs()) {
    QString m = Q(mask);
    m.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << Q(desc) + " (" + m.trimmed() + ")";
  }
  return out;
}

int32_t AnswerFile(TOpenDialog& d, bool save) {
  QFileDialog dlg(QApplication::activeWindow(), Q(d.Title));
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
  QColorDialog dlg(QApplication::activeWindow());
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
  QFontDialog dlg(start, QApplication::activeWindow());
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
  QFileDialog dlg(QApplication::activeWindow(), Q(d.Title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!d.Directory.empty())
    dlg.setDirectory(Q(d.Directory));
  else if (!d.Root.empty())
    dlg.setDirectory(Q(d.Root));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 0;
  d.Directory = S(dlg.selectedFiles().front());
  return 1;
}

int32_t AnswerInput(TInputQueryDialog& d) {
  QInputDialog dlg(QApplication::activeWindow());
  dlg.setWindowTitle(Q(d.Caption));
  dlg.setLabelText(Q(d.Prompt));
  dlg.setTextValue(Q(d.Value));
  if (dlg.exec() != QDialog::Accepted) return 0;
  d.Value = S(dlg.textValue());
  return mrOk;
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
  // Print and printer-setup dialogs are not shown on screen yet: they
  // answer as the headless layer does.
  return 0;
}

int32_t AnswerMessageDialog(TMessageDialog& d) {
  QMessageBox box(QApplication::activeWindow());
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
