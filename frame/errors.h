// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

namespace kpw {

// An error that ends the running handler and reaches the application-wide error report.
// Handlers do not catch it; one wrapper at the edge of the event loop does.
class AppError : public std::runtime_error {
  public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// A text that is not a number where the program needs one.
class ConversionError : public AppError {
  public:
    using AppError::AppError;
};

// A history file that could not be opened, written or closed.
class HistoryError : public AppError {
  public:
    using AppError::AppError;
};

} // namespace kpw
