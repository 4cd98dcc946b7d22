// The platform's exception classes and the small conversions the components use.
#pragma once

#include "Failure.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>

// Message is the failure in English; Failure keeps its kind and facts for a front end to tell
// in its own words. A bare message is an internal failure.
class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : Message(std::move(message)), Failure(DetailFailure(TFailureKind::Internal, Message)) {}
    explicit Exception(TFailure failure)
        : Message(EnglishText(failure)), Failure(std::move(failure)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
    TFailure Failure;
};

// The failure an exception tells of; one that is no Exception is an internal failure.
inline TFailure FailureIn(const std::exception& e) {
    if (const auto* known = dynamic_cast<const Exception*>(&e))
        return known->Failure;
    return DetailFailure(TFailureKind::Internal, e.what());
}

// A value that does not fit the field or argument receiving it.
class ERangeError : public Exception {
public:
    ERangeError() : Exception(FailureOf(TFailureKind::RangeCheck)) {}
};

// A text that is not a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& fileName, int systemError = 0)
        : EStreamError(FileFailure(TFailureKind::FileNotOpened, fileName, systemError)) {}
    explicit EFOpenError(TFailure failure) : EStreamError(std::move(failure)) {}
};
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& fileName, int systemError = 0)
        : EStreamError(FileFailure(TFailureKind::FileNotCreated, fileName, systemError)) {}
};
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError(FailureOf(TFailureKind::StreamWrite)) {}
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError(FailureOf(TFailureKind::StreamRead)) {}
};

// Stores a value into a narrower type, raising ERangeError instead of cutting it.
template <typename To, typename From> To RangeChecked(From value) {
    if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
        if (value < From(std::numeric_limits<To>::min()) ||
            value > From(std::numeric_limits<To>::max()))
            throw ERangeError();
    } else if constexpr (std::is_signed_v<From>) {
        if (value < 0 || std::make_unsigned_t<From>(value) > std::numeric_limits<To>::max())
            throw ERangeError();
    } else {
        if (value > std::make_unsigned_t<To>(std::numeric_limits<To>::max()))
            throw ERangeError();
    }
    return To(value);
}

// Decimal text to a signed 32-bit number; leading blanks are accepted. EConvertError otherwise.
std::int32_t StrToInt(const std::string& text);
// Like StrToInt, but 0 when the text is no 32-bit number.
std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback);
// The part of a path behind its last '/' (or '\\' or ':', as paths typed elsewhere may hold).
std::string ExtractFileName(const std::string& path);
bool FileExists(const std::string& path);
