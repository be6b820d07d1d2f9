#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "framerunner.h"
#include "frametimer.h"
#include "guard.h"
#include "orvilen/controls.h"
#include "orvilen/rastergate.h"
#include "orvilen/simulation.h"

class QKeyEvent;
class QScrollBar;

namespace Ui {
class MainForm;
}

namespace orvilen {

class TSpinEdit;
class TImageView;
class TGuidingGraph;
class TLabWindow;
class TWindowRecorder;
class TWindowPlayer;
struct TSession;

// The working window: the three views, the boxes that hold every setting and the buttons that
// drive the run.  It owns the simulation, hands it the boxes and the frame timer, and binds every
// event to its handler through the guard; after every tick and every Start the views are asked
// to show their images.  Nothing the simulation computes is computed here.
class TMainForm : public QWidget, public TControls {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // --- Handlers, each taking the control that raised the event.  They throw; the bindings
  // run them inside the guard.
  void FormCreate(QObject* sender);
  void cxButton1Click(QObject* sender);  // Start
  void cxButton2Click(QObject* sender);  // Stop
  void MainTimer1Timer(QObject* sender);
  void cxButton7Click(QObject* sender);  // capture at the hold point
  void cameraClick(QObject* sender);
  void cameraMouseMove(QObject* sender, Qt::KeyboardModifiers shift, QPointF client);
  void cxButton3Click(QObject* sender);  // sky view: fit
  void cxButton4Click(QObject* sender);  // sky view: manual
  void cxButton5Click(QObject* sender);  // camera view: manual
  void cxButton6Click(QObject* sender);  // camera view: fit
  void ScrollBar1Change(QObject* sender);
  void ScrollBar2Change(QObject* sender);
  void ScrollBar3Change(QObject* sender);
  void ScrollBar4Change(QObject* sender);
  void Button1Click(QObject* sender);  // About

  // Ctrl+G and the context menus of the error group and the object view: opens the guiding
  // graph, or brings the open one forward.
  void ShowGuidingGraph();
  // «Лаборатория», the guiding lab's window (Ctrl+L, and the window's context menu).
  void ShowLab();
  TLabWindow* LabWindow() const;
  TGuidingGraph* GuidingGraph() const;

  // Ctrl+S and Ctrl+O, and the window's context menu: the run so far to a session file, and a
  // session file replayed in the window.
  void SaveSessionAs();
  void OpenSessionFrom();
  TWindowRecorder& SessionRecorder() { return *Recorder_; }
  TWindowPlayer& SessionPlayer() { return *Player_; }

  // What the frame timer's tick runs: MainTimer1Timer in the guard, then the views' update;
  // a heavy frame on the worker, with the window free meanwhile.
  void FrameTick();
  TFrameRunner& FrameRunner() { return *Runner_; }

  // --- TControls over the fourteen boxes.
  std::optional<int64_t> CommittedValue(TControl control) const override;
  std::optional<int64_t> EditingValue(TControl control) const override;
  void SetValue(TControl control, int64_t value) override;

  TSimulation& Simulation() { return Simulation_; }
  const TPreciseFrameTimer& FrameTimer() const { return Timer_; }
  TPreciseFrameTimer& FrameTimer() { return Timer_; }
  TSpinEdit* Box(TControl control) const { return Boxes_[static_cast<size_t>(control)]; }

  // --- What a replay does to the window, besides its handlers.
  // The run as the session begins, in the session's colours, the views shown anew.
  void ResetToSession(const TSession& session);
  // The desktop's colours as the session recorded them changing.
  void ReplayColours(TColor background, TColor face);
  // The boxes the simulation reads: the window's own, or a table of what was typed.  Only while
  // no job runs on the worker.
  void RouteControls(TControls& to) { Route_.RouteTo(to); }
  void RouteControlsHome() { Route_.RouteTo(*this); }
  QWidget* StopButton() const;
  void UpdateViews();

 protected:
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Binds a control's signal to a handler, which runs in the guard; a handler that changes the
  // images is followed by the views' update.
  template <typename Sender, typename Signal>
  void Bind(Sender* sender, Signal signal, void (TMainForm::*handler)(QObject*),
            bool showImages = false);
  // While a frame runs on the worker a handler waits for it; Stop (`atOnce`) runs at once too.
  void Dispatch(TEventKind kind, std::function<void()> handler, bool showImages,
                bool atOnce = false);
  static bool ScrollBarKey(QScrollBar* bar, QKeyEvent* event);
  // The views' images at the views' sizes in the button-face colour, the clear colour from the
  // desktop's palette.
  void PrepareViews();
  // The clear colour and the views' background from the palette as it is now; an image that no
  // frame has drawn takes the new button face.
  void ReadDesktopColours();
  // Each view with the image it shows and the gate it reads it through: the one list of them.
  struct TShownImage {
    TImageView* View;
    TRasterGate* Gate;
    TRaster* Image;
  };
  std::array<TShownImage, kPictureCount> Views();
  void ScrollBarChange(QObject* sender, TScrollBar bar);
  void GuidingGraphMenu(QWidget* owner, const QPoint& at);
  void SessionMenu(const QPoint& at);

  std::unique_ptr<Ui::MainForm> Ui_;
  std::array<TSpinEdit*, kControlCount> Boxes_{};
  // The box the simulation read last, which a failed read's error box names (TFailedBoxWatch).
  mutable TSpinEdit* LastRead_ = nullptr;
  TPreciseFrameTimer Timer_;
  TControlRoute Route_;
  std::unique_ptr<TWindowRecorder> Recorder_;  // before the simulation: Start's clock reads it
  TSimulation Simulation_;
  // The views read the simulation's images through these, in kPictures' order, so that none
  // reads one that a frame on the worker draws into.
  template <size_t... I>
  static std::array<TRasterGate, kPictureCount> MakeGates(TSimulation& sim,
                                                          std::index_sequence<I...>) {
    return {{TRasterGate(sim.*kPictures[I].Image)...}};
  }
  std::array<TRasterGate, kPictureCount> Gates_ =
      MakeGates(Simulation_, std::make_index_sequence<kPictureCount>());
  std::array<TImageView*, kPictureCount> Views_{};  // by kPictures' view names
  std::unique_ptr<TFrameRunner> Runner_;  // before the simulation goes, its frame has ended
  bool Shown_ = false;
  bool GroupBox3Pressed_ = false;
  QPointer<TGuidingGraph> Graph_;
  QPointer<TLabWindow> Lab_;
  TWindowPlayer* Player_ = nullptr;
  TColor Face_ = 0;  // the button face that the images were made in
};

}  // namespace orvilen
