#pragma once

#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/CMemoryStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace QVCore::IO::Compression
{

// Bytes that the streams of one owner may keep in memory together; each stream takes from it as it
// grows and gives back what it held when it spills or goes away.
struct CSpoolBudget
{
    std::uint64_t left;
};

// A read-write stream that keeps its bytes in memory while the shared budget allows and moves them
// into a file from `openFile` (called once, at the first write that does not fit) beyond that: small
// data never costs a file, large data never costs memory.
class CSpooledStream final : public CStream
{
public:
    CSpooledStream(std::shared_ptr<CSpoolBudget> budget,
                   std::function<std::unique_ptr<CFileStream>()> openFile);
    ~CSpooledStream() override;

    void Close() override;
    void Flush() override;
    std::uint32_t GetCapabilities() const override;
    std::uint64_t GetLength() const override;
    std::u16string GetName() const override;
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    void Write(const void* buffer, std::size_t count) override;

    // The file holding the bytes once they spilled; nullptr while they are in memory.
    CFileStream* GetFile() const { return file_.get(); }
    // The bytes while they are in memory.
    const std::vector<std::uint8_t>& GetBytes() const { return memory_->Bytes(); }

private:
    CStream& Active() const;
    void GiveBack() noexcept;

    std::shared_ptr<CSpoolBudget> budget_;
    std::function<std::unique_ptr<CFileStream>()> openFile_;
    // Set until the bytes spill into file_.
    std::unique_ptr<CReadWriteMemoryStream> memory_ = std::make_unique<CReadWriteMemoryStream>();
    std::uint64_t taken_ = 0;
    std::unique_ptr<CFileStream> file_;
};

} // namespace QVCore::IO::Compression
