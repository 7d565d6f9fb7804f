// The save dialog writes where and what the user chose.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include "Dialogs.h"
#include "QStringPrinter.h"
#include "TestFiles.h"

namespace {

// The two filters that every save dialog here offers. Each case selects one of them by its exact
// text.
const QString Filter = QStringLiteral("Mp3 音乐文件 (*.mp3);;AMR 铃声 (*.amr)");

// Types name into the next save dialog with filter chosen and presses Save;
// a replace question that comes up is answered with replace.
void TypeIntoNextDialog(const QString& folder, const QString& filter, const QString& name,
                        bool replace = false) {
  // A zero-delay timer runs only once control is back in the event loop, by then inside
  // SaveFileName's modal loop with the dialog active.
  QTimer::singleShot(0, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder);
    dialog->selectNameFilter(filter);
    // fileNameEdit is the object name of the name field in Qt's own widget-based dialog, where the
    // name is typed.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    // Queued before accept, so it runs inside any modal replace question that accept raises. When
    // no question comes up, nothing is clicked.
    QTimer::singleShot(0, [=] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// A typed extension is kept, and otherwise the chosen filter's extension is added. The result is a
// path in the folder, so "sub/.." disappears.
TEST(SaveDialog, TheTypedNameAndTheChosenFormat) {
  QTemporaryDir dir;
  struct Case {
    const char* filter;
    const char* typed;
    const char* saved;
  } cases[] = {
      {"AMR 铃声 (*.amr)", "plain", "plain.amr"},
      {"Mp3 音乐文件 (*.mp3)", "plain", "plain.mp3"},
      {"AMR 铃声 (*.amr)", "我的铃声 \"副歌\".amr", "我的铃声 \"副歌\".amr"},
      {"AMR 铃声 (*.amr)", "我的铃声 \"副歌\"", "我的铃声 \"副歌\".amr"},
      {"AMR 铃声 (*.amr)", "RING.MP3", "RING.MP3"},  // an extension typed wins
      {"Mp3 音乐文件 (*.mp3)", "sub/../a 'b'", "a 'b'.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TQtDialogs dialogs;
    TypeIntoNextDialog(dir.path(), QString::fromUtf8(c.filter), QString::fromUtf8(c.typed));
    EXPECT_EQ(dialogs.SaveFileName(nullptr, Filter, ".mp3"),
              dir.filePath(QString::fromUtf8(c.saved)));
  }
}

TEST(SaveDialog, AsksBeforeReplacingTheFileReallyWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(WriteAll(dir.filePath("ring.amr"), "old"));
  TQtDialogs dialogs;
  // Declined: the dialog comes back, and is then cancelled.
  TypeIntoNextDialog(dir.path(), "AMR 铃声 (*.amr)", "ring", false);
  // After No the dialog comes back, and this timer cancels it 200 ms later, so SaveFileName
  // returns nullopt.
  QTimer::singleShot(200, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
      dialog->reject();
  });
  EXPECT_EQ(dialogs.SaveFileName(nullptr, Filter, ".mp3"), std::nullopt);
  TypeIntoNextDialog(dir.path(), "AMR 铃声 (*.amr)", "ring", true);
  EXPECT_EQ(dialogs.SaveFileName(nullptr, Filter, ".mp3"), dir.filePath("ring.amr"));
  // Answering replace only returns the path; the file still holds its old contents until the
  // caller writes.
  EXPECT_EQ(ReadAll(dir.filePath("ring.amr")), "old");
}

}  // namespace
