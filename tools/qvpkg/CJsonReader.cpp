#include "CJsonReader.h"

#include <fstream>
#include <iterator>

namespace qvpkg
{

CJsonReader::json CJsonReader::ParseText(std::string_view text, const std::string& source,
                                         const SFormatHelp& help)
{
    try
    {
        return json::parse(text);
    }
    catch (const json::parse_error& error)
    {
        throw CRequestError(source, "", std::string("not valid JSON: ") + error.what(), help);
    }
}

CJsonReader::json CJsonReader::ParseFile(const std::filesystem::path& file, const SFormatHelp& help)
{
    std::ifstream in(file, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof())
    {
        throw CRequestError(file.string(), "", "cannot be read; check that the file exists and is readable",
                            help);
    }
    return ParseText(text, file.string(), help);
}

void CJsonReader::Fail(const std::string& path, const std::string& problem) const
{
    throw CRequestError(source_, path, problem, help_);
}

std::string CJsonReader::KindOf(const json& value)
{
    if (value.is_number_integer())
    {
        return "an integer";
    }
    if (value.is_number())
    {
        return "a fractional number";
    }
    return std::string(value.is_array() || value.is_object() ? "an " : "a ") + value.type_name();
}

CJsonReader::CObject::CObject(const CJsonReader& reader, const json& value, std::string path)
    : reader_(reader), value_(value), path_(std::move(path))
{
    if (!value.is_object())
    {
        reader.Fail(path_, "expected an object, found " + KindOf(value));
    }
}

const CJsonReader::json* CJsonReader::CObject::Find(const std::string& key)
{
    used_.insert(key);
    auto found = value_.find(key);
    return found == value_.end() || found->is_null() ? nullptr : &*found;
}

const CJsonReader::json& CJsonReader::CObject::Require(const std::string& key)
{
    const json* value = Find(key);
    if (value == nullptr)
    {
        reader_.Fail(path_, "the required field \"" + key + "\" is missing");
    }
    return *value;
}

void CJsonReader::CObject::Finish() const
{
    for (const auto& [key, value] : value_.items())
    {
        if (!used_.contains(key))
        {
            reader_.Fail(PathOf(key), "unknown key");
        }
    }
}

const std::string& CJsonReader::String(const json& value, const std::string& path) const
{
    if (!value.is_string())
    {
        Fail(path, "expected a string, found " + KindOf(value));
    }
    return value.get_ref<const std::string&>();
}

bool CJsonReader::Boolean(const json& value, const std::string& path) const
{
    if (!value.is_boolean())
    {
        Fail(path, "expected true or false, found " + KindOf(value));
    }
    return value.get<bool>();
}

} // namespace qvpkg
