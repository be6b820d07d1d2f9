// Every box and dialog a user of the window can reach speaks Russian, whatever the desktop's
// language: Qt's dialogs (with our catalogue for what Qt's lacks), their dates, the session
// reader's reasons, the About window.  These tests run in a process whose window is made Russian
// as the program makes it (ctest's ui.russian.*); elsewhere they skip.
#include "russian.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "about.h"
#include "boxwatch.h"
#include "formfixture.h"
#include "sessionplayer.h"

namespace orvilen {

namespace {
QMutex gSeenLock;
QSet<QString> gSeen;
TUntranslated* gInstalled = nullptr;
}  // namespace

QString TUntranslated::translate(const char* context, const char* source, const char*, int) const {
  if (source && *source) {
    QMutexLocker lock(&gSeenLock);
    gSeen.insert(
        QStringLiteral("%1: %2").arg(QString::fromUtf8(context), QString::fromUtf8(source)));
  }
  return {};
}

QSet<QString> TUntranslated::Seen() const {
  QMutexLocker lock(&gSeenLock);
  return gSeen;
}

void TUntranslated::Clear() {
  QMutexLocker lock(&gSeenLock);
  gSeen.clear();
}

TUntranslated* TUntranslated::Installed() {
  return gInstalled;
}

void TUntranslated::Install(TUntranslated* translator) {
  gInstalled = translator;
  QCoreApplication::installTranslator(translator);
}

namespace {

// Words of two or more Latin letters, but those the user gave (file names) or the design keeps.
QStringList EnglishWords(const QString& text, const QStringList& allowed) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  QStringList found;
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString w = it.next().captured();
    if (!allowed.contains(w)) found << w;
  }
  return found;
}

// Every text a user sees in the window and its children: labels, buttons, fields, lists, the
// headers and the rows of item views.
QStringList ShownTexts(QWidget* window) {
  QStringList texts{window->windowTitle()};
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      texts << button->text() << button->toolTip();
    if (auto* line = qobject_cast<QLineEdit*>(w)) texts << line->placeholderText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      QAbstractItemModel* model = view->model();
      if (!model) continue;
      for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
        texts << model->headerData(c, Qt::Horizontal).toString();
      for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
        for (int c = 0; c < model->columnCount(view->rootIndex()); ++c)
          texts << model->index(r, c, view->rootIndex()).data().toString();
    }
  }
  return texts;
}

class RussianWindow : public FormTest {
 protected:
  void SetUp() override {
    if (!TUntranslated::Installed())
      GTEST_SKIP() << "the window's Russian is made only where ORVILEN_TEST_RUSSIAN_WINDOW=1";
    FormTest::SetUp();
    TUntranslated::Installed()->Clear();
  }

  // Qt's texts that no catalogue translated; the forms' own texts, written in Russian, are not
  // for translation.
  void ExpectAllTranslated() {
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    const QSet<QString> seen = TUntranslated::Installed()->Seen();
    for (const QString& text : seen)
      if (!text.contains(cyrillic)) ADD_FAILURE() << "untranslated: " << text.toStdString();
  }
};

TEST_F(RussianWindow, TheFileDialogSaysFolderAndItsDatesTheRussianWay) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ночь")));
  {
    QFile file(dir.filePath(QStringLiteral("run.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // As the window opens it for a session, in the detail view that shows types and dates.
  QFileDialog dialog(Form.get(), QStringLiteral("Открыть сеанс"), dir.path(),
                     QStringLiteral("Сеансы (*.jsonl);;Все файлы (*)"));
  dialog.setViewMode(QFileDialog::Detail);
  dialog.show();
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr) << "not Qt's own dialog";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 2; }, 10000));
  QTest::qWait(200);  // the types and dates come from a thread of their own
  const QAbstractItemModel* model = tree->model();
  bool folderSeen = false;
  for (int r = 0; r < model->rowCount(tree->rootIndex()); ++r) {
    const QString name = model->index(r, 0, tree->rootIndex()).data().toString();
    const QString type = model->index(r, 2, tree->rootIndex()).data().toString();
    const QString date = model->index(r, 3, tree->rootIndex()).data().toString();
    if (name == QStringLiteral("ночь")) {
      EXPECT_EQ(type, QStringLiteral("Папка"));
      folderSeen = true;
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                    .match(date)
                    .hasMatch())
        << date.toStdString();
  }
  EXPECT_TRUE(folderSeen);
  // The names of files and folders are the user's: the file's, and those of the paths shown.
  QStringList names{QStringLiteral("run"), QStringLiteral("jsonl")};
  for (const QString& path : {dir.path(), QDir::homePath()}) names << EnglishWords(path, {});
  for (const QString& text : ShownTexts(&dialog)) {
    const QStringList english = EnglishWords(text, names);
    EXPECT_TRUE(english.isEmpty()) << text.toStdString();
  }
  ExpectAllTranslated();
}

TEST_F(RussianWindow, AFileThatIsNoSessionIsExplainedInRussian) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bad = dir.filePath(QStringLiteral("bad.jsonl"));
  {
    std::ofstream out(bad.toStdString());
    out << "hello\n";
  }
  TBoxWatch watch;
  EXPECT_FALSE(Form->SessionPlayer().Open(bad));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 5000));
  EXPECT_EQ(watch.Seen[0].Text, QStringLiteral("Сеанс не открыт: %1:1: не JSON.").arg(bad));
}

TEST_F(RussianWindow, AnErrorBoxAndTheAboutWindowHaveNoEnglishButTheDesignedMessage) {
  // The designed message stays as it is; everything around it is Russian.
  const QString designed =
      QStringLiteral("Could not convert variant of type (Null) into type (Integer)");
  QStringList shown;
  {
    TBoxWatch watch;
    watch.OnBox = [&](QMessageBox* box) { shown << ShownTexts(box); };
    Box(TControl::cxSpinEdit2)->SetValue(std::nullopt);
    Click("cxButton1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 5000));
  }
  TAbout about(Form.get());
  about.show();
  shown << ShownTexts(&about);
  for (const QString& text : shown) {
    if (text == designed) continue;
    EXPECT_TRUE(EnglishWords(text, {}).isEmpty()) << text.toStdString();
  }
  ExpectAllTranslated();
}

}  // namespace
}  // namespace orvilen
