/*
 * Turns the oldest queued OpenSSL error into a std::runtime_error that also names the context and
 * the failed step.
 */
#include "QVCatalogAuthoring/OpenSslCheck.h"

#include <openssl/err.h>

#include <stdexcept>
#include <string>

namespace QVCatalogAuthoring
{

void FailOpenSsl(const char* context, const char* what)
{
    char detail[256] = {};
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    throw std::runtime_error(std::string(context) + ": " + what + ": " + detail);
}

} // namespace QVCatalogAuthoring
