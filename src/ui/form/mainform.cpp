#include "mainform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>

#include "about.h"
#include "appearance.h"
#include "guidinggraph.h"
#include "imageview.h"
#include "lab/labwindow.h"
#include "layoutreport.h"
#include "orvilen/parallel.h"
#include "sessionplayer.h"
#include "sessionrecorder.h"
#include "spinedit.h"
#include "splitter.h"
#include "ui_mainform.h"

namespace orvilen {

namespace {

const QString kSessionFilter = QStringLiteral("Сеансы (*.jsonl);;Все файлы (*)");

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent),
      Ui_(std::make_unique<Ui::MainForm>()),
      Route_(*this),
      Simulation_(Route_, Timer_, [this] { return Recorder_->DrawSeed(); }) {
  InstallDragWatch();
  // The box a designed error message came from is marked, and the title says the frames stand.
  new TFailedBoxWatch(
      this, [this] { return LastRead_; }, [this] { return Timer_.Enabled(); });
  setFont(FormFont());
  Ui_->setupUi(this);

  for (int i = 0; i < kControlCount; ++i) {
    const auto control = static_cast<TControl>(i);
    const QString name = QString::fromLatin1(ControlName(control));
    Boxes_[static_cast<size_t>(i)] = findChild<TSpinEdit*>(name);
    Q_ASSERT(Boxes_[static_cast<size_t>(i)]);
  }
  Recorder_ = std::make_unique<TWindowRecorder>(*this);

  // The aligned parts sit inside the groups' frames exactly as designed, whatever margins the
  // style would give a group's own contents.
  for (QGroupBox* group : findChildren<QGroupBox*>())
    if (group->layout()) group->setAttribute(Qt::WA_LayoutOnEntireRect);
  // Labels fit their text; boxes are one text line high.
  for (QLabel* label : findChildren<QLabel*>()) label->adjustSize();
  for (TSpinEdit* box : Boxes_) {
    box->resize(box->width(), box->sizeHint().height());
    box->SetOwnBackdrop(true);
  }

  for (size_t i = 0; i < kPictureCount; ++i)
    Views_[i] = findChild<TImageView*>(QString::fromLatin1(kPictures[i].View));
  for (const TShownImage& shown : Views()) shown.View->SetGate(shown.Gate);

  TFrameRunner::TParts parts;
  parts.Simulation = &Simulation_;
  parts.Route = &Route_;
  parts.Live = this;
  parts.Input.Window = this;
  parts.Input.PassThrough = Ui_->cxButton2;
  parts.Input.PressHolder = MousePressHolder;  // the drag watch installed above
  for (const TShownImage& shown : Views()) {
    parts.Views.push_back(shown.View);
    parts.Gates.push_back(shown.Gate);
  }
  parts.Frame = [this] { MainTimer1Timer(Timer_.Timer()); };
  parts.ShowImages = [this] { UpdateViews(); };
  Runner_ = std::make_unique<TFrameRunner>(std::move(parts));

  // Start resizes the sky and camera images, so the views show them anew; the other handlers
  // change no image, and the fit buttons in particular only set the mode for the next update.
  Bind(Ui_->cxButton1, &QAbstractButton::clicked, &TMainForm::cxButton1Click, true);
  Bind(Ui_->cxButton2, &QAbstractButton::clicked, &TMainForm::cxButton2Click);
  Bind(Ui_->cxButton3, &QAbstractButton::clicked, &TMainForm::cxButton3Click);
  Bind(Ui_->cxButton4, &QAbstractButton::clicked, &TMainForm::cxButton4Click);
  Bind(Ui_->cxButton5, &QAbstractButton::clicked, &TMainForm::cxButton5Click);
  Bind(Ui_->cxButton6, &QAbstractButton::clicked, &TMainForm::cxButton6Click);
  Bind(Ui_->cxButton7, &QAbstractButton::clicked, &TMainForm::cxButton7Click);
  Bind(Ui_->Button1, &QAbstractButton::clicked, &TMainForm::Button1Click);
  Bind(Ui_->ScrollBar1, &QScrollBar::valueChanged, &TMainForm::ScrollBar1Change);
  Bind(Ui_->ScrollBar2, &QScrollBar::valueChanged, &TMainForm::ScrollBar2Change);
  Bind(Ui_->ScrollBar3, &QScrollBar::valueChanged, &TMainForm::ScrollBar3Change);
  Bind(Ui_->ScrollBar4, &QScrollBar::valueChanged, &TMainForm::ScrollBar4Change);
  Bind(Ui_->camera, &TImageView::Clicked, &TMainForm::cameraClick);
  connect(Ui_->camera, &TImageView::MouseMoved, this,
          [this](Qt::KeyboardModifiers shift, QPointF client) {
            Dispatch(
                TEventKind::Handler,
                [this, shift, client] { cameraMouseMove(Ui_->camera, shift, client); }, false);
          });
  connect(&Timer_, &TPreciseFrameTimer::Tick, this, &TMainForm::FrameTick);
  connect(Runner_.get(), &TFrameRunner::WorkerFrameEnded, this, [this] {
    // A heavy Start ends here too: a replay waits for it, a session counts only frames.
    if (Player_->WaitsForWorker())
      Player_->WorkerJobEnded();
    else if (Runner_->LastWorkerJobWasFrame())
      Recorder_->FrameEnded(Runner_->LastWorkerFrameCancelled());
  });
  connect(Runner_.get(), &TFrameRunner::WorkerFrameEnded, &Timer_, &TPreciseFrameTimer::TickAgain);
  Player_ = new TWindowPlayer(*this, *Recorder_);
  for (const auto& [key, open] : {std::pair{Qt::Key_S, false}, std::pair{Qt::Key_O, true}}) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    connect(shortcut, &QShortcut::activated, this, [this, open] {
      Dispatch(
          TEventKind::Handler, [this, open] { open ? OpenSessionFrom() : SaveSessionAs(); }, false);
    });
  }
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &TMainForm::SessionMenu);
  auto* graphKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  connect(graphKey, &QShortcut::activated, this, [this] {
    Dispatch(
        TEventKind::Handler, [this] { ShowGuidingGraph(); }, false);
  });
  auto* labKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
  connect(labKey, &QShortcut::activated, this, [this] {
    Dispatch(
        TEventKind::Handler, [this] { ShowLab(); }, false);
  });
  for (QWidget* owner :
       {static_cast<QWidget*>(Ui_->GroupBox7), static_cast<QWidget*>(Ui_->HoldedView)}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& at) { GuidingGraphMenu(owner, at); });
  }
  Ui_->GroupBox3->installEventFilter(this);
  for (QScrollBar* bar : {Ui_->ScrollBar1, Ui_->ScrollBar2, Ui_->ScrollBar3, Ui_->ScrollBar4})
    bar->installEventFilter(this);

  // The designed client size; the layout places the aligned parts within it.
  // Hidden widgets get no resize events, so each nested layout is run here, outer ones first,
  // for the views to know their sizes before the window is shown.
  resize(844, 581);
  for (QLayout* layout : findChildren<QLayout*>()) layout->activate();
  PrepareViews();
  Recorder_->Begin(Face_);
  Ui_->cxSpinEdit1->setFocus();

  FormCreate(this);
  // The band pool's threads are made now; a failure shows once the window is up, and the bands
  // then run on one core.
  Guarded(TEventKind::Tick, [] { TParallel::Prepare(); });
  // For the scripts that drive the window: see TLayoutReport.  The held star is the worker's.
  TLayoutReport::FromEnvironment(this, [this] {
    return QJsonObject{{"running", Timer_.Enabled()},
                       {"worker", Runner_->Running()},
                       {"holding", Runner_->Running() ? QJsonValue() : Simulation_.StarHolded}};
  });
}

TMainForm::~TMainForm() {
  Runner_.reset();  // a frame still on the worker ends before the simulation goes
  // The views, children of the window, outlive the gates.
  for (const TShownImage& shown : Views()) shown.View->SetGate(nullptr);
  // The graph reads the simulation's record, the lab's window its lab: they go first.
  delete Graph_.data();
  delete Lab_.data();
}

template <typename Sender, typename Signal>
void TMainForm::Bind(Sender* sender, Signal signal, void (TMainForm::*handler)(QObject*),
                     bool showImages) {
  // Stop stops a frame on the worker at once; everything else waits for it.
  const bool atOnce = handler == &TMainForm::cxButton2Click;
  connect(sender, signal, this, [this, sender, handler, showImages, atOnce] {
    Dispatch(
        TEventKind::Handler, [this, sender, handler] { (this->*handler)(sender); }, showImages,
        atOnce);
  });
}

void TMainForm::Dispatch(TEventKind kind, std::function<void()> handler, bool showImages,
                         bool atOnce) {
  if (Runner_ && Runner_->Running()) {
    // Stop acts at once, and again in its place among the input that waits, so that a Start
    // clicked before it still ends stopped.
    Runner_->Defer([this, kind, handler, showImages] { Dispatch(kind, handler, showImages); });
    if (!atOnce) return;
  }
  if (showImages)
    Guarded(kind, handler, [this] { UpdateViews(); });
  else
    Guarded(kind, handler);
}

void TMainForm::FrameTick() {
  if (Player_->TakeTick()) return;  // a replay's frames come from its session
  // A tick the worker's frame drops comes again when that frame ends, not an interval later.
  if (!Runner_->Tick())
    Timer_.TickDropped();
  else if (!Runner_->Running())
    Recorder_->FrameEnded();
}

void TMainForm::UpdateViews() {
  // Only requests: the views paint once the event is over, never a frame half drawn.
  for (const TShownImage& shown : Views()) shown.View->UpdateView();
}

void TMainForm::ReadDesktopColours() {
  // The active title bar's colour has no place in Qt's palette; the selection colour is the
  // desktop's nearest accent.
  const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
  const TColor face = ToColor(palette().color(QPalette::Button));
  if (Recorder_ && (Simulation_.Background != ToColor(accent) || face != Face_))
    Recorder_->NoteColours(ToColor(accent), face);
  Simulation_.Background = ToColor(accent);
  for (const auto& [view, gate, image] : Views()) {
    view->SetBackground(accent);
    if (face != Face_ && image->ShowsOnly(Face_)) {
      image->Clear(face);
      view->UpdateView();
    }
  }
  Face_ = face;
}

void TMainForm::PrepareViews() {
  Face_ = ToColor(palette().color(QPalette::Button));
  for (const auto& [view, gate, image] : Views()) {
    // The client area inside the border, so that the object view shows no scroll bars.
    const QSize client = view->contentsRect().size();
    image->SetSize(client.width(), client.height(), Face_);
    view->UpdateView();
  }
  ReadDesktopColours();
}

void TMainForm::ResetToSession(const TSession& session) {
  orvilen::ResetToSession(session, Simulation_, Timer_);
  Face_ = session.Face;
  UpdateViews();
}

void TMainForm::ReplayColours(TColor background, TColor face) {
  Simulation_.Background = background;
  ChangeFace(Simulation_, Face_, face);
  Face_ = face;
  UpdateViews();
}

QWidget* TMainForm::StopButton() const {
  return Ui_->cxButton2;
}

std::array<TMainForm::TShownImage, kPictureCount> TMainForm::Views() {
  std::array<TShownImage, kPictureCount> views{};
  for (size_t i = 0; i < kPictureCount; ++i)
    views[i] = {Views_[i], &Gates_[i], &(Simulation_.*kPictures[i].Image)};
  return views;
}

// --- Handlers.

void TMainForm::FormCreate(QObject*) {
  Simulation_.StarHolded = false;
}

void TMainForm::cxButton1Click(QObject*) {
  auto noted = std::make_shared<TWindowRecorder::TStartNote>(*Recorder_);
  ForgetRecurringError();
  Runner_->Start();
  // A heavy Start draws its seed on the worker: it is noted once it has ended, before the input
  // that waited for it.
  if (Runner_->Running()) Runner_->Defer([noted] { noted->Done(); });
}

void TMainForm::cxButton2Click(QObject*) {
  Player_->UserStop();
  if (Runner_->Running()) {
    // The simulation drives the job's record of the timer meanwhile: Stop disables the window's
    // own at once, and again in its place among the input that waits.
    Runner_->Cancel();
    Timer_.SetEnabled(false);
    return;
  }
  Recorder_->Note(TSessionAction::Stop);
  Simulation_.Stop();
}

void TMainForm::MainTimer1Timer(QObject*) {
  Simulation_.Frame();
}

void TMainForm::cxButton7Click(QObject*) {
  Recorder_->Note(TSessionAction::Capture);
  Simulation_.CaptureAtHoldPoint();
}

void TMainForm::cameraClick(QObject*) {
  // The capture button's work, recorded as the click it was.
  Recorder_->Note(TSessionAction::Click);
  Simulation_.CaptureAtHoldPoint();
}

void TMainForm::cameraMouseMove(QObject*, Qt::KeyboardModifiers, QPointF client) {
  // The pixel shown depends on both coordinates, so the pair is taken at once; the boxes are
  // still set column first.
  const QPoint pixel = Ui_->camera->ClientToImage(client);
  Recorder_->NoteHold(pixel.x(), pixel.y());
  SetValue(TControl::hold_h, pixel.x());
  SetValue(TControl::hold_v, pixel.y());
}

void TMainForm::cxButton3Click(QObject*) {
  Ui_->ImageEnView1->setAutoFit(true);
}
void TMainForm::cxButton4Click(QObject*) {
  Ui_->ImageEnView1->setAutoFit(false);
}
void TMainForm::cxButton5Click(QObject*) {
  Ui_->camera->setAutoFit(false);
}
void TMainForm::cxButton6Click(QObject*) {
  Ui_->camera->setAutoFit(true);
}

void TMainForm::ScrollBarChange(QObject* sender, TScrollBar bar) {
  const int position = static_cast<QScrollBar*>(sender)->value();
  Recorder_->NoteBar(bar, position);
  Simulation_.ScrollBarChange(bar, position);
  Recorder_->MarkBar(bar);
}

void TMainForm::ScrollBar1Change(QObject* sender) {
  ScrollBarChange(sender, TScrollBar::ScrollBar1);
}
void TMainForm::ScrollBar2Change(QObject* sender) {
  ScrollBarChange(sender, TScrollBar::ScrollBar2);
}
void TMainForm::ScrollBar3Change(QObject* sender) {
  ScrollBarChange(sender, TScrollBar::ScrollBar3);
}
void TMainForm::ScrollBar4Change(QObject* sender) {
  ScrollBarChange(sender, TScrollBar::ScrollBar4);
}

void TMainForm::Button1Click(QObject*) {
  // Freed when it closes, also by Escape.
  auto* about = new TAbout(this);
  about->exec();
  if (isVisible() && !QApplication::activeWindow()) activateWindow();
}

void TMainForm::ShowGuidingGraph() {
  if (!Graph_) {
    Graph_ = new TGuidingGraph(Simulation_.Guiding, &Timer_, this);
    Graph_->setAttribute(Qt::WA_DeleteOnClose);
    Graph_->SetLab(
        [this]() -> const lab::TLab* { return Runner_->Running() ? nullptr : &Simulation_.Lab; });
    Graph_->SetSettings(
        [this] { return GuidingSettings(*this, Simulation_.SkyWidth, Simulation_.SkyHeight); });
  }
  Graph_->show();
  Graph_->raise();
  Graph_->activateWindow();
}

void TMainForm::ShowLab() {
  if (!Lab_) {
    // Its values go to the simulation as a handler does, never under a frame on the worker;
    // the next Start takes them.
    Lab_ = new TLabWindow(
        [this](const lab::TLabSettings& settings) {
          Dispatch(
              TEventKind::Handler, [this, settings] { Simulation_.Lab.Settings = settings; },
              false);
        },
        [this]() -> const lab::TLab* { return Runner_->Running() ? nullptr : &Simulation_.Lab; },
        this);
    Lab_->setAttribute(Qt::WA_DeleteOnClose);
  }
  Lab_->show();
  Lab_->raise();
  Lab_->activateWindow();
}

TLabWindow* TMainForm::LabWindow() const {
  return Lab_;
}

TGuidingGraph* TMainForm::GuidingGraph() const {
  return Graph_;
}

void TMainForm::GuidingGraphMenu(QWidget* owner, const QPoint& at) {
  // Not modal: the frames go on while it is open.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("GuidingGraphMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* graph = menu->addAction(QStringLiteral("График гидирования…"), this, [this] {
    Dispatch(
        TEventKind::Handler, [this] { ShowGuidingGraph(); }, false);
  });
  // Shown, not bound: the window's own shortcut opens it.
  graph->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  graph->setShortcutContext(Qt::WidgetShortcut);
  graph->setShortcutVisibleInContextMenu(true);
  menu->popup(owner->mapToGlobal(at));
}

void TMainForm::SessionMenu(const QPoint& at) {
  // Only on what takes no click of its own: the free area, a group's caption strip and frame,
  // a label.  A request that a button or a grip passed on opens nothing.
  if (const QWidget* under = childAt(at)) {
    const QMetaObject* kind = under->metaObject();
    if (!qobject_cast<const QGroupBox*>(under) && !qobject_cast<const QLabel*>(under) &&
        kind != &QWidget::staticMetaObject && kind != &QFrame::staticMetaObject)
      return;
  }
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("SessionMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* save = menu->addAction(QStringLiteral("Сохранить сеанс…"), this, [this] {
    Dispatch(
        TEventKind::Handler, [this] { SaveSessionAs(); }, false);
  });
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* open = menu->addAction(QStringLiteral("Открыть сеанс…"), this, [this] {
    Dispatch(
        TEventKind::Handler, [this] { OpenSessionFrom(); }, false);
  });
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* lab = menu->addAction(QStringLiteral("Лаборатория…"), this, [this] {
    Dispatch(
        TEventKind::Handler, [this] { ShowLab(); }, false);
  });
  lab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  menu->popup(mapToGlobal(at));
}

void TMainForm::SaveSessionAs() {
  const TSession session = Player_->SoFar();
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить сеанс"),
                                                    QString(), kSessionFilter);
  if (path.isEmpty()) return;
  QString error;
  if (!TWindowRecorder::Save(session, path, &error))
    throw TError(QStringLiteral("Сеанс не сохранён: %1").arg(error).toStdString());
}

void TMainForm::OpenSessionFrom() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть сеанс"),
                                                    QString(), kSessionFilter);
  if (!path.isEmpty()) Player_->Open(path);
}

// --- Control values.

std::optional<int64_t> TMainForm::CommittedValue(TControl control) const {
  LastRead_ = Box(control);
  return LastRead_->Value();
}

std::optional<int64_t> TMainForm::EditingValue(TControl control) const {
  LastRead_ = Box(control);
  return LastRead_->EditingValue();
}

void TMainForm::SetValue(TControl control, int64_t value) {
  const TWindowRecorder::TProgramSet mark(*Recorder_);
  Box(control)->SetValue(value);
}

// --- Window events.

void TMainForm::changeEvent(QEvent* event) {
  // A theme switch: the next clear takes the desktop's new colour.  As a handler, so that it
  // waits for a frame in progress.
  if (event->type() == QEvent::PaletteChange && Ui_->HoldedView)
    Dispatch(
        TEventKind::Handler, [this] { ReadDesktopColours(); }, false);
  QWidget::changeEvent(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // Enter reaches the window when the focused control leaves it alone: on a push button it
  // presses that button, anywhere else the default button "Запуск".
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
      QWidget::keyPressEvent(event);
      return;
    }
    event->accept();
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()))
      button->click();
    else
      Ui_->cxButton1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
  if (!Shown_ && !event->spontaneous()) {
    Shown_ = true;
    CentreOnDesktop(this);
  }
  QWidget::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The program ends without waiting for the frame's end: it stops at its next cancel point.
  Runner_->CancelAndWait();
  QWidget::closeEvent(event);
}

// The arrow and page keys of a horizontal bar, as a desktop user expects them: right and Page
// Down towards the maximum.  Qt's scroll bars swap the arrows.
bool TMainForm::ScrollBarKey(QScrollBar* bar, QKeyEvent* event) {
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      action = QAbstractSlider::SliderSingleStepSub;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      action = QAbstractSlider::SliderSingleStepAdd;
      break;
    case Qt::Key_PageUp:
      action = QAbstractSlider::SliderPageStepSub;
      break;
    case Qt::Key_PageDown:
      action = QAbstractSlider::SliderPageStepAdd;
      break;
    case Qt::Key_Home:
      action = QAbstractSlider::SliderToMinimum;
      break;
    case Qt::Key_End:
      action = QAbstractSlider::SliderToMaximum;
      break;
    default:
      return false;
  }
  bar->triggerAction(action);
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (auto* bar = qobject_cast<QScrollBar*>(watched))
      if (ScrollBarKey(bar, static_cast<QKeyEvent*>(event))) return true;
  }
  // The style draws no focus on a scroll bar: a frame in the selection colour over its own paint.
  if (auto* bar = qobject_cast<QScrollBar*>(watched)) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) bar->update();
    if (event->type() == QEvent::Paint && bar->hasFocus()) {
      static_cast<QObject*>(bar)->event(event);
      QPainter painter(bar);
      DrawFocusMark(painter, bar->rect(), bar->palette());
      return true;
    }
  }
  // A left click on the view area's own caption strip or frame captures, as a click on the
  // camera view does.  Clicks that its children ignore travel up here too; those do not count.
  if (watched == Ui_->GroupBox3 &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const bool free = Ui_->GroupBox3->rect().contains(at) && !Ui_->GroupBox3->childAt(at);
    if (mouse->button() == Qt::LeftButton) {
      if (event->type() == QEvent::MouseButtonPress) {
        GroupBox3Pressed_ = free;
      } else if (GroupBox3Pressed_) {
        GroupBox3Pressed_ = false;
        if (free)
          Dispatch(
              TEventKind::Handler, [this] { cameraClick(Ui_->GroupBox3); }, false);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvilen
