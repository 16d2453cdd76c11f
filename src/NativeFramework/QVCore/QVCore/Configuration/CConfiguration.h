#pragma once

#include "QVCore/Configuration/CConfigurationSection.h"
#include "QVXml/CXmlDocument.h"

#include <string>

namespace QVCore::Configuration
{

// The configuration document: by default the executable's path followed by ".config"; the setting
// QV_CONFIG_FILE, when set, names the file instead.
class CConfiguration
{
public:
    // The process-wide section of that name, loaded on first request: "system.diagnostics"
    // (declaration not tested) or "qv/qv.diagnostics" (declaration tested). Another name raises
    // CArgumentException ("name"). A failed load raises and leaves the section to be tried again.
    static const CConfigurationSection& GetSection(const char16_t* name);

    // The document's path, absolute.
    static std::u16string GetConfigurationFilePath();

    // The document at path (made absolute); an empty document when the file does not exist. An
    // existing empty file raises CArgumentNullException ("xml"); a malformed one CXmlException.
    static QVXml::CXmlDocument LoadDocument(const char16_t* path);

    // Reads the section "group/.../name" of a document loaded from documentPath into section.
    // With testDeclaration the section counts only when "configSections" declares it with the
    // section's type. An absent section keeps its defaults. A "configSource" attribute names a
    // file, relative to the document's folder, that holds the section instead.
    static void LoadSection(const QVXml::CXmlDocument& document, const std::u16string& documentPath,
                            const char16_t* name, CConfigurationSection& section, bool testDeclaration);
};

} // namespace QVCore::Configuration
