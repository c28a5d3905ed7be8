#pragma once

// The page on "/": what this service is, its version, its controllers and where the metrics
// are, as exporters show it.

#include "http_exchange.h"

#include <QStringList>

namespace kpw {

HttpResponse landingPage(const QString& version, const QStringList& controllers);

} // namespace kpw
