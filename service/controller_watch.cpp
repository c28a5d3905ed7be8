#include "controller_watch.h"

#include "controller_feed.h"
#include "folder_lock.h"

#include <QDateTime>
#include <QDir>

namespace kpw {

namespace {

double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

class FolderWatch final : public ControllerWatch {
  public:
    FolderWatch(const ControllerConfig& config, MetricsRegistry& registry,
                std::unique_ptr<FolderLock> lock)
        : lock_(std::move(lock)),
          feed_(registry, config.name, config.pollMinutes * 60, nowSeconds()) {}

  private:
    std::unique_ptr<FolderLock> lock_;
    ControllerFeed feed_;
};

} // namespace

std::unique_ptr<ControllerWatch> makeControllerWatch(const ControllerConfig& config,
                                                     MetricsRegistry& registry, int periodMs,
                                                     QString* problem) {
    if (!QDir().mkpath(config.folder)) {
        *problem = QStringLiteral("nie można utworzyć folderu %1").arg(config.folder);
        return nullptr;
    }
    auto lock = std::make_unique<FolderLock>(config.folder);
    switch (lock->take()) {
    case FolderLock::Outcome::Taken:
        break;
    case FolderLock::Outcome::HeldByOther:
        *problem =
            QStringLiteral("w folderze %1 pracuje już inny program%2")
                .arg(config.folder, lock->holderPid() > 0
                                        ? QStringLiteral(" (proces %1)").arg(lock->holderPid())
                                        : QString());
        return nullptr;
    case FolderLock::Outcome::NotPossible:
        *problem = QStringLiteral("folder %1: %2").arg(config.folder, lock->errorText());
        return nullptr;
    }
    (void)periodMs;
    return std::make_unique<FolderWatch>(config, registry, std::move(lock));
}

} // namespace kpw
