/*
 * Writes the three per-machine parts of a deployment package as XML bytes through
 * Opc::Xml::WriteDocument. The first records which machine, deployment and deployer core the
 * package is for, the second which patches the machine gets, and the third per-patch details.
 * Throughout, a patch is named by its key as a GUID plus a region number, and the manifest's patch
 * lists share one element writer.
 */
#include "QVDeployment/PackageBuilder/ManifestParts.h"

#include "Opc/OpcXml.h"
#include "QVDeployment/PackageBuilder/PartValues.h"

namespace QVDeployment
{

using namespace PartValues;
using QVXml::CXmlWriter;

namespace
{

// Key and region go on the element as attributes; the key is converted to QVCore::CGuid so it
// prints in the hyphenated form.
void WritePatch(CXmlWriter& writer, const PatchSpecifier& patch)
{
    writer.WriteStartElement(u"patch");
    WriteGuid(writer, u"uid", QVCore::CGuid(patch.Key));
    WriteNumber(writer, u"regionId", patch.Region);
    writer.WriteEndElement();
}

// Adds no wrapper of its own; the caller opens the enclosing element, and an empty vector leaves
// it empty.
void WritePatches(CXmlWriter& writer, const std::vector<PatchSpecifier>& patches)
{
    for (const auto& patch : patches)
    {
        WritePatch(writer, patch);
    }
}

} // namespace

std::vector<std::uint8_t> WriteExternalIdentifiersPart(std::uint32_t machineId,
                                                       const QVCore::CGuid& deploymentId,
                                                       const QVCore::CVersion& deployerCoreVersion)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"externalIdentifiers");
            writer.WriteStartElement(u"machine");
            WriteNumber(writer, u"id", machineId);
            writer.WriteEndElement();
            writer.WriteStartElement(u"deployment");
            WriteGuid(writer, u"id", deploymentId);
            writer.WriteEndElement();
            writer.WriteStartElement(u"deployerCore");
            // The version goes in as the text of CVersion::ToString.
            WriteText(writer, u"version", deployerCoreVersion.ToString());
            writer.WriteEndElement();
        });
}

std::vector<std::uint8_t> WriteMachineManifestPart(const CMachineManifest& manifest)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"machineManifest");
            WriteText(writer, u"machineName", manifest.GetMachineName());
            writer.WriteStartElement(u"patchesToDeploy");
            WritePatches(writer, manifest.GetPatches());
            writer.WriteEndElement();
            writer.WriteStartElement(u"productInstances");
            // One "instance" element per product instance, holding its name and that instance's
            // patches.
            for (const auto& instance : manifest.GetProductInstancePatches())
            {
                writer.WriteStartElement(u"instance");
                WriteText(writer, u"name", instance.GetInstanceName());
                WritePatches(writer, instance.GetPatches());
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
            writer.WriteStartElement(u"groupPatches");
            // The target patch is written as attributes of "groupPatch" itself, and its
            // prerequisites as child "patch" elements beneath it.
            for (const auto& group : manifest.GetPatchGroups())
            {
                writer.WriteStartElement(u"groupPatch");
                WriteGuid(writer, u"uid", QVCore::CGuid(group.target.Key));
                WriteNumber(writer, u"regionId", group.target.Region);
                WritePatches(writer, group.prerequisites);
                writer.WriteEndElement();
            }
        });
}

std::vector<std::uint8_t> WritePatchSpecifiersPart(const std::vector<PatchSpecifierInfo>& specifiers)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"patchSpecifiers");
            for (const auto& info : specifiers)
            {
                writer.WriteStartElement(u"patch");
                WriteGuid(writer, u"patchId", QVCore::CGuid(info.specifier.Key));
                WriteNumber(writer, u"regionId", info.specifier.Region);
                // An instance name is written whenever present, even empty, while an empty file
                // name override is dropped like a missing one.
                if (info.instanceName.has_value())
                {
                    WriteText(writer, u"instanceName", *info.instanceName);
                }
                if (info.fileNameOverride.has_value() && !info.fileNameOverride->empty())
                {
                    WriteText(writer, u"fileNameOverride", *info.fileNameOverride);
                }
                // Written for each specifier, unlike the two optional attributes before it.
                WriteNumber(writer, u"statusId", info.statusId);
                writer.WriteEndElement();
            }
        });
}

} // namespace QVDeployment
