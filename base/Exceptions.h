#pragma once
// Exceptions that routines of the base library raise where their rules say
// "raises". Everything else reports failure through its result.
#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : msg_(std::move(message)), utf8_(msg_.toUtf8()) {}
    const QString& message() const noexcept { return msg_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString msg_;
    QByteArray utf8_;
};

// A text that does not convert to a number or date.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A value outside the range a routine accepts.
class ERangeError : public Exception {
public:
    using Exception::Exception;
};

// A file operation of the legacy I/O routines failed.
class EInOutError : public Exception {
public:
    EInOutError(QString message, int code) : Exception(std::move(message)), code_(code) {}
    int errorCode() const noexcept { return code_; }

private:
    int code_;
};

// The message of a caught exception as UTF-8 text, for logs and warnings.
QByteArray ExceptionMessage(const std::exception_ptr& e);
