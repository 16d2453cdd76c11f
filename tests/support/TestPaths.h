#pragma once

#include "QVCore/CString.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace QVTest
{

// The checkout's root folder (fixtures, scripts).
std::filesystem::path SourceDir();

// The path of the built libQVPackager.so.
std::filesystem::path LibraryPath();

// Text naming paths, with every separator written "/": the library joins a folder and a name with
// "/", which Windows reads as a separator too, while the tests join them with the system's own.
inline std::string WithSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A path as the system's wide text.
inline std::u16string WidePath(const std::filesystem::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

// A fresh, empty folder for one test, removed when the object goes away.
class CTempDir
{
public:
    CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    ~CTempDir();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace QVTest
