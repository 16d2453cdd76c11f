#include "QVDeployment/PackageBuilder/CBackgroundHash.h"

#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace QVDeployment
{

class CBackgroundHash::impl
{
public:
    explicit impl(std::u16string_view algorithmName) : hash_(algorithmName), thread_([this] { Run(); }) {}

    ~impl()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void Hash(const std::uint8_t* data, std::size_t length)
    {
        std::unique_lock lock(mutex_);
        // An empty block, too, returns only once the block before it is hashed: its caller may
        // reuse that buffer next.
        WaitIdle(lock);
        if (length == 0)
        {
            return;
        }
        data_ = data;
        length_ = length;
        lock.unlock();
        changed_.notify_all();
    }

    std::vector<std::uint8_t> Finish()
    {
        std::unique_lock lock(mutex_);
        WaitIdle(lock);
        // The thread is idle until the next block: the digest is the caller's to finalise.
        return hash_.GetDigest();
    }

private:
    // Raises the thread's failure, if any, once the block in hand is done.
    void WaitIdle(std::unique_lock<std::mutex>& lock)
    {
        changed_.wait(lock, [this] { return data_ == nullptr; });
        if (failure_)
        {
            std::rethrow_exception(failure_);
        }
    }

    void Run()
    {
        std::vector<std::uint8_t> ignored;
        std::unique_lock lock(mutex_);
        for (;;)
        {
            changed_.wait(lock, [this] { return data_ != nullptr || stopping_; });
            if (data_ == nullptr)
            {
                return;
            }
            const std::uint8_t* data = data_;
            const std::size_t length = length_;
            const bool failed = failure_ != nullptr;
            lock.unlock();
            std::exception_ptr failure;
            if (!failed)
            {
                try
                {
                    hash_.TransformBlock(ignored, data, length);
                }
                catch (...)
                {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            if (failure)
            {
                failure_ = failure;
            }
            data_ = nullptr;
            changed_.notify_all();
        }
    }

    QVCore::Security::Cryptography::CHashAlgorithm hash_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The block handed over and not yet hashed; null when the thread is idle.
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    // Last: it starts once everything it uses is in place.
    std::thread thread_;
};

CBackgroundHash::CBackgroundHash(std::u16string_view algorithmName)
    : impl_(std::make_unique<impl>(algorithmName))
{
}

CBackgroundHash::~CBackgroundHash() = default;

void CBackgroundHash::Hash(const std::uint8_t* data, std::size_t length)
{
    impl_->Hash(data, length);
}

std::vector<std::uint8_t> CBackgroundHash::Finish()
{
    return impl_->Finish();
}

} // namespace QVDeployment
