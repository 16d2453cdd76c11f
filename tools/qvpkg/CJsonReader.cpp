/*
 * Turns JSON text or a file into a document while tracking the JSON path of every key, and
 * supplies the checks that the typed readers and CObject use to refuse wrong input. ParseFile caps
 * the size and reads the bytes, then hands them to ParseText, whose parser callback
 * CDuplicateKeyCheck refuses repeated keys, and parse errors become CRequestError naming the
 * source. Reading then goes through CObject: Find and Require record each key asked for, and
 * Finish, called after the last of them, fails on any key left unasked. Reader-side failures go
 * through Fail, which throws with the reader's source and format help.
 */
#include "CJsonReader.h"
#include "QVWin32/PathText.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace qvpkg
{

namespace
{

// Input files are small; a larger one is refused before it is read.
constexpr std::uintmax_t kMaxFileSize = 16 * 1024 * 1024;

// Follows the parse to know the JSON path of each key, and refuses a key given twice in one object,
// which a plain parse would settle silently by keeping one of the two values.
class CDuplicateKeyCheck
{
public:
    CDuplicateKeyCheck(const std::string& source, const SFormatHelp& help) : source_(source), help_(help) {}

    // Keeps a stack of the open objects and arrays; returning true keeps every value, so the
    // callback only checks and never filters the document.
    bool operator()(int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed)
    {
        using Event = nlohmann::json::parse_event_t;
        switch (event)
        {
        case Event::object_start:
        case Event::array_start:
            // The new container is counted as an element of its enclosing array before its own
            // level is pushed, so paths inside it carry the right index.
            CountElement();
            levels_.push_back({event == Event::object_start, {}, {}, 0, false});
            break;
        case Event::object_end:
        case Event::array_end:
            levels_.pop_back();
            break;
        case Event::key:
        {
            SLevel& object = levels_.back();
            object.key = parsed.get<std::string>();
            // For {"a":1,"a":2} the second insert fails, and the error names "$.a" because the key
            // is already stored as the level's current key.
            if (!object.keys.insert(object.key).second)
            {
                throw CRequestError(source_, Path(), "the key is given twice in one object", help_);
            }
            break;
        }
        case Event::value:
            CountElement();
            break;
        }
        return true;
    }

private:
    // index means something only for arrays and only once started is set; key holds the latest key
    // of an object, the one the next value belongs to.
    struct SLevel
    {
        bool isObject;
        std::set<std::string> keys;
        std::string key;
        std::size_t index;
        bool started;
    };

    void CountElement()
    {
        if (!levels_.empty() && !levels_.back().isObject)
        {
            SLevel& array = levels_.back();
            // The first element gets 0 and each later one the previous index plus one, so three
            // values give 0, 1, 2.
            array.index = array.started ? array.index + 1 : 0;
            array.started = true;
        }
    }

    std::string Path() const
    {
        std::string path = "$";
        for (const SLevel& level : levels_)
        {
            // Inside {"patches":[{},{"region":…}]} at the key region the levels give "$" +
            // ".patches" + "[1]" + ".region".
            path += level.isObject ? "." + level.key : "[" + std::to_string(level.index) + "]";
        }
        return path;
    }

    const std::string& source_;
    const SFormatHelp& help_;
    std::vector<SLevel> levels_;
};

} // namespace

CJsonReader::json CJsonReader::ParseText(std::string_view text, const std::string& source,
                                         const SFormatHelp& help)
{
    try
    {
        return json::parse(text, CDuplicateKeyCheck(source, help));
    }
    catch (const json::parse_error& error)
    {
        // The parser's own message is kept; the empty path leaves the JSON path out of the text.
        throw CRequestError(source, "", std::string("not valid JSON: ") + error.what(), help);
    }
}

CJsonReader::json CJsonReader::ParseFile(const std::filesystem::path& file, const SFormatHelp& help)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A size that cannot be found is not an error here; the read below reports a missing or
    // unreadable file.
    if (!error && size > kMaxFileSize)
    {
        throw CRequestError(QVWin32::PathUtf8(file), "",
                            "is larger than 16 MiB, which no request or description needs", help);
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves the stream failed but not at its end, which is the
    // case caught here.
    if (!in.good() && !in.eof())
    {
        throw CRequestError(QVWin32::PathUtf8(file), "",
                            "cannot be read; check that the file exists and is readable", help);
    }
    return ParseText(text, QVWin32::PathUtf8(file), help);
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
    // Numbers were handled above; "array" and "object" take "an", the other type names take "a".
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
    // A key present with null counts as absent, yet it is still recorded as used, so Finish does
    // not call it unknown.
    return found == value_.end() || found->is_null() ? nullptr : &*found;
}

const CJsonReader::json& CJsonReader::CObject::Require(const std::string& key)
{
    const json* value = Find(key);
    if (value == nullptr)
    {
        // Fail never returns, so the dereference below is never reached with a null pointer.
        reader_.Fail(path_, "the required field \"" + key + "\" is missing");
    }
    return *value;
}

void CJsonReader::CObject::Finish() const
{
    // Must run after every Find or Require on this object; a key asked for only afterwards would
    // already have been reported as unknown.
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
    const std::string& text = value.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos)
    {
        // The records hold NUL-terminated text, which would silently end at it.
        Fail(path, "a NUL character inside the text is not allowed");
    }
    return text;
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
