#include "QVCore/Security/Cryptography/CX509Store.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/IO/FileIdentity.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/PathText.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/SystemInfo.h"
#include "QVWin32/SystemRoots.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace QVCore::Security::Cryptography
{

using namespace Internal;

namespace
{
constexpr const char16_t* kOpenSite = u"QVCore::Security::Cryptography::CX509StoreImpl::CX509StoreImpl";
using QVWin32::kErrorFileNotFound;

bool IsRootStoreName(std::u16string_view name)
{
    return std::equal(name.begin(), name.end(), RootStoreName.begin(), RootStoreName.end(),
                      [](char16_t a, char16_t b)
                      {
                          auto fold = [](char16_t c)
                          {
                              return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
                          };
                          return fold(a) == fold(b);
                      });
}

// Collects certificates without repeats: the default folder holds every root twice (the file
// and its hash link) and the default bundle once more. Repeats are recognised from their bytes
// before they are decoded, which is the slow part of reading a store.
class CCertificateList
{
public:
    bool Holds(std::span<const std::uint8_t> der) const
    {
        return seen_.count(std::string(der.begin(), der.end())) != 0;
    }
    void Add(CX509Certificate certificate)
    {
        const auto& der = certificate.GetRawData();
        if (seen_.emplace(der.begin(), der.end()).second)
        {
            list_.push_back(std::move(certificate));
        }
    }
    std::vector<CX509Certificate> Take() { return std::move(list_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<CX509Certificate> list_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        QVWin32::CWin32Exception::ThrowLastError(CString::FromUtf8Lenient(QVWin32::PathUtf8(path)),
                                                 QV_SITE(kOpenSite));
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One PEM block as OpenSSL hands it out.
struct CPemBlock
{
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    CPemBlock() = default;
    CPemBlock(const CPemBlock&) = delete;
    CPemBlock& operator=(const CPemBlock&) = delete;
    ~CPemBlock()
    {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
};

// Adds the certificates of the PEM text in order, up to the first one that does not decode, as
// OpenSSL's certificate reader does; blocks of other kinds are passed over. Returns whether the
// text held any certificate.
bool AddPemCertificates(BIO* bio, CCertificateList& list)
{
    bool any = false;
    for (;;)
    {
        CPemBlock block;
        if (PEM_read_bio(bio, &block.name, &block.header, &block.data, &block.length) == 0)
        {
            return any;
        }
        if (std::strcmp(block.name, PEM_STRING_X509) != 0 &&
            std::strcmp(block.name, PEM_STRING_X509_OLD) != 0)
        {
            continue;
        }
        EVP_CIPHER_INFO cipher;
        if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) == 0 ||
            PEM_do_header(&cipher, block.data, &block.length, nullptr, nullptr) == 0 || block.length <= 0)
        {
            return any;
        }
        const std::span<const std::uint8_t> der(block.data, static_cast<std::size_t>(block.length));
        if (!list.Holds(der))
        {
            try
            {
                list.Add(CX509Certificate(der.data(), der.size()));
            }
            catch (const QVWin32::CWin32Exception&)
            {
                return any;
            }
        }
        any = true;
    }
}

// Every PEM certificate in the file, or the file as one DER certificate. Returns whether the
// file held any certificate.
bool AddFile(const std::filesystem::path& path, CCertificateList& list)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    if (bytes.empty())
    {
        return false;
    }
    CBioPtr bio(
        BIO_new_mem_buf(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX))));
    if (!bio)
    {
        ThrowCryptoError(StatusNoMemory, QV_SITE(kOpenSite));
    }
    bool any = AddPemCertificates(bio.get(), list);
    // The PEM reader ends on an error at the end of the text.
    ClearCryptoErrors();
    if (!any)
    {
        try
        {
            list.Add(CX509Certificate(bytes));
            any = true;
        }
        catch (const QVWin32::CWin32Exception&)
        {
            // Neither PEM nor DER.
        }
    }
    return any;
}

// A file the roots are read from. A file given by itself must hold a certificate when it is
// required; a folder's files may hold anything.
struct SRootFile
{
    std::filesystem::path path;
    bool inFolder = false;
    bool required = false;
};

// A folder contributes every regular file, in name order; a missing location is an error only
// when it is required.
void ListLocation(const std::filesystem::path& path, bool required, std::vector<SRootFile>& files)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
        {
            if (entry.is_regular_file(error))
            {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        for (auto& file : found)
        {
            files.push_back({std::move(file), true, false});
        }
        return;
    }
    if (!std::filesystem::exists(path, error))
    {
        if (required)
        {
            throw QVWin32::CWin32Exception(
                kErrorFileNotFound, CString::FromUtf8Lenient(QVWin32::PathUtf8(path)), QV_SITE(kOpenSite));
        }
        return;
    }
    files.push_back({path, false, required});
}

std::string DefaultLocation(const char* environmentName, const char* fallback)
{
    const std::optional<std::string> configured = QVWin32::GetEnvironmentText(environmentName);
    return configured && !configured->empty() ? *configured : fallback;
}

// QV_TRUSTED_ROOTS adds to the system's own store where there is one (Windows) and stands for
// OpenSSL's locations elsewhere.
std::vector<SRootFile> ListRootFiles(bool systemStore)
{
    std::vector<SRootFile> files;
    if (const std::optional<std::string> configured = QVWin32::GetEnvironmentText("QV_TRUSTED_ROOTS");
        configured && !configured->empty())
    {
        ListLocation(QVWin32::PathFromUtf8(*configured), true, files);
        return files;
    }
    if (systemStore)
    {
        return files;
    }
    ListLocation(QVWin32::PathFromUtf8(
                     DefaultLocation(X509_get_default_cert_file_env(), X509_get_default_cert_file())),
                 false, files);
    // The folder setting may list several folders, as OpenSSL reads it.
    const std::string folders = DefaultLocation(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    for (std::size_t start = 0; start <= folders.size();)
    {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (end > start)
        {
            ListLocation(QVWin32::PathFromUtf8(folders.substr(start, end - start)), false, files);
        }
        start = end + 1;
    }
    return files;
}

// The system store's certificates first, then the files'.
std::vector<CX509Certificate> ReadRoots(const std::vector<std::vector<std::uint8_t>>& system,
                                        const std::vector<SRootFile>& files)
{
    CCertificateList list;
    for (const std::vector<std::uint8_t>& der : system)
    {
        if (list.Holds(der))
        {
            continue;
        }
        try
        {
            list.Add(CX509Certificate(der));
        }
        catch (const QVWin32::CWin32Exception&)
        {
            // A certificate OpenSSL cannot read anchors nothing here.
        }
    }
    for (const SRootFile& file : files)
    {
        if (!file.inFolder)
        {
            if (!AddFile(file.path, list) && file.required)
            {
                ThrowCryptoError(CryptAsn1BadTag, QV_SITE(kOpenSite));
            }
            continue;
        }
        try
        {
            AddFile(file.path, list);
        }
        catch (const QVWin32::CWin32Exception&)
        {
            // An unreadable file in a folder of roots takes nothing away from the others.
        }
    }
    return list.Take();
}

// The files' names and identities; empty when one of them cannot be looked at, which keeps such
// a store from being taken for an unchanged one.
std::vector<std::pair<std::string, IO::FileIdentity>> StampOf(const std::vector<SRootFile>& files)
{
    std::vector<std::pair<std::string, IO::FileIdentity>> stamp;
    try
    {
        for (const SRootFile& file : files)
        {
            const std::string name = QVWin32::PathUtf8(file.path);
            stamp.emplace_back(name, IO::GetFileIdentity(CString::FromUtf8Lenient(name).c_str()));
        }
    }
    catch (const QVWin32::CWin32Exception&)
    {
        return {};
    }
    return stamp;
}

// The roots are read once per process and again only when their files change: the system's
// store holds a few hundred certificates, and decoding them costs far more than looking at the
// files' identities, which shows a root added or removed at the next opening of the store.
std::vector<CX509Certificate> LoadTrustedRoots()
{
    struct SCache
    {
        std::mutex lock;
        std::vector<std::pair<std::string, IO::FileIdentity>> stamp;
        std::vector<CX509Certificate> roots;
    };
    static SCache cache;

    const auto system = QVWin32::GetSystemRootCertificates();
    const std::vector<SRootFile> files = ListRootFiles(system.has_value());
    if (system)
    {
        // The system keeps that store and its changes; only files are remembered below.
        return ReadRoots(*system, files);
    }
    const auto stamp = StampOf(files);
    {
        std::lock_guard guard(cache.lock);
        if (!stamp.empty() && stamp == cache.stamp)
        {
            return cache.roots;
        }
    }
    std::vector<CX509Certificate> roots = ReadRoots({}, files);
    if (!stamp.empty())
    {
        std::lock_guard guard(cache.lock);
        cache.stamp = stamp;
        cache.roots = roots;
    }
    return roots;
}
} // namespace

CX509Store::~CX509Store() = default;

class CX509StoreImpl::impl
{
public:
    std::vector<CX509Certificate> certificates;
};

CX509StoreImpl::CX509StoreImpl(std::u16string_view storeName, std::uint32_t location, std::uint32_t openMode)
    : impl_(std::make_unique<impl>())
{
    if (storeName.empty())
    {
        throw CArgumentException(u"storeName", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(kOpenSite));
    }
    if (location > StoreLocationCurrentService)
    {
        throw CArgumentOutOfRangeException(u"location", CString::Format(u"%lu", location), std::nullopt,
                                           QV_SITE(kOpenSite));
    }
    if (openMode > StoreOpenReadOnly)
    {
        throw CArgumentOutOfRangeException(u"openMode", CString::Format(u"%lu", openMode), std::nullopt,
                                           QV_SITE(kOpenSite));
    }
    // The location does not matter here: one set of trusted roots serves the whole machine.
    if (IsRootStoreName(storeName))
    {
        impl_->certificates = LoadTrustedRoots();
    }
    else if (openMode != StoreOpenReadWrite)
    {
        throw QVWin32::CWin32Exception(kErrorFileNotFound, std::u16string(storeName), QV_SITE(kOpenSite));
    }
}

CX509StoreImpl::CX509StoreImpl(std::vector<CX509Certificate> certificates) : impl_(std::make_unique<impl>())
{
    impl_->certificates = std::move(certificates);
}

CX509StoreImpl::~CX509StoreImpl() = default;

std::vector<CX509Certificate> CX509StoreImpl::FindByThumbprint(const std::vector<std::uint8_t>& hash) const
{
    std::vector<CX509Certificate> found;
    for (const auto& certificate : impl_->certificates)
    {
        if (certificate.GetThumbprint() == hash)
        {
            found.push_back(certificate);
        }
    }
    return found;
}

std::vector<CX509Certificate>
CX509StoreImpl::FindByIssuerAndSerialNumber(const std::vector<std::uint8_t>& issuer,
                                            const std::vector<std::uint8_t>& serial) const
{
    std::vector<CX509Certificate> found;
    for (const auto& certificate : impl_->certificates)
    {
        if (certificate.GetSerialNumber() == serial && certificate.GetIssuerNameBytes() == issuer)
        {
            found.push_back(certificate);
        }
    }
    return found;
}

const std::vector<CX509Certificate>& CX509StoreImpl::GetCertificates() const
{
    return impl_->certificates;
}

} // namespace QVCore::Security::Cryptography
