#pragma once

#include <string>

namespace QVDeployerCore
{

// The verification log: one line per verdict, appended, UTF-8. An empty path keeps no log.
class CVerificationLog
{
public:
    void SetPath(std::u16string path) { path_ = std::move(path); }
    const std::u16string& GetPath() const { return path_; }

    // Appends "<UTC time> <verdict>: <subject>: <reason>". Failing to write the log raises the file
    // stream's exception.
    void Write(bool acceptable, const std::u16string& subject, const std::string& reason) const;

private:
    std::u16string path_;
};

} // namespace QVDeployerCore
