#pragma once

#include <cstdint>

namespace QVCore
{

// Ids of the fixed messages. Every fixed text of the framework is drawn from this one table.
enum EMessageId : std::uint32_t
{
    IDS_EXCEPTION_TOSTRING = 60001,
    IDS_NOT_IMPLEMENTED = 60002,
    IDS_PARAMETER_NAME = 60003,
    IDS_ARGUMENT_NULL = 60004,
    IDS_ARGUMENT_OUT_OF_RANGE = 60005,
    IDS_HANDLE_INVALID = 60006,
    IDS_SYNC_ON_OVERLAPPED = 60007,
    IDS_ASYNC_ON_NON_OVERLAPPED = 60008,
    IDS_CANNOT_BE_EMPTY = 60009,
    IDS_FOREIGN_ASYNC_RESULT = 60010,
    IDS_MESSAGE_AND_DETAIL = 60011,
    IDS_ERROR_CODE_TEXT = 60012,
    IDS_UNKNOWN_ERROR = 60013,
    IDS_ASYNC_IN_PROGRESS = 60015,
    IDS_ASYNC_RESULT_SET_TWICE = 60016,
    IDS_WAIT_HANDLE_WITH_CALLBACK = 60017,
    IDS_SWITCH_NOT_FOUND = 60018,
    IDS_LISTENER_NOT_FOUND = 60019,
    IDS_INVALID_BASE64 = 60024,
    IDS_FILE_STREAM_CREATE = 60027,
    IDS_INVALID_INTEGER = 60028,
    IDS_INVALID_BASE16 = 60035,
};

// The text of a catalogue message (language 1033), or nullptr for an id the catalogue lacks.
const char16_t* LoadMessage(std::uint32_t id) noexcept;

} // namespace QVCore
