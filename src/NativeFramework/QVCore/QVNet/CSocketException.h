#pragma once

#include "QVWin32/CWin32Exception.h"

namespace QVNet::Sockets
{

// A failed socket-layer call, carrying the socket error code.
class CSocketException : public QVWin32::CWin32Exception
{
    QV_EXCEPTION_COPYABLE(CSocketException)
public:
    using CWin32Exception::CWin32Exception;
};

} // namespace QVNet::Sockets
