// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window's exports: the view as a PNG picture and the visible records as CSV, to a
// file chosen in a dialog that is never a history file.
#include "chart_window.h"

#include "csv_export.h"
#include "export_target.h"

#include "plot.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace kpw::chart {

QStringList ChartWindow::historyFiles() const {
    QStringList files;
    if (log_) files << log_->path();
    if (alarms_) files << alarms_->path();
    return files;
}

QString ChartWindow::exportPng(const QString& path) {
    const QString refused = refusedExportTarget(path, historyFiles());
    if (!refused.isEmpty()) return refused;
    // Written to a new file that then takes the name: a failed write leaves the old one whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !plot_->toPixmap().save(&file, "PNG") || !file.commit())
        return tr("Nie można zapisać obrazu %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

QString ChartWindow::exportCsv(const QString& path) {
    if (!log_) return tr("Nie otwarto dziennika temperatur");
    const QString refused = refusedExportTarget(path, historyFiles());
    if (!refused.isEmpty()) return refused;
    QSaveFile file(path);
    const QCPRange range = plot_->xAxis->range();
    if (!file.open(QIODevice::WriteOnly) || !writeCsv(*log_, range.lower, range.upper, file) ||
        !file.commit())
        return tr("Nie można zapisać pliku %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

bool ChartWindow::confirmReplace(const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    QMessageBox box(
        QMessageBox::Question, tr("Zastąpić plik?"),
        tr("Plik %1 już istnieje.\nCzy zastąpić go nowym?").arg(QDir::toNativeSeparators(path)),
        QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("zastapic"));
    QPushButton* replace = box.addButton(tr("Zastąp"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(tr("Anuluj"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() == replace;
}

QString ChartWindow::saveTarget(const QString& caption, const QString& name,
                                const QString& filter) {
    // Exports are offered in the user's documents, away from the monitor's folder; overwriting
    // is asked by this window in Polish, after the history files were ruled out.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    QFileDialog dialog(this, caption, QDir(folder).filePath(name), filter);
    dialog.setObjectName(QStringLiteral("zapisz"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString path = dialog.selectedFiles().front();
        const QString refused = refusedExportTarget(path, historyFiles());
        if (!refused.isEmpty()) {
            QMessageBox::warning(this, tr("Błąd"), refused);
            continue;
        }
        if (confirmReplace(path)) return path;
    }
    return {};
}

void ChartWindow::saveImageWithDialog() {
    const QString path = saveTarget(tr("Zapisz obraz wykresu"), QStringLiteral("wykres.png"),
                                    tr("Obraz PNG (*.png)"));
    if (path.isEmpty()) return;
    const QString error = exportPng(path);
    if (!error.isEmpty()) QMessageBox::critical(this, tr("Błąd"), error);
}

void ChartWindow::saveCsvWithDialog() {
    const QString path = saveTarget(tr("Zapisz widoczne dane"), QStringLiteral("wykres.csv"),
                                    tr("Plik CSV (*.csv)"));
    if (path.isEmpty()) return;
    const QString error = exportCsv(path);
    if (!error.isEmpty()) QMessageBox::critical(this, tr("Błąd"), error);
}

} // namespace kpw::chart
