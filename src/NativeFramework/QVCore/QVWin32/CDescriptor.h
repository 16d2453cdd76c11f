#pragma once

#include <cstdint>
#include <span>

namespace QVWin32
{

// An open file descriptor, closed with its owner.
class CDescriptor
{
public:
    CDescriptor() noexcept = default;
    explicit CDescriptor(int fd) noexcept;
    CDescriptor(CDescriptor&& other) noexcept;
    CDescriptor& operator=(CDescriptor&& other) noexcept;
    ~CDescriptor();

    bool IsOpen() const noexcept { return fd_ >= 0; }
    int Get() const noexcept { return fd_; }

    // Gives the descriptor up without closing it.
    int Release() noexcept;

    // Fills buffer from offset; false when the file ends first or the read fails.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const noexcept;

    // ReadAt of the CDescriptor passed as context, in the form the ELF reader takes.
    static bool ReadRange(void* context, std::uint64_t offset, std::span<std::uint8_t> buffer);

private:
    int fd_ = -1;
};

} // namespace QVWin32
