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

#include <functional>

namespace kpw {

// Where a handler's uncaught error goes: the application-wide error report.
using ErrorReport = std::function<void(const QString& message)>;

// Runs one handler to its end; an error it raises ends it and goes to the report, so the
// event loop and the program's state survive it.
template <typename Handler>
void RunGuarded(const ErrorReport& report, Handler&& handler)
{
    try {
        handler();
    } catch (const AppError& e) {
        report(e.message());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace kpw
