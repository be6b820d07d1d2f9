/*
 * Catches the window manager's close request in the raw X11 event stream while a modal widget is
 * up and calls the given handler instead. Watch installs and removes the application-wide filter,
 * looking up the two atoms that the filter compares against when it is first switched on.
 */
#include "closewatch.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orvilen {
namespace {

// Asks the X server and waits for its answer; 0 means no reply came. The reply is allocated by xcb
// and has to be freed here.
uint32_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return 0;
  const uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

TCloseWatch::TCloseWatch(QWidget* window, std::function<void()> asked)
    : Window_(window), Asked_(std::move(asked)) {}

TCloseWatch::~TCloseWatch() {
  Watch(false);
}

void TCloseWatch::Watch(bool on) {
  if (on == Watching_ || !qApp) return;
  // On a platform other than xcb this returns before Watching_ is set, so nothing is installed and
  // a later call tries again.
  if (on && !Protocols_) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
      return;
    Protocols_ = Atom(x11->connection(), "WM_PROTOCOLS");
    Delete_ = Atom(x11->connection(), "WM_DELETE_WINDOW");
  }
  Watching_ = on;
  if (on)
    qApp->installNativeEventFilter(this);
  else
    qApp->removeNativeEventFilter(this);
}

bool TCloseWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !Window_ || !Protocols_) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit of the type marks an event sent by another client, as a window manager's request
  // is, so it is masked off before comparing.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->type != Protocols_ || client->data.data32[0] != Delete_ ||
      client->window != static_cast<xcb_window_t>(Window_->internalWinId()))
    return false;
  // Returning true below consumes the event, so Qt never sees a request that has been told here.
  if (!QApplication::activeModalWidget()) return false;  // Qt hands it on itself
  Asked_();
  return true;
}

}  // namespace orvilen
