#pragma once

#include "QVPackager.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace qvpkg
{

// Marks an error that concerns one file or folder, so that a report can name it apart from the
// message.
class CFileConcerned
{
public:
    explicit CFileConcerned(std::string file) : file_(std::move(file)) {}
    virtual ~CFileConcerned() = default;
    const std::string& File() const noexcept { return file_; }

private:
    std::string file_;
};

// The tool's own complaint about a file: "FILE: PROBLEM".
class CFileError : public std::runtime_error, public CFileConcerned
{
public:
    CFileError(const std::string& file, const std::string& problem)
        : std::runtime_error(file + ": " + problem), CFileConcerned(file)
    {
    }
};

// A failed packager call about one file; still a CHResultError to whoever catches those.
class CLibraryFileError : public QVPackager::CHResultError, public CFileConcerned
{
public:
    CLibraryFileError(const QVPackager::CHResultError& error, std::string file)
        : QVPackager::CHResultError(error), CFileConcerned(std::move(file))
    {
    }
};

} // namespace qvpkg
