#pragma once

// What the benchmark programs share: a scratch folder and the resident-set figures of this process.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace QVBench
{

// A fresh folder under the temporary folder, made on first use; the program removes it.
inline const std::filesystem::path& WorkDir()
{
    static const std::filesystem::path dir = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Kilobytes from a line of /proc/self/status ("VmRSS:", "VmHWM:").
inline long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field, 0) == 0)
        {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

// Starts a new peak (VmHWM) from the current resident set.
inline void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace QVBench
