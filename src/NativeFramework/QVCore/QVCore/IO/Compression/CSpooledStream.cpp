/*
 * Sends every stream call to the memory stream until the first write that the shared budget cannot
 * cover, then to a file; only Write makes that switch. Only growth past the highest end reached so
 * far is charged to the budget. GiveBack returns the charge on spill, Close and destruction, so
 * the budget counts only bytes still held in memory.
 */
#include "QVCore/IO/Compression/CSpooledStream.h"

namespace QVCore::IO::Compression
{

CSpooledStream::CSpooledStream(std::shared_ptr<CSpoolBudget> budget,
                               std::function<std::unique_ptr<CFileStream>()> openFile)
    : budget_(std::move(budget)), openFile_(std::move(openFile))
{
}

CSpooledStream::~CSpooledStream()
{
    GiveBack();
}

void CSpooledStream::GiveBack() noexcept
{
    // Zeroing taken_ keeps a later call, such as the destructor after Close, from returning the
    // same bytes twice.
    budget_->left += taken_;
    taken_ = 0;
}

CStream& CSpooledStream::Active() const
{
    if (file_ != nullptr)
    {
        return *file_;
    }
    return *memory_;
}

void CSpooledStream::Close()
{
    Active().Close();
    GiveBack();
}

void CSpooledStream::Flush()
{
    Active().Flush();
}

std::uint32_t CSpooledStream::GetCapabilities() const
{
    return Active().GetCapabilities();
}

std::uint64_t CSpooledStream::GetLength() const
{
    return Active().GetLength();
}

std::u16string CSpooledStream::GetName() const
{
    return Active().GetName();
}

std::uint64_t CSpooledStream::GetPosition() const
{
    return Active().GetPosition();
}

std::size_t CSpooledStream::Read(void* buffer, std::size_t count)
{
    return Active().Read(buffer, count);
}

std::uint64_t CSpooledStream::Seek(std::int64_t offset, std::uint32_t origin)
{
    return Active().Seek(offset, origin);
}

void CSpooledStream::Write(const void* buffer, std::size_t count)
{
    if (file_ == nullptr)
    {
        const std::uint64_t end = memory_->GetPosition() + count;
        // Example: taken_ 100, position 60, a 70-byte write ends at 130, so growth is 30;
        // rewriting inside the first 100 bytes costs nothing.
        const std::uint64_t growth = end > taken_ ? end - taken_ : 0;
        if (growth <= budget_->left)
        {
            memory_->Write(buffer, count);
            budget_->left -= growth;
            taken_ += growth;
            return;
        }
        // Over the budget: everything held so far moves to the file, and the rest follows it there.
        auto file = openFile_();
        const std::vector<std::uint8_t>& held = memory_->Bytes();
        if (!held.empty())
        {
            file->Write(held.data(), held.size());
        }
        // The file gets the memory stream's position back, so the pending write lands where it
        // would have landed in memory.
        file->Seek(static_cast<std::int64_t>(memory_->GetPosition()), SeekBegin);
        file_ = std::move(file);
        memory_.reset();
        GiveBack();
    }
    file_->Write(buffer, count);
}

} // namespace QVCore::IO::Compression
