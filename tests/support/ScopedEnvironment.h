#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace QVTest
{

// Sets (or, with nullopt, removes) an environment variable for one test and puts the old value
// back afterwards.
class CScopedEnvironment
{
public:
    CScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
        {
            old_ = old;
        }
        Set(value);
    }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;
    ~CScopedEnvironment() { Set(old_); }

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
        {
            setenv(name_.c_str(), value->c_str(), 1);
        }
        else
        {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

} // namespace QVTest
