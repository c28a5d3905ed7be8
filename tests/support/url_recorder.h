// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the place of the desktop's browser, mail program and file viewer in the window tests:
// every address the program hands over is only written down.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace kpwtest {

class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> urls;
    // For each address, whether `window` was still on screen when it was handed over.
    QList<bool> windowVisible;
    QPointer<QWidget> window;

    // Every scheme the program opens comes here instead of to the desktop.
    void install() {
        for (const QString& scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    void uninstall() {
        for (const QString& scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

  public Q_SLOTS:
    void open(const QUrl& url) {
        urls.append(url);
        windowVisible.append(window && window->isVisible());
    }

  private:
    static QStringList schemes() {
        return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                QStringLiteral("file")};
    }
};

} // namespace kpwtest
