/*
 * Writes and reads the XML signature part, and reads the signature manifest. WriteXmlSignature
 * emits a Signature skeleton holding the digest method, the signing certificate and one Reference
 * per part with its escaped URI and digest. ReadManifestReferences turns those References back
 * into part names and digests. ReadSignatureHeader takes the first DigestMethod and the
 * certificate text, and ReadSignatureManifest maps each manifest entry to its digest. UnescapeUrl
 * reverses the percent-escaping of part names by way of UTF-8 bytes.
 */
#include "Opc/SignatureXml.h"

#include "Opc/CContainerException.h"
#include "Opc/COpc.h"
#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "Opc/OpcXml.h"
#include "Opc/PartNames.h"

#include "QVCore/CConvert.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/CUri.h"
#include "QVCore/HexDigits.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"

namespace Opc
{

namespace
{

// The text content of the element the reader stands on; empty when it has none.
std::u16string ReadElementText(QVXml::CXmlReader& reader)
{
    // Read moves to the next node; when that is not text, e.g. for an empty element, the reader
    // has still advanced past the start element.
    if (reader.Read() == QVXml::XmlNodeType_Text)
    {
        return reader.GetValue();
    }
    return {};
}

std::vector<std::uint8_t> ParseDigestValue(const std::u16string& text, const std::u16string& uri)
{
    // An empty DigestValue and a missing one raise the same error, naming the reference URI.
    if (text.empty())
    {
        throw CContainerException(0, QVCore::CString::Format(u"missing digestValue for URI = '%s'", uri),
                                  QV_SITE(u"Opc::ParseDigestValue"));
    }
    return QVCore::CConvert::FromBase64String(text.c_str());
}

} // namespace

std::optional<std::u16string> UnescapeUrl(std::u16string_view escaped)
{
    std::string utf8;
    // The UTF-8 bytes are collected first because one character can span several escapes, e.g.
    // "%C3%A9" is two bytes that decode together as one character.
    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        char16_t c = escaped[i];
        if (c != u'%')
        {
            if (c > 0x7F)
            {
                // Non-ASCII text passes through as its UTF-8 form.
                std::u16string_view rest = escaped.substr(i, 1);
                // A high surrogate is converted together with the unit after it so the pair forms
                // one character; if the conversion fails, nullopt is returned.
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < escaped.size())
                {
                    rest = escaped.substr(i++, 2);
                }
                try
                {
                    utf8 += QVCore::CString::ToMultiByte(rest);
                }
                catch (const QVCore::CException&)
                {
                    return std::nullopt;
                }
                continue;
            }
            // ASCII characters are already one UTF-8 byte each.
            utf8 += static_cast<char>(c);
            continue;
        }
        // As the system unescape does, a "%" without two hexadecimal digits after it is text.
        if (i + 2 >= escaped.size() || QVCore::HexDigitValue(escaped[i + 1]) < 0 ||
            QVCore::HexDigitValue(escaped[i + 2]) < 0)
        {
            // For example, a trailing "%4" or "%zz" keeps the "%", and the characters after it are
            // handled on the following iterations.
            utf8 += '%';
            continue;
        }
        // Two hex digits become one byte, e.g. "%2F" gives 0x2F, and i then skips past both
        // digits.
        utf8 += static_cast<char>(QVCore::HexDigitValue(escaped[i + 1]) * 16 +
                                  QVCore::HexDigitValue(escaped[i + 2]));
        i += 2;
    }
    try
    {
        // If the collected bytes do not convert, nullopt is returned instead of an exception.
        return QVCore::CString::ToWideChar(utf8);
    }
    catch (const QVCore::CException&)
    {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> WriteXmlSignature(const CSigningInfo* signingInfo,
                                            const std::vector<CManifestReference>& references)
{
    return Xml::WriteDocument(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"Signature", nullptr, nullptr);
            writer.WriteStartElement(u"SignedInfo", nullptr, nullptr);
            // With no signing info, or one not present, DigestMethod and X509Data are omitted, but
            // SignedInfo and KeyInfo are still written empty.
            if (signingInfo != nullptr && signingInfo->present)
            {
                writer.WriteStartElement(u"DigestMethod", nullptr, nullptr);
                writer.WriteAttribute(u"Algorithm", DigestAlgorithmId(signingInfo->digestAlgorithm), nullptr,
                                      nullptr);
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
            writer.WriteStartElement(u"SignatureValue", nullptr, nullptr);
            writer.WriteEndElement();
            writer.WriteStartElement(u"KeyInfo", nullptr, nullptr);
            if (signingInfo != nullptr && signingInfo->present)
            {
                // The certificate is written as Base64 of its raw bytes, the text
                // ReadSignatureHeader returns and GetPackageSigningInfo passes to
                // CX509Certificate::Create.
                const auto& raw = signingInfo->certificate->GetRawData();
                writer.WriteStartElement(u"X509Data", nullptr, nullptr);
                writer.WriteElement(u"X509Certificate",
                                    QVCore::CConvert::ToBase64String(raw.data(), raw.size()).c_str());
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
            writer.WriteStartElement(u"Object", nullptr, nullptr);
            writer.WriteAttribute(u"Id", u"idPackageObject", nullptr, nullptr);
            writer.WriteStartElement(u"Manifest", nullptr, nullptr);
            for (const auto& reference : references)
            {
                // Escape leaves "/" alone, so escaping the whole name escapes it segment by segment.
                std::u16string uri = QVCore::CString::Format(u"/%s?ContentType=%s",
                                                             QVCore::CUri::Escape(reference.partName.c_str()),
                                                             reference.contentType);
                // The leading "/" and the "?ContentType=" query are added here, with the content
                // type inserted unescaped; ReadManifestReferences cuts the query off again.
                writer.WriteStartElement(u"Reference", nullptr, nullptr);
                writer.WriteAttribute(u"URI", uri.c_str(), nullptr, nullptr);
                writer.WriteStartElement(u"DigestMethod", nullptr, nullptr);
                // Each reference carries its own algorithm identifier, independent of the
                // DigestMethod in SignedInfo.
                writer.WriteAttribute(u"Algorithm", reference.algorithmId.c_str(), nullptr, nullptr);
                writer.WriteEndElement();
                writer.WriteElement(u"DigestValue", QVCore::CConvert::ToBase64String(reference.digest.data(),
                                                                                     reference.digest.size())
                                                        .c_str());
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
            writer.WriteStartElement(u"SignatureProperties", nullptr, nullptr);
            writer.WriteEndElement();
            writer.WriteEndElement();
            writer.WriteEndElement();
        });
}

std::vector<CManifestReference> ReadManifestReferences(const std::vector<std::uint8_t>& document)
{
    Xml::CPartReader part(document, u"Signature", u"Could not find root element in dsig xml part",
                          u"Unexpected root element '%s' in dsig xml part",
                          u"Opc::COpc::impl::ReadPartDigests");
    QVXml::CXmlReader& reader = part.Reader();
    std::vector<CManifestReference> references;
    // Reference elements outside a Manifest are ignored, and DigestMethod and DigestValue apply
    // only once a Reference has been started.
    bool inManifest = false;
    CManifestReference* current = nullptr;
    std::u16string currentUri;
    bool currentHasValue = false;
    auto finish = [&]
    {
        // This closes the current Reference. One that never had a DigestValue reaches
        // ParseDigestValue with empty text, which always throws the missing-digest error.
        if (current != nullptr && !currentHasValue)
        {
            ParseDigestValue({}, currentUri);
        }
        current = nullptr;
    };
    while (reader.Read() != 0)
    {
        std::uint32_t type = reader.GetNodeType();
        if (type == QVXml::XmlNodeType_EndElement &&
            std::u16string_view(reader.GetLocalName()) == u"Manifest")
        {
            // Leaving the Manifest closes its last Reference, so later DigestMethod or DigestValue
            // elements cannot attach to it.
            finish();
            inManifest = false;
            continue;
        }
        if (type != QVXml::XmlNodeType_Element)
        {
            continue;
        }
        std::u16string_view name = reader.GetLocalName();
        if (name == u"Manifest")
        {
            inManifest = true;
        }
        else if (inManifest && name == u"Reference")
        {
            finish();
            currentUri = reader.GetAttributeAs<std::u16string>(u"URI");
            std::u16string_view path = StripLeadingSlash(currentUri);
            // The query is cut off, e.g. "/a%20b/c.xml?ContentType=text/xml" leaves "a%20b/c.xml"
            // to unescape into "a b/c.xml".
            path = path.substr(0, path.find(u'?'));
            auto partName = UnescapeUrl(path);
            if (!partName)
            {
                throw CContainerException(0,
                                          QVCore::CString::Format(u"Unable to unescape URI '%s'", currentUri),
                                          QV_SITE(u"Opc::UnescapeUrl"));
            }
            // current points into references. It is set after push_back and cleared by finish
            // before the next push_back, so it is not used across a reallocation.
            references.push_back({std::move(*partName), {}, {}, {}});
            current = &references.back();
            currentHasValue = false;
        }
        else if (current != nullptr && name == u"DigestMethod")
        {
            // Within one Reference each DigestMethod overwrites the identifier, so the last one
            // before the next Reference wins.
            current->algorithmId = reader.GetAttributeAs<std::u16string>(u"Algorithm");
        }
        else if (current != nullptr && name == u"DigestValue")
        {
            // ReadElementText advances the reader past the start element; empty text throws here.
            current->digest = ParseDigestValue(ReadElementText(reader), currentUri);
            currentHasValue = true;
        }
    }
    finish();
    return references;
}

CSignatureHeader ReadSignatureHeader(const std::vector<std::uint8_t>& document)
{
    Xml::CPartReader part(document, u"Signature", u"Could not find root element in dsig xml part",
                          u"Unexpected root element '%s' in dsig xml part",
                          u"Opc::COpc::impl::GetPackageSigningInfo");
    QVXml::CXmlReader& reader = part.Reader();
    CSignatureHeader header;
    bool haveAlgorithm = false;
    while (reader.Read() != 0)
    {
        // Only the first DigestMethod in document order is taken; when WriteXmlSignature had no
        // signing info, that is the first Reference's one.
        if (!haveAlgorithm && Xml::IsElement(reader, u"DigestMethod"))
        {
            header.algorithmId = reader.GetAttributeAs<std::u16string>(u"Algorithm");
            haveAlgorithm = true;
        }
        else if (Xml::IsElement(reader, u"X509Certificate"))
        {
            // Reading stops at the first certificate; an X509Certificate element without text
            // yields an empty string, not an absent value.
            header.certificateBase64 = ReadElementText(reader);
            break;
        }
    }
    return header;
}

CSpecialPartsDigestMap ReadSignatureManifest(const std::vector<std::uint8_t>& document)
{
    Xml::CPartReader part(document, u"signatureManifest",
                          u"Could not find root element in signature manifest part",
                          u"Unexpected root element '%s' in signature manifest part",
                          u"Opc::COpc::impl::BuildSpecialPartsHashMapFromManifest");
    QVXml::CXmlReader& reader = part.Reader();
    CSpecialPartsDigestMap map;
    Xml::ForEachElementAttributes(
        reader, u"reference", {u"uri", u"digest", u"digestAlgorithm"},
        u"At least one required attributes 'uri', 'digest', or 'digestAlgorithm' was not found.",
        u"Opc::COpc::impl::BuildSpecialPartsHashMapFromManifest",
        [&](std::vector<std::u16string>& values)
        {
            // Values come in the order of the names list: uri, digest, digestAlgorithm. Keys drop
            // a leading slash, a repeated uri replaces the earlier entry, and the digest text is
            // decoded as Base64.
            map.insert_or_assign(std::u16string(StripLeadingSlash(values[0])),
                                 CSpecialPartDigest{QVCore::CConvert::FromBase64String(values[1].c_str()),
                                                    std::move(values[2])});
        });
    return map;
}

} // namespace Opc
