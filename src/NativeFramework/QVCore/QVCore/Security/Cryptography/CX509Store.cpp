#include "QVCore/Security/Cryptography/CX509Store.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CryptoLibrary.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVCore/Security/Cryptography/OpenSslHandles.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/SystemRoots.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_set>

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
// and its hash link) and the default bundle once more.
class CCertificateList
{
public:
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
        QVWin32::CWin32Exception::ThrowLastError(CString::FromUtf8Lenient(path.string()), QV_SITE(kOpenSite));
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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
    bool any = false;
    for (;;)
    {
        CX509Ptr certificate(X509_new_ex(LibraryContext(), nullptr));
        if (!certificate)
        {
            ThrowCryptoError(StatusNoMemory, QV_SITE(kOpenSite));
        }
        X509* target = certificate.get();
        if (PEM_read_bio_X509(bio.get(), &target, nullptr, nullptr) == nullptr)
        {
            if (target == nullptr)
            {
                certificate.release();
            }
            break;
        }
        list.Add(CX509Certificate(certificate.get()));
        any = true;
    }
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

// A folder contributes every file that holds certificates; other files are passed over.
void AddLocation(const std::filesystem::path& path, CCertificateList& list, bool required)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
        {
            if (entry.is_regular_file(error))
            {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
        {
            try
            {
                AddFile(file, list);
            }
            catch (const QVWin32::CWin32Exception&)
            {
                // An unreadable file in a folder of roots takes nothing away from the others.
            }
        }
        return;
    }
    if (!std::filesystem::exists(path, error))
    {
        if (required)
        {
            throw QVWin32::CWin32Exception(kErrorFileNotFound, CString::FromUtf8Lenient(path.string()),
                                           QV_SITE(kOpenSite));
        }
        return;
    }
    if (!AddFile(path, list) && required)
    {
        ThrowCryptoError(CryptAsn1BadTag, QV_SITE(kOpenSite));
    }
}

std::string DefaultLocation(const char* environmentName, const char* fallback)
{
    const char* configured = std::getenv(environmentName);
    return configured != nullptr && *configured != '\0' ? configured : fallback;
}

std::vector<CX509Certificate> LoadTrustedRoots()
{
    CCertificateList list;
    // The system's own store (Windows) comes first; QV_TRUSTED_ROOTS adds to it there and stands
    // for OpenSSL's locations elsewhere.
    const auto system = QVWin32::GetSystemRootCertificates();
    for (const std::vector<std::uint8_t>& der : system.value_or(std::vector<std::vector<std::uint8_t>>{}))
    {
        try
        {
            list.Add(CX509Certificate(der));
        }
        catch (const QVWin32::CWin32Exception&)
        {
            // A certificate OpenSSL cannot read anchors nothing here.
        }
    }
    if (const char* configured = std::getenv("QV_TRUSTED_ROOTS");
        configured != nullptr && *configured != '\0')
    {
        AddLocation(configured, list, true);
        return list.Take();
    }
    if (system)
    {
        return list.Take();
    }
    AddLocation(DefaultLocation(X509_get_default_cert_file_env(), X509_get_default_cert_file()), list, false);
    // The folder setting may list several folders, as OpenSSL reads it.
    const std::string folders = DefaultLocation(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    for (std::size_t start = 0; start <= folders.size();)
    {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (end > start)
        {
            AddLocation(folders.substr(start, end - start), list, false);
        }
        start = end + 1;
    }
    return list.Take();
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
