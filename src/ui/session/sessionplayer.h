#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "orvilen/session.h"

namespace orvilen {

class TMainForm;
class TWindowRecorder;

// Replays a session in the window: the boxes show its values as they change, its frames come at
// the rate its Start set, its input goes through the window's own handlers.  Meanwhile the
// window takes no input but «Стоп», which ends the replay; at the end the run stops and the
// window is the user's again, its record going on from the replayed run.  A frame whose pictures
// differ from the recorded ones ends the replay with the run stopped and says so.
class TWindowPlayer : public QObject, public TSessionActor {
  Q_OBJECT

 public:
  TWindowPlayer(TMainForm& form, TWindowRecorder& recorder);
  ~TWindowPlayer() override;

  // Reads the file and replays it; a file that does not read is reported in the error box.
  bool Open(const QString& path);
  void Play(TSession session);
  bool Active() const { return Player_ != nullptr; }
  // The frame timer's tick, while a replay owns it: true when it took the tick.
  bool TakeTick();
  // Whether a job of the worker that the replay started, a Start or a frame, is still to end.
  bool WaitsForWorker() const { return WaitsForWorker_ || Typed_.has_value(); }
  // That job has ended, its results written to the window.
  void WorkerJobEnded();
  // «Стоп» by the user: the replay ends where it is.
  void UserStop();
  // What the session holds so far: the replayed part while a replay runs.
  TSession SoFar() const;

  void Start(const TBoxes& boxes, std::optional<uint32_t> seed) override;
  void Stop() override;
  void Capture(bool click) override;
  void CommitBox(TControl control, std::optional<int64_t> value) override;
  void MoveBar(TScrollBar bar, int32_t position) override;
  void SetHold(int32_t x, int32_t y) override;
  void ChangeColours(TColor background, TColor face) override;
  bool RunFrame() override;
  bool TimerOn() const override;
  bool Working() const override;
  TFrameSums Sums() override;

  // The message the error box shows for a frame whose pictures differ.
  static QString MismatchText(const TSessionMismatch& mismatch);

 signals:
  // The replay has ended, to the end or not.
  void Finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step();
  // The run's own handler, in the guard, as a click on its button would run it.
  void Handler(const std::function<void()>& run, bool showImages = false);
  // The table of typed values is the simulation's until the Start that reads it has ended.
  void RouteHome();
  void Fail(const QString& message);
  void End();

  TMainForm& Form_;
  TWindowRecorder& Recorder_;
  std::unique_ptr<TSession> Session_;
  std::unique_ptr<TSessionPlayer> Player_;
  std::optional<TControlTable> Typed_;  // what a Start being replayed reads
  bool Applying_ = false;
  bool InStep_ = false;
  bool WaitsForWorker_ = false;
};

}  // namespace orvilen
