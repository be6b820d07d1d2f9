#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "guidinggraph.h"
#include "russian.h"
#include "start.h"

namespace {

QtMessageHandler gDefaultHandler = nullptr;

// The offscreen platform says at every fixed-size window that it cannot pass size hints on, at
// every window brought forward that it cannot raise it and at every menu that it cannot grab.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  for (const char* known : {"does not support propagateSizeHints", "does not support raise()",
                            "does not support grabbing the keyboard"})
    if (message.contains(QLatin1String(known))) return;
  gDefaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  gDefaultHandler = qInstallMessageHandler(QuietHandler);
  // Test discovery runs the binary without the tests' environment, and there is no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window's Russian made as the program makes it, for the tests that check it.
  const bool russian = qEnvironmentVariableIntValue("ORVILEN_TEST_RUSSIAN_WINDOW") == 1;
  if (russian) orvilen::PrepareRussianWindow();
  QApplication application(argc, argv);
  if (russian) {
    orvilen::RussianWindowMade();
    orvilen::TUntranslated::Install(new orvilen::TUntranslated);
    orvilen::LoadQtTranslation(application);
  }
  // What the windows remember goes to a folder of the run's own, never to the user's settings.
  const QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  orvilen::TGuidingGraph::KeepSettingsIn(settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
