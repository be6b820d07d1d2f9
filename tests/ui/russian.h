#pragma once

#include <QSet>
#include <QString>
#include <QTranslator>

namespace orvilen {

// The texts that Qt asked to translate and no catalogue did: installed before the catalogues,
// it is asked last.  The ui tests' main installs it when it makes the window's Russian as the
// program does (ORVILEN_TEST_RUSSIAN_WINDOW=1).
class TUntranslated : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }

  // "context: source" of each, since the last Clear.
  QSet<QString> Seen() const;
  void Clear();

  // The one the main installed, or null when the window's Russian is not made.
  static TUntranslated* Installed();
  static void Install(TUntranslated* translator);
};

}  // namespace orvilen
