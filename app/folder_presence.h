// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;
class QWidget;

namespace kpw {

// The running program's answer to a second start in its folder, as desktop programs answer a
// second launch: a local socket per folder in the user's runtime directory (never in the
// folder itself). The program that holds the folder listens; a second start asks it to show
// its window and learns its process id.
class FolderPresence : public QObject {
    Q_OBJECT

  public:
    explicit FolderPresence(QObject* parent = nullptr);

    // Call only while holding the folder's lock: a socket left by an earlier holder that ended
    // without removing it is replaced. Returns false when the socket cannot be made; the
    // program works on without it.
    bool listen(const QString& canonicalFolder);
    QString errorText() const;

    // The socket's path for a folder, named from its canonical path.
    static QString socketPath(const QString& canonicalFolder);

    struct Answer {
        bool reached = false; // the running program got the request and answered
        qint64 pid = 0;       // its process id, when it answered
    };
    // Asks the program that holds the folder to come to the front; waits at most timeoutMs.
    static Answer askToShow(const QString& canonicalFolder, int timeoutMs);

  Q_SIGNALS:
    void showRequested();

  private:
    void answer();
    void serve(QLocalSocket* caller);

    QLocalServer server_; // removes its socket file again when it closes
    QString error_;
};

// Brings a window to the front as far as the desktop allows: restored when minimised, raised,
// activated; where the window manager refuses focus, the taskbar entry asks for attention.
void bringToFront(QWidget& window);

} // namespace kpw
