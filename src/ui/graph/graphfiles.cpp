// The graph's «Сохранить…» and «Открыть…»: the record as CSV, written whole, and a CSV read.
#include "guidinggraph.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "guard.h"
#include "orvilen/guidingcsv.h"

namespace orvilen {

// An empty path, from a cancelled choice or from no callback at all, changes nothing.
void TGuidingGraph::Open() {
  const QString path = AskOpenPath_ ? AskOpenPath_(this) : QString();
  if (path.isEmpty()) return;
  Guarded(TEventKind::Handler, [&] { OpenCsv(path); });
}

// Throws on failure, and does so before any member is changed: a file that can't be read leaves
// the graph showing what it did.
void TGuidingGraph::OpenCsv(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Не удалось открыть файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  std::istringstream in(file.readAll().toStdString());
  TGuidingCsv csv;
  // The reader's own message is kept and wrapped in one that names the file.
  try {
    csv = ReadGuidingCsv(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(
        QStringLiteral("Файл «%1» — не журнал гидирования: %2")
            .arg(QDir::toNativeSeparators(path), QString::fromStdString(e.what()))
            .toStdString());
  }
  auto loaded = std::make_unique<TGuidingRecord>();
  loaded->Load(csv.Frames, csv.Marks);
  File_ = std::move(loaded);
  // A missing or senseless scale becomes 0, which ArcsecScale() passes on as "none".
  FileScale_ = csv.Columns.Scale > 0 ? csv.Columns.Scale : 0;
  FileName_ = QFileInfo(path).fileName();
  // A frame number held from the earlier view means nothing in the new record, so the view goes to
  // its end before the redraw.
  Through_ = kLive;
  SetSource(kFile);
  Refresh(true);
}

void TGuidingGraph::Save() {
  const QString path = AskPath_ ? AskPath_(this) : QString();
  if (path.isEmpty()) return;
  // It is the run's record that is saved, even while a file is shown. The lab's columns and scale
  // go in only for a lab run.
  Guarded(TEventKind::Handler, [&] {
    WriteCsv(Record_, Settings_ ? Settings_() : std::vector<TGuidingSetting>{}, path,
             RunLab_ ? TGuidingCsvColumns{true, RunScale_} : TGuidingCsvColumns{});
  });
}

void TGuidingGraph::WriteCsv(const TGuidingRecord& record,
                             std::span<const TGuidingSetting> settings, const QString& path,
                             TGuidingCsvColumns columns) {
  // The whole text is made in memory first, so an error in making it comes before the disk is
  // touched.
  std::ostringstream stream;
  WriteGuidingCsv(stream, record.Frames(), settings, record.Marks(), columns);
  const std::string text = std::move(stream).str();
  // QSaveFile writes to a temporary file and replaces the target at commit(). If fail() throws
  // before that, the earlier file stays whole.
  QSaveFile file(path);
  auto fail = [&] {
    throw std::runtime_error(QStringLiteral("Не удалось записать файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString())
                                 .toStdString());
  };
  if (!file.open(QIODevice::WriteOnly)) fail();
  // A short write counts as a failure too, not just an error code.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
    fail();
  if (!file.commit()) fail();
}

}  // namespace orvilen
