/*
 * Maps a section name to one process-wide section object, loads it on first request and hands out
 * the same object afterwards. The first GetSection for a name goes through that type's slot, which
 * finds the configuration file, parses it, and has LoadSection locate the section's element and
 * call the section's Deserialize on it. LoadSection can first require a matching declaration under
 * "configSections", and it can follow a "configSource" attribute to a second file. Each section
 * type has its own lock, so loading one section does not wait on another.
 */
#include "QVCore/Configuration/CConfiguration.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/Configuration/CQVDiagnosticsSection.h"
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"
#include "QVCore/IO/CFile.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CComInitGuard.h"
#include "QVWin32/CPEModule.h"
#include "QVWin32/SystemInfo.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace QVCore::Configuration
{

namespace
{
// The part before the slash is a section group and the part after it the section, as LoadSection
// splits them.
constexpr const char16_t* kSystemDiagnostics = u"system.diagnostics";
constexpr const char16_t* kQVDiagnostics = u"qv/qv.diagnostics";

// One process-wide section: loaded once under its own lock, read without a lock afterwards.
template <class TSection>
class CSectionSlot
{
public:
    // A double-checked load. The acquire load lets later calls skip the mutex once a section is
    // published. If loading throws, nothing is stored, so the next call tries again.
    const TSection& Get(const char16_t* name, bool testDeclaration)
    {
        if (const TSection* loaded = loaded_.load(std::memory_order_acquire))
        {
            return *loaded;
        }
        std::lock_guard lock(lock_);
        // Relaxed is enough here because the store at the end happens under this same mutex.
        if (const TSection* loaded = loaded_.load(std::memory_order_relaxed))
        {
            return *loaded;
        }
        // The guard stays in scope for the whole load, so the document is parsed and read while it
        // is held.
        QVWin32::CComInitGuard com;
        const std::u16string path = CConfiguration::GetConfigurationFilePath();
        const QVXml::CXmlDocument document = CConfiguration::LoadDocument(path.c_str());
        // The section is fully read before it is published. If LoadSection throws, the unique_ptr
        // frees it and section_ stays as it was.
        auto section = std::make_unique<TSection>();
        CConfiguration::LoadSection(document, path, name, *section, testDeclaration);
        section_ = std::move(section);
        // The release store pairs with the acquire load above, so a thread that sees the pointer
        // also sees the deserialized contents.
        loaded_.store(section_.get(), std::memory_order_release);
        return *section_;
    }

private:
    std::mutex lock_;
    std::atomic<const TSection*> loaded_{nullptr};
    std::unique_ptr<TSection> section_;
};

// One function-local static per section type. Its initialization is thread-safe and it lives to
// process exit, so the references Get returns stay valid.
template <class TSection>
CSectionSlot<TSection>& Slot()
{
    static CSectionSlot<TSection> slot;
    return slot;
}

// Whether node holds anything besides its attributes: child elements or text other than blanks.
bool HasContent(const QVXml::CXmlNode& node)
{
    // Only space, tab, CR and LF count as blank; any child element counts as content.
    if (!node.GetChildElements().empty())
    {
        return true;
    }
    return node.GetText().find_first_not_of(u" \t\r\n") != std::u16string::npos;
}
} // namespace

const CConfigurationSection& CConfiguration::GetSection(const char16_t* name)
{
    // A null name becomes empty, matches neither known name and raises below.
    const std::u16string_view requested = name != nullptr ? name : u"";
    if (requested == kSystemDiagnostics)
    {
        return Slot<Diagnostics::Configuration::CSystemDiagnosticsSection>().Get(kSystemDiagnostics, false);
    }
    if (requested == kQVDiagnostics)
    {
        return Slot<Diagnostics::Configuration::CQVDiagnosticsSection>().Get(kQVDiagnostics, true);
    }
    throw CArgumentException(u"name", std::nullopt,
                             QV_SITE(u"QVCore::Configuration::CConfiguration::GetSection"));
}

std::u16string CConfiguration::GetConfigurationFilePath()
{
    // A host such as a scripting runtime cannot put a file beside its interpreter, so the setting
    // may name the file.
    const std::optional<std::string> setting = QVWin32::GetEnvironmentText("QV_CONFIG_FILE");
    // An empty setting is treated as unset.
    if (setting && !setting->empty())
    {
        return IO::CPath::GetFullPath(CString::FromUtf8Lenient(*setting).c_str());
    }
    // For example, "tool.exe" gives "tool.exe.config" in the same folder.
    return QVWin32::CPEModule().GetModuleFileNameW() + u".config";
}

QVXml::CXmlDocument CConfiguration::LoadDocument(const char16_t* path)
{
    const std::u16string fullPath = IO::CPath::GetFullPath(path);
    if (!IO::CFile::Exists(fullPath.c_str()))
    {
        // A missing file gives an empty document: every lookup then finds nothing, and sections
        // keep their defaults.
        return QVXml::CreateDom();
    }
    const std::vector<std::uint8_t> bytes = IO::CFile::ReadAllBytes(fullPath.c_str(), true);
    return QVXml::CreateDom(bytes);
}

void CConfiguration::LoadSection(const QVXml::CXmlDocument& document, const std::u16string& documentPath,
                                 const char16_t* name, CConfigurationSection& section, bool testDeclaration)
{
    constexpr const char16_t* kFunction = u"QVCore::Configuration::CConfiguration::LoadSection";
    // "qv/qv.diagnostics" splits into ["qv", "qv.diagnostics"]. The last part is the section name
    // and the rest stay as groups. A name with no slash leaves no groups.
    std::vector<std::u16string> parts = CString::Split(name, u"/");
    const std::u16string sectionName = parts.back();
    parts.pop_back();

    if (testDeclaration)
    {
        // For "qv/qv.diagnostics" this builds
        // /configuration/configSections/sectionGroup[@name='qv']/section[@name='qv.diagnostics'].
        std::u16string declaration = u"/configuration/configSections/";
        for (const std::u16string& group : parts)
        {
            declaration += u"sectionGroup[@name='" + group + u"']/";
        }
        declaration += u"section[@name='" + sectionName + u"']";
        const QVXml::CXmlNode declared = document.SelectSingleNode(declaration.c_str());
        // The type must match GetDeclaredType exactly. A missing attribute never matches. A
        // mismatch returns silently, so the section keeps its defaults.
        if (!declared || declared.GetAttribute(u"type") != std::u16string(section.GetDeclaredType()))
        {
            return;
        }
    }

    // For "qv/qv.diagnostics" the path becomes /configuration/qv/qv.diagnostics.
    std::u16string location = u"/configuration";
    for (const std::u16string& group : parts)
    {
        location += u"/" + group;
    }
    location += u"/" + sectionName;
    const QVXml::CXmlNode element = document.SelectSingleNode(location.c_str());
    if (!element)
    {
        return;
    }

    // An empty "configSource" is treated the same as an absent one.
    const std::u16string source = element.GetAttribute(u"configSource").value_or(u"");
    if (source.empty())
    {
        section.Deserialize(element);
        return;
    }
    // An element that has both a "configSource" and its own content is rejected rather than
    // merged.
    if (HasContent(element))
    {
        throw CConfigurationException(
            u"Configuration section has \"configSource\" attribute and is not empty", QV_SITE(kFunction));
    }
    // The source path is resolved against the folder of the main document, not the working
    // directory.
    const std::u16string sourcePath = IO::CPath::GetFullPath(
        IO::CPath::Combine(IO::CPath::GetDirectoryName(documentPath.c_str()).c_str(), source.c_str())
            .c_str());
    // The check is needed because LoadDocument would quietly return an empty document for a
    // missing file.
    if (!IO::CFile::Exists(sourcePath.c_str()))
    {
        throw CConfigurationException(
            CString::Format(u"Configuration file \"%s\" cannot be found", sourcePath), QV_SITE(kFunction));
    }
    const QVXml::CXmlDocument sourceDocument = LoadDocument(sourcePath.c_str());
    // The second file's root element is read as the section, whatever its name.
    section.Deserialize(sourceDocument.GetDocumentElement());
}

} // namespace QVCore::Configuration
