#pragma once

#include "QVCore/CStackTrace.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace QVCore
{

// Where an exception was raised: the captured stack, the qualified function name as text, the
// source path (reduced to its file name by the exception) and the line.
struct CRaiseSite
{
    CStackTrace stack;
    const char16_t* function = nullptr;
    const char* file = nullptr;
    std::uint32_t line = 0;
};

// Every raising site passes QV_SITE(u"Namespace::Class::Method") as the exception's last argument.
#define QV_SITE(function)                                                                                    \
    ::QVCore::CRaiseSite                                                                                     \
    {                                                                                                        \
        ::QVCore::CStackTrace::Capture(), (function), __FILE__, static_cast<std::uint32_t>(__LINE__)         \
    }

// Clone and Throw for one class of the tree: both must produce the exact dynamic type.
#define QV_EXCEPTION_COPYABLE(T)                                                                             \
public:                                                                                                      \
    std::unique_ptr<::QVCore::CException> Clone() const override                                             \
    {                                                                                                        \
        return std::make_unique<T>(*this);                                                                   \
    }                                                                                                        \
    [[noreturn]] void Throw() const override                                                                 \
    {                                                                                                        \
        throw T(*this);                                                                                      \
    }

// Root of every failure raised inside the system. A missing message is stored as empty text;
// GetMessage and ToString compose their texts on first request and keep them.
class CException
{
public:
    CException(std::optional<std::u16string> message, CRaiseSite site);
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;
    virtual ~CException();

    virtual std::unique_ptr<CException> Clone() const;
    [[noreturn]] virtual void Throw() const;
    virtual const std::u16string& GetMessage() const;
    // "class Name at file:line: message" followed by one line per captured frame.
    virtual const std::u16string& ToString() const;

    std::uint32_t GetCode() const { return code_; }
    const std::u16string& GetRawMessage() const { return message_; }
    const CStackTrace& GetStack() const { return stack_; }
    const std::u16string& GetFunction() const { return function_; }
    const std::u16string& GetFile() const { return file_; }
    std::uint32_t GetLine() const { return line_; }

protected:
    CException(std::uint32_t code, std::optional<std::u16string> message, CRaiseSite site);

    // Subclasses that compose their message at construction replace the raw one.
    void SetMessage(std::u16string message) { message_ = std::move(message); }

private:
    std::uint32_t code_;
    std::u16string message_;
    CStackTrace stack_;
    std::u16string function_;
    std::u16string file_;
    std::uint32_t line_;
    mutable std::optional<std::u16string> text_;
};

} // namespace QVCore
