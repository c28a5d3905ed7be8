// SPDX-License-Identifier: GPL-3.0-or-later
// One session followed by a fake view and a loopback controller, with its history files in a
// fresh current directory. Shared by the polling, watchdog and lamp tests.
#pragma once

#include "link_rig.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace pollrig {

// Bound of every wait for something the link should do.
inline constexpr int WaitMs = RigWaitMs;

// The fake view, telling when the disconnected look is shown, so that a test can act
// between two runs of the steps that show it.
struct WatchedView : FakeView {
    std::function<void()> onDisconnectedLook;
    void setConnectCaption(const QString& caption) override {
        FakeView::setConnectCaption(caption);
        if (caption == QStringLiteral("Połącz") && onDisconnectedLook) onDisconnectedLook();
    }
};

using Rig = BasicRig<WatchedView>;
using ::messages;

} // namespace pollrig
