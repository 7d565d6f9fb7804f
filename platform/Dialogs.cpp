/*
 * Puts the application's questions to the user through modal Qt dialogs, each answered before its
 * method returns. SaveFileName keeps the last accepted name and name filter in the object and
 * offers them on the next call. It reads the typed name itself, adds a missing extension and only
 * then asks about overwriting, looping until the user settles or cancels. ExactTimes shows three
 * linked time fields and leaves parsing and checking to the caller's check function, which it runs
 * after every edit.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

std::optional<QString> TQtDialogs::OpenFileName(QWidget* parent, const QString& filter) {
  const QString name = QFileDialog::getOpenFileName(parent, {}, {}, filter);
  // An empty name is how the dialog reports a cancel.
  if (name.isEmpty()) return std::nullopt;
  return name;
}

// The extension of a filter such as "AMR 铃声 (*.amr)", without the dot.
static QString FilterSuffix(const QString& filter) {
  // Takes the first "(*." pattern only: "AMR 铃声 (*.amr)" gives amr, "(*.mp3 *.wav)" gives mp3, and
  // a filter without one gives an empty string.
  static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.(\\w+)"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

// The name as typed, in the folder shown. Qt's own reading takes quotes as a
// list of several names, so 我的铃声 "副歌".amr would become 副歌 alone.
static QString TypedPath(const QFileDialog& dialog) {
  const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QString typed = edit ? edit->text() : QString();
  // When no line edit of that name exists or it holds only spaces, the first selected file stands
  // in for the typed name.
  if (typed.trimmed().isEmpty()) return dialog.selectedFiles().value(0);
  if (typed.startsWith(QLatin1String("~/"))) typed = QDir::homePath() + typed.mid(1);
  // An absolute name is kept as typed and a relative one is joined to the folder shown, then
  // cleaned: ../a.amr typed in /home/u/music gives /home/u/a.amr.
  return QDir::cleanPath(dialog.directory().absoluteFilePath(typed));
}

std::optional<QString> TQtDialogs::SaveFileName(QWidget* parent, const QString& filter,
                                                const QString& defaultSuffix) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(filter);
  // Asked below, about the name that is really written.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!lastSaveFilter_.isEmpty()) dialog.selectNameFilter(lastSaveFilter_);
  if (!lastSaveName_.isEmpty()) dialog.selectFile(lastSaveName_);
  // Runs until a name is accepted or the dialog is cancelled; a refused overwrite shows the dialog
  // again with the full name filled in.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QString path = TypedPath(dialog);
    if (path.isEmpty()) return std::nullopt;
    // A bare name takes the extension of the format chosen in the dialog.
    if (QFileInfo(path).suffix().isEmpty()) {
      // The chosen filter's extension wins over defaultSuffix, whose leading dot is dropped. 铃声
      // with the AMR filter becomes 铃声.amr; with a filter that has no pattern and defaultSuffix
      // .mp3, it becomes 铃声.mp3. A name such as a.b already has a suffix and gets none.
      QString suffix = FilterSuffix(dialog.selectedNameFilter());
      if (suffix.isEmpty())
        suffix = defaultSuffix.startsWith('.') ? defaultSuffix.mid(1) : defaultSuffix;
      if (!suffix.isEmpty()) path += '.' + suffix;
    }
    // No is the default button, and any answer but Yes keeps the existing file.
    if (QFileInfo(path).exists() &&
        QMessageBox::question(&dialog, QApplication::applicationDisplayName(),
                              QCoreApplication::translate("TQtDialogs", "%1 已存在。\n要替换它吗？")
                                  .arg(QFileInfo(path).fileName()),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
      dialog.selectFile(path);
      continue;
    }
    // Remembered only for an accepted save, to be offered by the next call.
    lastSaveName_ = path;
    lastSaveFilter_ = dialog.selectedNameFilter();
    return path;
  }
}

void TQtDialogs::Error(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void TQtDialogs::Message(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  // Yes is the default, so Enter confirms; any other answer returns false.
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

TErrorBoxAnswer TQtDialogs::CancelRetryIgnore(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                  QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, parent);
  switch (box.exec()) {
    case QMessageBox::Retry:
      return TErrorBoxAnswer::Retry;
    case QMessageBox::Ignore:
      return TErrorBoxAnswer::Ignore;
    default:
      return TErrorBoxAnswer::Cancel;  // also a box closed otherwise
  }
}

std::optional<std::pair<double, double>> TQtDialogs::FadeLengths(QWidget* parent, double inSeconds,
                                                                 double outSeconds) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QCoreApplication::translate("TQtDialogs", "淡入淡出"));
  dialog.setMinimumWidth(300);  // room for the title
  auto* form = new QFormLayout(&dialog);
  // Each box takes 0 to 60 seconds in steps of 0.5 with one decimal; a starting value outside that
  // range is clamped by the spin box.
  auto spin = [&](double value) {
    auto* box = new QDoubleSpinBox(&dialog);
    box->setRange(0, 60);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QCoreApplication::translate("TQtDialogs", " 秒"));
    box->setValue(value);
    return box;
  };
  QDoubleSpinBox* fadeIn = spin(inSeconds);
  QDoubleSpinBox* fadeOut = spin(outSeconds);
  fadeIn->setObjectName(QStringLiteral("fadeIn"));
  fadeOut->setObjectName(QStringLiteral("fadeOut"));
  form->addRow(QCoreApplication::translate("TQtDialogs", "淡入长度："), fadeIn);
  form->addRow(QCoreApplication::translate("TQtDialogs", "淡出长度："), fadeOut);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return std::pair{fadeIn->value(), fadeOut->value()};
}

// Every edit makes its field the newest typed one; the field typed longest
// ago follows from the other two, so "any two define the third" holds for
// whichever two the user touched last.
std::optional<std::pair<std::int64_t, std::int64_t>> TQtDialogs::ExactTimes(
    QWidget* parent, const TTimesForm& initial, const TTimesCheck& check) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QCoreApplication::translate("TQtDialogs", "设定起止时间"));
  dialog.setMinimumWidth(340);
  auto* form = new QFormLayout(&dialog);
  QLineEdit* fields[3];
  const char* names[3] = {"start", "end", "length"};
  const char* labels[3] = {QT_TRANSLATE_NOOP("TQtDialogs", "开始："),
                           QT_TRANSLATE_NOOP("TQtDialogs", "结束："),
                           QT_TRANSLATE_NOOP("TQtDialogs", "长度：")};
  const QString texts[3] = {initial.Start, initial.End, initial.Length};
  for (int f = 0; f < 3; ++f) {
    // Indexes 0, 1 and 2 are start, end and length, the order in which TTimesForm is filled and
    // TField is cast to and from int.
    fields[f] = new QLineEdit(texts[f], &dialog);
    fields[f]->setObjectName(QLatin1String(names[f]));
    form->addRow(QCoreApplication::translate("TQtDialogs", labels[f]), fields[f]);
  }
  auto* hint = new QLabel(
      QCoreApplication::translate("TQtDialogs", "可写成 分:秒.毫秒、时:分:秒.毫秒 或 秒数"),
      &dialog);
  hint->setEnabled(false);
  form->addRow(hint);
  auto* refusal = new QLabel(&dialog);
  refusal->setObjectName(QStringLiteral("refusal"));
  refusal->setStyleSheet(QStringLiteral("color: #c00000;"));
  refusal->setWordWrap(true);
  form->addRow(refusal);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);

  // Oldest typed first; the first one is derived.
  std::vector<int> age;
  // With length derived (2), the others give [0, 1] and the derived one is put in front: [2, 0,
  // 1].
  for (int f : {0, 1, 2})
    if (f != int(initial.Derived)) age.push_back(f);
  age.insert(age.begin(), int(initial.Derived));
  TTimesVerdict verdict;
  // Runs check on the current texts with the oldest field as the derived one, writes the derived
  // text it returns and marks that field in italics. Ok is enabled only when there is no refusal.
  // setText does not emit textEdited, so writing the derived field does not re-enter this.
  const auto update = [&] {
    TTimesForm now{fields[0]->text(), fields[1]->text(), fields[2]->text(),
                   TTimesForm::TField(age.front())};
    verdict = check(now);
    if (verdict.DerivedText) fields[age.front()]->setText(*verdict.DerivedText);
    for (int f = 0; f < 3; ++f) {
      QFont font = fields[f]->font();
      font.setItalic(f == age.front());
      fields[f]->setFont(font);
    }
    refusal->setText(verdict.Refusal);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(verdict.Refusal.isEmpty());
  };
  for (int f = 0; f < 3; ++f)
    QObject::connect(fields[f], &QLineEdit::textEdited, &dialog, [&, f] {
      std::erase(age, f);
      age.push_back(f);
      update();
    });
  update();
  // Typing replaces the start at once, as a field reached with Tab does.
  fields[0]->selectAll();
  // Checked again so that no route to acceptance lets a refused form through.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (verdict.Refusal.isEmpty()) dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The times come from the verdict of the last update, which ran on the texts as they stand.
  return std::pair{verdict.StartMs, verdict.EndMs};
}
