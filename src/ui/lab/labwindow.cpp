/*
 * Builds a window that edits a set of lab settings beside a text panel of results. The constructor
 * makes the controls, fills them from QSettings and then passes the result on once. After that an
 * edit runs Changed(), which gathers a fresh TLabSettings from the controls, stores the values and
 * hands the struct to the Apply_ callback. Results come the other way: a one-second timer asks
 * Read_ for the lab and rewrites the panel. The Numbers_ table ties the number boxes to their
 * storage keys and struct fields, so gathering, saving and restoring them are loops over it.
 */
#include "lab/labwindow.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "lab/labsummary.h"

namespace orvilen {

namespace {

// Keys are stored under this group, as in "Lab/focal_mm". The number boxes share it with
// "algorithm", "resist_frames", "lowpass_frames" and "guiding_off", so a new number key must
// differ from these.
constexpr const char* kGroup = "Lab";

// Save() and Restore() both open their settings here, so they meet at the same place.
std::unique_ptr<QSettings> OpenSettings() {
  // As the graph's: the program names no organisation.
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  // QSettings wants an organisation name that is not empty, so the application name stands in for
  // it: an application "App" without an organisation stores under App / App.
  return std::make_unique<QSettings>(organization.isEmpty() ? application : organization,
                                     application);
}

// One entry of the algorithm list; Text is UTF-8 and is read with fromUtf8.
struct TAlgorithmItem {
  lab::TGuideAlgorithm Algorithm;
  const char* Text;
};
// The order here is the order in the combo box, and the first row is what Restore() falls back to.
// The enum's number is stored, not the row, so rows can be moved without changing a saved choice,
// while renumbering the enum would change it.
const TAlgorithmItem kAlgorithms[] = {
    {lab::TGuideAlgorithm::Designed, "Штатный (вся ошибка)"},
    {lab::TGuideAlgorithm::Hysteresis, "Гистерезис"},
    {lab::TGuideAlgorithm::ResistSwitch, "Сопротивление смене знака"},
    {lab::TGuideAlgorithm::LowPass, "Фильтр нижних частот"},
};

}  // namespace

// Qt::Window makes this a window of its own even with a parent. Either callback may be empty. A
// given `apply` is called before the constructor returns, so what it uses must be ready by then;
// `read` is first called from the timer.
TLabWindow::TLabWindow(std::function<void(const lab::TLabSettings&)> apply,
                       std::function<const lab::TLab*()> read, QWidget* parent)
    : QWidget(parent, Qt::Window), Apply_(std::move(apply)), Read_(std::move(read)) {
  setObjectName(QStringLiteral("LabWindow"));
  setWindowTitle(QStringLiteral("Лаборатория"));
  // The settings scroll, so that the window fits a small screen.
  auto* layout = new QHBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("LabSettings"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* left = new QVBoxLayout(page);
  // The page gets its layout before setWidget, as QScrollArea requires; a layout added later would
  // leave the page invisible.
  scroll->setWidget(page);
  layout->addWidget(scroll);

  OnBox_ = new QCheckBox(QStringLiteral("Лаборатория включена (со следующего «Запуск»)"), page);
  OnBox_->setObjectName(QStringLiteral("LabOn"));
  left->addWidget(OnBox_);

  // Adds a titled box to the settings column and returns its form; groups appear in the order of
  // these calls.
  auto group = [&](const char* title) {
    auto* box = new QGroupBox(QString::fromUtf8(title), page);
    auto* form = new QFormLayout(box);
    left->addWidget(box);
    return form;
  };
  // Makes one number row and enters it in Numbers_. `key` is both the end of the object name and
  // the storage key, so changing it abandons the value a user has saved. `field` returns a
  // reference into the settings passed to it, which lets the same function read the default here
  // and write the value in Settings().
  auto number = [&](QFormLayout* form, const char* key, const char* label, double low, double high,
                    int decimals, const char* suffix,
                    std::function<double&(lab::TLabSettings&)> field) {
    auto* box = new QDoubleSpinBox(this);
    box->setObjectName(QStringLiteral("Lab_") + QString::fromLatin1(key));
    // Range and decimals go before the value, because setValue clamps and rounds at once: with the
    // box's initial two decimals, 0.125 would lose its third digit.
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSuffix(QString::fromUtf8(suffix));
    lab::TLabSettings defaults;
    // The starting value is the struct's own default, so it is kept in one place; `field` is moved
    // away only after this use.
    box->setValue(field(defaults));
    form->addRow(QString::fromUtf8(label), box);
    Numbers_.push_back({box, key, std::move(field)});
  };
  using S = lab::TLabSettings;
  QFormLayout* optics = group("Оптика");
  number(optics, "focal_mm", "Фокусное расстояние", 0, 100000, 1, " мм",
         [](S& s) -> double& { return s.Optics.FocalMm; });
  number(optics, "pixel_um", "Размер пикселя", 0, 100, 2, " мкм",
         [](S& s) -> double& { return s.Optics.PixelUm; });
  number(optics, "exposure_s", "Выдержка (0 — по частоте кадров)", 0, 3600, 3, " с",
         [](S& s) -> double& { return s.ExposureS; });
  ScaleLabel_ = new QLabel(this);
  ScaleLabel_->setObjectName(QStringLiteral("LabScale"));
  optics->addRow(QStringLiteral("Масштаб"), ScaleLabel_);

  QFormLayout* mount = group("Монтировка");
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    static const char* const kKeys[3][3] = {{"pe1_amplitude", "pe1_period", "pe1_phase"},
                                            {"pe2_amplitude", "pe2_period", "pe2_phase"},
                                            {"pe3_amplitude", "pe3_period", "pe3_phase"}};
    static const char* const kLabels[3][3] = {
        {"Периодическая ошибка 1: амплитуда", "период", "фаза"},
        {"Гармоника 2: амплитуда", "период", "фаза"},
        {"Гармоника 3: амплитуда", "период", "фаза"}};
    // `i` is captured by value, since these functions run long after the loop has ended. For i = 1
    // the keys are pe2_amplitude, pe2_period and pe2_phase, all on PeriodicError[1].
    number(mount, kKeys[i][0], kLabels[i][0], 0, 3600, 2, "″", [i](S& s) -> double& {
      return s.Mount.PeriodicError[static_cast<size_t>(i)].AmplitudeArcsec;
    });
    number(mount, kKeys[i][1], kLabels[i][1], 0, 100000, 1, " с",
           [i](S& s) -> double& { return s.Mount.PeriodicError[static_cast<size_t>(i)].PeriodS; });
    number(mount, kKeys[i][2], kLabels[i][2], -360, 360, 1, "°",
           [i](S& s) -> double& { return s.Mount.PeriodicError[static_cast<size_t>(i)].PhaseDeg; });
  }
  number(mount, "pae_arcmin", "Ошибка полярной установки", 0, 600, 2, "′",
         [](S& s) -> double& { return s.Mount.PolarErrorArcmin; });
  number(mount, "dec_deg", "Склонение", -90, 90, 1, "°",
         [](S& s) -> double& { return s.Mount.DeclinationDeg; });
  number(mount, "seeing_arcsec", "Атмосфера (СКО за кадр)", 0, 60, 2, "″",
         [](S& s) -> double& { return s.Mount.SeeingArcsec; });
  number(mount, "walk_arcsec", "Случайное блуждание (за секунду)", 0, 60, 3, "″",
         [](S& s) -> double& { return s.Mount.WalkArcsecPerRootS; });
  number(mount, "bump_arcsec", "Толчок", 0, 3600, 2, "″",
         [](S& s) -> double& { return s.Mount.BumpArcsec; });
  number(mount, "bump_interval_s", "Средний промежуток между толчками", 0, 100000, 1, " с",
         [](S& s) -> double& { return s.Mount.BumpIntervalS; });
  number(mount, "camera_angle_deg", "Угол камеры", -360, 360, 1, "°",
         [](S& s) -> double& { return s.Mount.CameraAngleDeg; });
  number(mount, "backlash_arcsec", "Люфт по склонению", 0, 3600, 2, "″",
         [](S& s) -> double& { return s.Mount.BacklashArcsec; });
  number(mount, "guide_rate", "Скорость гидирования (0 — без предела)", 0, 10, 2, " ×",
         [](S& s) -> double& { return s.Mount.GuideRate; });

  QFormLayout* guider = group("Гидирование");
  AlgorithmBox_ = new QComboBox(this);
  AlgorithmBox_->setObjectName(QStringLiteral("LabAlgorithm"));
  // The enum's number travels as item data, which Settings() casts back and Save() stores.
  for (const TAlgorithmItem& item : kAlgorithms)
    AlgorithmBox_->addItem(QString::fromUtf8(item.Text), static_cast<int>(item.Algorithm));
  guider->addRow(QStringLiteral("Алгоритм"), AlgorithmBox_);
  number(guider, "aggressiveness", "Агрессивность", 0, 200, 0, " %",
         [](S& s) -> double& { return s.Guider.AggressivenessPct; });
  number(guider, "hysteresis", "Гистерезис", 0, 100, 0, " %",
         [](S& s) -> double& { return s.Guider.HysteresisPct; });
  number(guider, "min_move_px", "Минимальный сдвиг", 0, 1000, 2, " пкс",
         [](S& s) -> double& { return s.Guider.MinMovePx; });
  number(guider, "max_move_px", "Наибольший сдвиг (0 — без предела)", 0, 100000, 2, " пкс",
         [](S& s) -> double& { return s.Guider.MaxMovePx; });
  // Makes a whole-number row of at least 1. It connects to Changed() at once, unlike the number
  // boxes, so Restore() sets these boxes with the signal live and relies on Restoring_.
  auto whole = [&](const char* name, const char* label, int value) {
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(1, 100000);
    box->setValue(value);
    guider->addRow(QString::fromUtf8(label), box);
    connect(box, &QSpinBox::valueChanged, this, &TLabWindow::Changed);
    return box;
  };
  // The 3 and the 10 last only until Restore(), which has its own fallbacks for a missing key; a
  // new default must be changed in both places.
  ResistBox_ = whole("LabResistFrames", "Кадров до смены знака", 3);
  LowPassBox_ = whole("LabLowPassFrames", "Кадров фильтра", 10);
  GuidingOffBox_ = new QCheckBox(QStringLiteral("Гидирование выключено (только измерять)"), this);
  GuidingOffBox_->setObjectName(QStringLiteral("LabGuidingOff"));
  guider->addRow(GuidingOffBox_);

  Analysis_ = new QLabel(this);
  Analysis_->setObjectName(QStringLiteral("LabAnalysis"));
  Analysis_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Analysis_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Analysis_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Analysis_->setMinimumWidth(360);
  // The stretch of 1 gives the results the extra width when the window grows.
  layout->addWidget(Analysis_, 1);
  // The settings scroll up and down only: as wide as their widest row.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Measured after the last row is added, because the page's size hint covers only the rows
  // present. The scroll bar's width is added so that its appearance does not cover the fields.
  scroll->setMinimumWidth(page->sizeHint().width() +
                          scroll->verticalScrollBar()->sizeHint().width());
  resize(minimumSizeHint().width() + 120, 600);

  Restore();
  // Connected after Restore(), so loading the stored numbers does not trigger a save and an apply
  // for each box.
  for (const TNumber& n : Numbers_)
    connect(n.Box, &QDoubleSpinBox::valueChanged, this, &TLabWindow::Changed);
  connect(OnBox_, &QCheckBox::toggled, this, &TLabWindow::Changed);
  connect(GuidingOffBox_, &QCheckBox::toggled, this, &TLabWindow::Changed);
  connect(AlgorithmBox_, &QComboBox::currentIndexChanged, this, &TLabWindow::Changed);
  connect(&Refresh_, &QTimer::timeout, this, &TLabWindow::Refresh);
  // The panel stays empty until the first tick, one second after construction.
  Refresh_.start(1000);
  // One explicit call for the restored state: it fills the scale label and gives Apply_ its first
  // settings, even if nothing differed from the defaults.
  Changed();
}

// Starts from a default struct, so a field without a control keeps its default. Field(s) yields a
// reference, and the assignment writes straight into `s`.
lab::TLabSettings TLabWindow::Settings() const {
  lab::TLabSettings s;
  s.On = OnBox_->isChecked();
  for (const TNumber& n : Numbers_) n.Field(s) = n.Box->value();
  s.Guider.Algorithm = static_cast<lab::TGuideAlgorithm>(AlgorithmBox_->currentData().toInt());
  s.Guider.ResistFrames = ResistBox_->value();
  s.Guider.LowPassFrames = LowPassBox_->value();
  s.Guider.GuidingOff = GuidingOffBox_->isChecked();
  return s;
}

// The single path for an edit: scale label, storage, then Apply_. It runs at every value change,
// so a spin box held down saves and applies step by step.
void TLabWindow::Changed() {
  // Without this, restoring resist_frames would save at once, with the low-pass box still at 10,
  // and overwrite the stored lowpass_frames before it was read.
  if (Restoring_) return;
  const lab::TLabSettings s = Settings();
  const double scale = s.Optics.Scale();
  ScaleLabel_->setText(scale > 0 ? QStringLiteral("%1 ″/пкс").arg(scale, 0, 'f', 3)
                                 : QStringLiteral("не задан (1″ = 1 пкс)"));
  Save();
  if (Apply_) Apply_(s);
}

// Loads the stored values into the controls. The on/off box is not among them, nor does Save()
// write it, so a new window starts with it unchecked.
void TLabWindow::Restore() {
  Restoring_ = true;
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->beginGroup(QString::fromLatin1(kGroup));
  for (const TNumber& n : Numbers_) {
    bool ok = false;
    // A missing key or text that is no number leaves `ok` false, and the box keeps the default it
    // was built with.
    const double value = settings->value(QString::fromLatin1(n.Key)).toDouble(&ok);
    if (ok) n.Box->setValue(value);  // the box keeps it within its range
  }
  const int algorithm = AlgorithmBox_->findData(settings->value(QStringLiteral("algorithm"), 0));
  // findData gives -1 when no entry matches; the first row is chosen then, so the combo box is
  // never left without a selection.
  AlgorithmBox_->setCurrentIndex(algorithm >= 0 ? algorithm : 0);
  // Text that is no number becomes 0 here, which the box raises to its minimum of 1.
  ResistBox_->setValue(settings->value(QStringLiteral("resist_frames"), 3).toInt());
  LowPassBox_->setValue(settings->value(QStringLiteral("lowpass_frames"), 10).toInt());
  GuidingOffBox_->setChecked(settings->value(QStringLiteral("guiding_off"), false).toBool());
  Restoring_ = false;
}

// Writes the controls' current values, not a settings struct. The local QSettings sees to the
// writing of pending changes when it is destroyed at the end.
void TLabWindow::Save() const {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->beginGroup(QString::fromLatin1(kGroup));
  for (const TNumber& n : Numbers_) settings->setValue(QString::fromLatin1(n.Key), n.Box->value());
  settings->setValue(QStringLiteral("algorithm"), AlgorithmBox_->currentData());
  settings->setValue(QStringLiteral("resist_frames"), ResistBox_->value());
  settings->setValue(QStringLiteral("lowpass_frames"), LowPassBox_->value());
  settings->setValue(QStringLiteral("guiding_off"), GuidingOffBox_->isChecked());
}

// Rewrites the whole panel from the lab's current summary. The pointer from Read_ is used only
// within this call and not kept.
void TLabWindow::Refresh() {
  const lab::TLab* lab = Read_ ? Read_() : nullptr;
  if (!lab) return;  // a frame is on the worker: the next refresh reads it
  if (!lab->On()) {
    Analysis_->setText(QStringLiteral("Лаборатория не участвует в этом запуске."));
    return;
  }
  // The runner's figures under the window's own names; a pixel figure and its arc-second twin
  // on one line.
  static const std::pair<const char*, const char*> kNames[] = {
      {"lab scale", "Масштаб"},
      {"lab frame time", "Время кадра"},
      {"lab frames analysed", "Кадров в анализе"},
      {"lab rms ra", "СКО по RA"},
      {"lab rms dec", "СКО по Dec"},
      {"lab rms total", "СКО общая"},
      {"lab peak ra", "Пик по RA"},
      {"lab peak dec", "Пик по Dec"},
      {"lab true rms h", "Истинная СКО по X"},
      {"lab true rms v", "Истинная СКО по Y"},
      {"lab true rms total", "Истинная СКО общая"},
      {"lab measurement rms h", "СКО измерения по X"},
      {"lab measurement rms v", "СКО измерения по Y"},
      {"lab measurement rms total", "СКО измерения общая"},
      {"lab drift ra", "Дрейф по RA"},
      {"lab drift dec", "Дрейф по Dec"},
      {"lab polar alignment error", "Ошибка полярной установки"},
      {"lab ra period", "Период RA"},
      {"lab ra period amplitude", "Амплитуда периода RA"},
      {"lab ra oscillation", "Колебание RA"},
  };
  // Looks a figure up by its exact text; one that is not in the table appears under its original
  // name.
  auto name = [](const std::string& text) {
    for (const auto& [key, russian] : kNames)
      if (text == key) return QString::fromUtf8(russian);
    return QString::fromStdString(text);
  };
  // Returns the unit with its own spacing, so the caller joins it directly to the number: " пкс"
  // brings a space, while "″", "′" and an empty unit do not. An unlisted unit is kept behind a
  // space.
  auto unit = [](const std::string& u) {
    if (u == "px") return QStringLiteral(" пкс");
    if (u == "px/min") return QStringLiteral(" пкс/мин");
    if (u == "″/min") return QStringLiteral("″/мин");
    if (u == "″/px") return QStringLiteral(" ″/пкс");
    if (u == "s") return QStringLiteral(" с");
    return u.empty() || u == "″" || u == "′" ? QString::fromStdString(u)
                                             : QStringLiteral(" ") + QString::fromStdString(u);
  };
  const std::vector<lab::TSummaryValue> values = lab::LabSummary(*lab);
  QString text;
  for (size_t i = 0; i < values.size(); ++i) {
    const lab::TSummaryValue& v = values[i];
    text += QStringLiteral("%1: %2%3").arg(name(v.Text)).arg(v.Value, 0, 'f', 3).arg(unit(v.Unit));
    // Two neighbours with the same name share a line, and the second is skipped. "lab rms ra" with
    // 0.5 px and then 0.9 ″ gives "СКО по RA: 0.500 пкс (0.900″)". Only adjacent values pair up,
    // so this depends on the order of the summary.
    if (i + 1 < values.size() && values[i + 1].Text == v.Text) {
      ++i;
      text += QStringLiteral(" (%1%2)").arg(values[i].Value, 0, 'f', 3).arg(unit(values[i].Unit));
    }
    text += u'\n';
  }
  Analysis_->setText(text);
}

}  // namespace orvilen
