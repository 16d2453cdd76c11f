#pragma once

#include "QVCore/IO/CStream.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QVDeployment
{

// Reads a source stream ahead on a thread of its own, so that the source's work (decrypting and
// inflating a catalog table) overlaps with the reader's (parsing it). At most a few pieces are held
// at once. A failure of the source is raised by the Read that reaches it. Read-only, not seekable;
// closing (or destroying) stops the thread and drops the source.
class CReadAheadStream final : public QVCore::IO::CStream
{
public:
    using Opener = std::function<std::unique_ptr<QVCore::IO::CStream>()>;

    explicit CReadAheadStream(std::unique_ptr<QVCore::IO::CStream> source);
    // The source is opened on the read-ahead thread too (reading a part out of its archive and
    // checking its digest overlap with the reader's start). A failure to open, or a null source, is
    // raised by the first Read. Whatever the opener uses must not be used elsewhere until that Read
    // returns or the stream is closed.
    explicit CReadAheadStream(Opener open);
    ~CReadAheadStream() override;

    void Close() override;
    void Flush() override {}
    std::uint32_t GetCapabilities() const override { return QVCore::IO::StreamCanRead; }
    std::uint64_t GetLength() const override;
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override { return position_; }
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    void Write(const void* buffer, std::size_t count) override;

private:
    void Start();
    void Produce();

    Opener open_;
    std::unique_ptr<QVCore::IO::CStream> source_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::size_t offsetInFront_ = 0;
    bool ended_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::uint64_t position_ = 0;
    std::thread producer_;
};

} // namespace QVDeployment
