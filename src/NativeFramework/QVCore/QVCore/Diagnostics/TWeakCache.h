#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QVCore::Diagnostics
{

// Named objects handed out while someone still holds them: the cache keeps only weak references,
// so an object nobody uses is destroyed and made afresh on the next request.
template <class T>
class TWeakCache
{
public:
    // The live object of that name, or the one `create` makes (then remembered under the name).
    template <class TCreate>
    std::shared_ptr<T> GetOrCreate(const std::u16string& name, TCreate&& create)
    {
        std::lock_guard lock(lock_);
        auto found = entries_.find(name);
        if (found != entries_.end())
        {
            if (auto live = found->second.lock())
            {
                return live;
            }
        }
        std::shared_ptr<T> created = create();
        entries_[name] = created;
        return created;
    }

private:
    std::mutex lock_;
    std::map<std::u16string, std::weak_ptr<T>> entries_;
};

} // namespace QVCore::Diagnostics
