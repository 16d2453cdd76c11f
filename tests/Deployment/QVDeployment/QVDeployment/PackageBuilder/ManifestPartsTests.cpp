/*
 * Checks the XML written by the manifest part writers: external identifiers, the machine manifest
 * with its product instances and group patches, and patch specifiers whose optional attributes
 * depend on what is set. Patch() builds a PatchSpecifier from a GUID string and a region. Each
 * test compares the decoded bytes with the whole expected document, declaration included.
 */
#include "QVDeployment/PackageBuilder/ManifestParts.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace QVDeployment;

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

PatchSpecifier Patch(const char16_t* guid, std::uint16_t region)
{
    // The third field is left 0; only uid and regionId of a specifier appear in the machine
    // manifest.
    return PatchSpecifier{QVCore::CGuid::Parse(guid).Value(), region, 0};
}

constexpr const char16_t* kA = u"aaaaaaaa-0000-0000-0000-000000000001";
constexpr const char16_t* kB = u"bbbbbbbb-0000-0000-0000-000000000002";
constexpr const char16_t* kC = u"cccccccc-0000-0000-0000-000000000003";

TEST(ManifestPartsTests, ExternalIdentifiers)
{
    // 4294967295 is the largest 32-bit unsigned value and must be written as such. The version's
    // four parts are joined with dots.
    EXPECT_EQ(Text(WriteExternalIdentifiersPart(4294967295u, QVCore::CGuid::Parse(kA),
                                                QVCore::CVersion(9, 4, 12, 7))),
              std::string(kDeclaration) + R"(<externalIdentifiers><machine id="4294967295"/>)"
                                          R"(<deployment id="aaaaaaaa-0000-0000-0000-000000000001"/>)"
                                          R"(<deployerCore version="9.4.12.7"/></externalIdentifiers>)");
}

TEST(ManifestPartsTests, MachineManifestWithInstancesAndGroups)
{
    // The & in the machine name shows it is escaped as &amp; in the attribute. Each instance lists
    // its own patches. Group patch C at region 7 nests its prerequisites A and B, with B at 65535,
    // the top of the 16-bit region range.
    CMachineManifest manifest(u"HOST-1 & co", {Patch(kA, 0), Patch(kB, 1033)},
                              {CProductInstancePatches(u"SQL1", {Patch(kB, 1033)}),
                               CProductInstancePatches(u"SQL2", {Patch(kB, 1033), Patch(kC, 0)})},
                              {PatchGroup{Patch(kC, 7), {Patch(kA, 0), Patch(kB, 65535)}}});
    EXPECT_EQ(
        Text(WriteMachineManifestPart(manifest)),
        std::string(kDeclaration) +
            R"(<machineManifest machineName="HOST-1 &amp; co"><patchesToDeploy>)"
            R"(<patch uid="aaaaaaaa-0000-0000-0000-000000000001" regionId="0"/>)"
            R"(<patch uid="bbbbbbbb-0000-0000-0000-000000000002" regionId="1033"/></patchesToDeploy>)"
            R"(<productInstances><instance name="SQL1">)"
            R"(<patch uid="bbbbbbbb-0000-0000-0000-000000000002" regionId="1033"/></instance>)"
            R"(<instance name="SQL2"><patch uid="bbbbbbbb-0000-0000-0000-000000000002" regionId="1033"/>)"
            R"(<patch uid="cccccccc-0000-0000-0000-000000000003" regionId="0"/></instance></productInstances>)"
            R"(<groupPatches><groupPatch uid="cccccccc-0000-0000-0000-000000000003" regionId="7">)"
            R"(<patch uid="aaaaaaaa-0000-0000-0000-000000000001" regionId="0"/>)"
            R"(<patch uid="bbbbbbbb-0000-0000-0000-000000000002" regionId="65535"/></groupPatch>)"
            R"(</groupPatches></machineManifest>)");

    // An empty manifest still writes all three lists, each self-closing.
    EXPECT_EQ(Text(WriteMachineManifestPart(CMachineManifest(u"m", {}, {}, {}))),
              std::string(kDeclaration) + R"(<machineManifest machineName="m"><patchesToDeploy/>)"
                                          R"(<productInstances/><groupPatches/></machineManifest>)");
}

TEST(ManifestPartsTests, PatchSpecifiersWriteOptionalAttributesOnlyWhenSet)
{
    // Each entry is {specifier, instance name, file name override, status id}. A nullopt leaves
    // its attribute out, while statusId is always written, -1 included.
    std::vector<PatchSpecifierInfo> specifiers = {
        {Patch(kA, 0), std::nullopt, std::nullopt, 3},
        {Patch(kB, 1033), u"SQL1", u"override.exe", -1},
        // An empty override is the same as none; an empty instance name is still an instance.
        {Patch(kC, 9), u"", u"", 0},
    };
    // Attributes keep the order patchId, regionId, instanceName, fileNameOverride, statusId,
    // whichever of them are present.
    EXPECT_EQ(
        Text(WritePatchSpecifiersPart(specifiers)),
        std::string(kDeclaration) +
            R"(<patchSpecifiers><patch patchId="aaaaaaaa-0000-0000-0000-000000000001" regionId="0" statusId="3"/>)"
            R"(<patch patchId="bbbbbbbb-0000-0000-0000-000000000002" regionId="1033" instanceName="SQL1" )"
            R"(fileNameOverride="override.exe" statusId="-1"/>)"
            R"(<patch patchId="cccccccc-0000-0000-0000-000000000003" regionId="9" instanceName="" statusId="0"/>)"
            R"(</patchSpecifiers>)");
}

} // namespace
