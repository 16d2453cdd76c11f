/* What the C callers' tests know of the small test catalog that MakeAbiCatalog writes, and the text
 * helpers they use on its answers. */
#ifndef QV_ABI_CATALOG_H
#define QV_ABI_CATALOG_H

#include "QVPackager.h"

#include <string.h>

/* Patch 1 by GUID (English and German files), patch 2 in id form (one file for all languages, id
 * 4242), and a patch the catalog does not hold. */
static const GUID kPatch1 = {0x0E5A1D01u, 0x2B3C, 0x4D5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
static const GUID kPatch2 = {4242u, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
static const GUID kNotInCatalog = {0xF0000001u, 0x0001, 0x1111, {0x81, 0, 0, 0, 0, 0, 0, 1}};

/* The folder names are ASCII, so widening each byte gives the UTF-16 text; name, when given, is
 * joined with a slash. */
static inline void Widen(const char* text, const char* name, char16_t* out, size_t size)
{
    size_t length = 0;
    while (*text != '\0' && length + 1 < size)
    {
        out[length++] = (char16_t)(unsigned char)*text++;
    }
    if (name != NULL)
    {
        out[length++] = u'/';
        while (*name != '\0' && length + 1 < size)
        {
            out[length++] = (char16_t)(unsigned char)*name++;
        }
    }
    out[length] = 0;
}

static inline int SameText(const char16_t* left, const char16_t* right)
{
    if (left == NULL || right == NULL)
    {
        return 0;
    }
    while (*left != 0 && *left == *right)
    {
        ++left;
        ++right;
    }
    return *left == *right;
}

static inline int SamePatch(const PatchSpecifier* left, const GUID* key, uint16_t region)
{
    return memcmp(&left->Key, key, sizeof *key) == 0 && left->Region == region;
}

/* What both C jobs ask Initialize for: patch 1 in English, a patch the catalog lacks, patch 2 in
 * German, from the catalog at catalogPath. The parameters point into the record. */
typedef struct AbiRequest
{
    PatchSpecifier patches[3];
    InitializeParameters parameters;
} AbiRequest;

static inline void MakeRequest(AbiRequest* request, const char16_t* catalogPath)
{
    memset(request, 0, sizeof *request);
    request->patches[0].Key = kPatch1;
    request->patches[0].Region = 1033;
    request->patches[1].Key = kNotInCatalog;
    request->patches[1].Region = 1033;
    request->patches[2].Key = kPatch2;
    request->patches[2].Region = 1031;
    request->parameters.CatalogPath = catalogPath;
    request->parameters.PatchesToLoadCount = 3;
    request->parameters.PatchesToLoad = request->patches;
}

#endif
