#pragma once

#include "CRequestError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace qvpkg
{

// Reads an input JSON document with the path of every value at hand, so that each complaint
// (CRequestError) names the file, the JSON path ("$.patches[1].region") and what is wrong.
class CJsonReader
{
public:
    using json = nlohmann::json;

    explicit CJsonReader(std::string source, const SFormatHelp& help = kRequestFormat)
        : source_(std::move(source)), help_(help)
    {
    }

    // The document of a file, or of text that `source` names.
    static json ParseFile(const std::filesystem::path& file, const SFormatHelp& help = kRequestFormat);
    static json ParseText(std::string_view text, const std::string& source,
                          const SFormatHelp& help = kRequestFormat);

    [[noreturn]] void Fail(const std::string& path, const std::string& problem) const;

    // An object being read: the keys asked for are recorded so that Finish can refuse the rest
    // as unknown. A null value counts as absent.
    class CObject
    {
    public:
        CObject(const CJsonReader& reader, const json& value, std::string path);
        const json* Find(const std::string& key);
        const json& Require(const std::string& key);
        std::string PathOf(const std::string& key) const { return path_ + "." + key; }
        void Finish() const;

    private:
        const CJsonReader& reader_;
        const json& value_;
        std::string path_;
        std::set<std::string> used_;
    };

    const std::string& String(const json& value, const std::string& path) const;
    bool Boolean(const json& value, const std::string& path) const;

    // An integer of type T's range (up to the whole unsigned 64-bit one), or from `minimum` up where
    // the record's signed field holds a count or a duration that cannot be negative; fractions, text
    // and values out of range are refused.
    template <class T>
    T Integer(const json& value, const std::string& path, T minimum = std::numeric_limits<T>::min()) const
    {
        const bool isUnsigned = value.is_number_unsigned();
        const bool inType = isUnsigned
                                ? std::in_range<T>(value.get<std::uint64_t>())
                                : value.is_number_integer() && std::in_range<T>(value.get<std::int64_t>());
        const T result = !inType      ? T{}
                         : isUnsigned ? static_cast<T>(value.get<std::uint64_t>())
                                      : static_cast<T>(value.get<std::int64_t>());
        if (!inType || result < minimum)
        {
            Fail(path, "expected an integer from " + std::to_string(+minimum) + " to " +
                           std::to_string(+std::numeric_limits<T>::max()) + ", found " +
                           (value.is_number_integer() ? value.dump() : KindOf(value)));
        }
        return result;
    }

    template <class T>
    T OptionalInteger(CObject& object, const std::string& key, T fallback,
                      T minimum = std::numeric_limits<T>::min()) const
    {
        const json* value = object.Find(key);
        return value == nullptr ? fallback : Integer<T>(*value, object.PathOf(key), minimum);
    }
    bool OptionalBoolean(CObject& object, const std::string& key) const
    {
        const json* value = object.Find(key);
        return value != nullptr && Boolean(*value, object.PathOf(key));
    }

    // Calls read(item, path) for each element of an array; an absent value is an empty array.
    template <class Read>
    void ForEach(const json* value, const std::string& path, Read read) const
    {
        if (value == nullptr)
        {
            return;
        }
        if (!value->is_array())
        {
            Fail(path, "expected an array, found " + KindOf(*value));
        }
        for (std::size_t i = 0; i < value->size(); ++i)
        {
            read((*value)[i], path + "[" + std::to_string(i) + "]");
        }
    }

    // "an integer", "a string", "an object", ... for messages.
    static std::string KindOf(const json& value);

    const std::string& Source() const { return source_; }

private:
    std::string source_;
    SFormatHelp help_;
};

} // namespace qvpkg
