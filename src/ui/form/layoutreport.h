#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

namespace orvilen {

// A test and automation aid: where the window's parts are on the screen and what its boxes hold,
// written to a file for the scripts that drive the real program (the soak, the screenshots, the
// end-to-end checks), so that they never carry copies of the layout.  Only the environment
// chooses it: when ORVILEN_LAYOUT_FILE names a path, the window writes there, each time its
// layout, a box or the reported state changes, one JSON object, replaced whole (QSaveFile), so
// that a reader never sees half of it:
//
//   {
//     "format": 1,
//     "scale": 2,              device pixels per logical pixel of the window
//     "title": "Орвилен",
//     "active": true,          whether the window is the active one
//     "focus": "cxSpinEdit1",  the named widget that has the keyboard focus (null: none)
//     "window": {"x": 218, "y": 221, "width": 1688, "height": 1162, "visible": true},
//     "widgets": {             every named widget of the window
//       "camera": {"x": .., "y": .., "width": .., "height": .., "visible": true,
//                  "shown": {"x": .., "y": .., "width": .., "height": ..}},
//       "cxSplitter1": {..., "grip": {"x": .., "y": .., "width": .., "height": ..},
//                       "closed": false},
//       ...
//     },
//     "controls": {            every box of the core's table, by name
//       "cxSpinEdit1": {"default": 50, "minimum": null, "maximum": null,
//                       "value": 50, "text": "50", "focus": false},
//       "GidErrorH": {"default": null, ..., "value": null, "text": "", ...},
//       ...
//     },
//     "state": {"running": true, "worker": false, "holding": false}
//   }
//
// Rectangles are in the screen's own pixels (Qt's global coordinates times "scale"), of the
// client area (no frame): a script points at them as they are.  "visible" is false for a part
// that a closed group hides; "shown" is the bounding rectangle of what its parents and the
// siblings above it leave to be seen (null: nothing), where a click reaches it.  A box's "value"
// is its committed number (null when empty), "text" what it shows, which differs while it is
// being edited; "default", "minimum" and "maximum" are the designed ones (null: empty, no limit).
// Numbers are exact 64-bit integers.  "state" is what the window adds: the frame timer on, a
// frame on the worker, a star held (null while a frame on the worker may change it).  Writes
// come at most every kMinimumSpacingMs, and the report is looked at every 100 ms for what
// changes without an event.
class TLayoutReport : public QObject {
  Q_OBJECT

 public:
  using TState = std::function<QJsonObject()>;
  static constexpr int kMinimumSpacingMs = 50;

  // The report of `window` when the environment asks for one, else nothing; owned by the window.
  static TLayoutReport* FromEnvironment(QWidget* window, TState state = {});
  TLayoutReport(QWidget* window, QString path, TState state);

  // The report as it would be written now.
  QJsonObject Report() const;
  // Writes it when it differs from what was written last; false when the file could not be.
  bool WriteNow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QWidget* widget);
  void Schedule();

  QWidget* Window_;
  QString Path_;
  TState State_;
  QTimer Pending_;  // one write for a burst of changes
  QTimer Poll_;     // for what changes without an event: the state and the boxes' texts
  QElapsedTimer SinceWrite_;
  QByteArray Written_;
};

}  // namespace orvilen
