#pragma once

#include "QVCore/IO/CStream.h"
#include "QVWin32/ComStreams.h"

#include <memory>
#include <vector>

namespace QVWin32::Streams
{

// Presents each stream as a COM IStream (read, write, seek and stat; the rest is E_NOTIMPL) and
// appends it, holding one reference, to output. The streams move into the adapters; an empty entry
// raises CArgumentException ("stream", "Cannot be empty"). Exceptions of the streams pass through
// the adapter's methods. An adapter's reference count is not atomic: it belongs to one thread.
void Create(std::vector<std::unique_ptr<QVCore::IO::CStream>> streams, std::vector<IStream*>& output);

} // namespace QVWin32::Streams
