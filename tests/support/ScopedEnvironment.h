#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace QVTest
{

// Sets (or, with nullopt, removes) an environment variable of the process.
inline void SetVariable(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    // An empty value removes the variable from the C runtime's environment.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
    {
        setenv(name.c_str(), value->c_str(), 1);
    }
    else
    {
        unsetenv(name.c_str());
    }
#endif
}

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
        SetVariable(name_, value);
    }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;
    ~CScopedEnvironment() { SetVariable(name_, old_); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace QVTest
