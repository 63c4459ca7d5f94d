// Base exception classes, number rounding and text formatting that the whole program shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

// The base exception class: every failure the program reports carries one fixed message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Raised where the original asserted; an exception keeps the condition testable. An assertion names
// the source unit it stands in: the message is its text followed by the unit in brackets.
class EAssertionFailed : public Exception {
public:
    explicit EAssertionFailed(std::string Text) : Exception(Text), FText(std::move(Text)) {}
    EAssertionFailed(std::string Text, std::string UnitName)
        : Exception(Text + " (" + UnitName + ")"), FText(std::move(Text)), FUnitName(std::move(UnitName))
    {
    }
    const std::string& Text() const noexcept { return FText; }
    const std::string& UnitName() const noexcept { return FUnitName; }

private:
    std::string FText;
    std::string FUnitName;
};
// "Cannot assign a %s to a %s" and failed text-to-number conversions.
class EConvertError : public Exception { using Exception::Exception; };
class EAbstractError : public Exception { using Exception::Exception; };
class ERangeError : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
// Stream errors.
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
// The platform's file errors: a file that cannot be opened or created.
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
// A write that was to replace the file a command read, refused because the file under that name is
// no longer that file as it was read, or another program is still writing it (see
// TAtomicFileWriter::ExpectTarget): the file stays as it is. Reason says which, as a log says it.
class EFileChanged : public EWriteError {
public:
    EFileChanged(const std::string& FileName, std::string Reason)
        : EWriteError("Cannot write file \"" + FileName + "\": " + Reason), FReason(std::move(Reason))
    {
    }
    const std::string& Reason() const noexcept { return FReason; }

private:
    std::string FReason;
};
// An operation that ends quietly: the application's error box ignores it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Real numbers become integers rounded half to even, as everywhere in the program.
inline int64_t Round(double value) { return static_cast<int64_t>(std::nearbyint(value)); }
inline int64_t Trunc(double value) { return static_cast<int64_t>(std::trunc(value)); }

// Text helpers the Parts' string handling needs.
std::string UpperCase(std::string s);
std::string LowerCase(std::string s);
bool SameText(const std::string& a, const std::string& b);
std::string IntToStr(int64_t value);
std::string Trim(const std::string& s);
