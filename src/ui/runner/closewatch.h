#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <cstdint>
#include <functional>

class QWidget;

namespace orvilen {

// The desktop asking a window to close (its title bar's button, the window manager's close) while
// a modal window blocks it: Qt drops such a request without a word.  While watching, it is told
// instead.  Only the X11 desktop asks this way; elsewhere nothing is seen.
class TCloseWatch : public QAbstractNativeEventFilter {
 public:
  TCloseWatch(QWidget* window, std::function<void()> asked);
  ~TCloseWatch() override;

  void Watch(bool on);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> Window_;
  std::function<void()> Asked_;
  bool Watching_ = false;
  uint32_t Protocols_ = 0;  // the atoms WM_PROTOCOLS and WM_DELETE_WINDOW, once known
  uint32_t Delete_ = 0;
};

}  // namespace orvilen
