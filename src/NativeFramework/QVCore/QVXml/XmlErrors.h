#pragma once

#include <cstdint>

namespace QVXml
{

// The HRESULTs the XML layer reports, numbered as the pull-reader and writer errors of the
// platform this library was first written for, so that callers and logs see the same codes.
constexpr std::uint32_t MX_E_INPUTEND = 0xC00CEE01;      // unexpected end of input
constexpr std::uint32_t MX_E_ENCODING = 0xC00CEE02;      // unrecognised or invalid encoding
constexpr std::uint32_t WC_E_WC = 0xC00CEE20;            // any other well-formedness error
constexpr std::uint32_t WC_E_GREATERTHAN = 0xC00CEE23;   // '>' expected
constexpr std::uint32_t WC_E_LESSTHAN = 0xC00CEE26;      // '<' inside an attribute value
constexpr std::uint32_t WC_E_XMLCHARACTER = 0xC00CEE2B;  // character not allowed in XML
constexpr std::uint32_t WC_E_NAMECHARACTER = 0xC00CEE2C; // character not allowed in a name
constexpr std::uint32_t WC_E_SYNTAX = 0xC00CEE2D;        // incorrect document syntax
constexpr std::uint32_t WC_E_NAME = 0xC00CEE39;          // name expected
constexpr std::uint32_t WC_E_ELEMENTMATCH = 0xC00CEE3B;  // end tag does not match start tag
constexpr std::uint32_t WC_E_UNIQUEATTRIBUTE = 0xC00CEE3C;
constexpr std::uint32_t WC_E_UNDECLAREDENTITY = 0xC00CEE47;
constexpr std::uint32_t WC_E_DTDPROHIBITED = 0xC00CEE4F; // document type definitions are refused
constexpr std::uint32_t NC_E_UNDECLAREDPREFIX = 0xC00CEE65;
constexpr std::uint32_t SC_E_MAXELEMENTDEPTH = 0xC00CEE81;
constexpr std::uint32_t SC_E_MAXENTITYEXPANSION = 0xC00CEE82;
constexpr std::uint32_t WR_E_NSPREFIXWITHEMPTYNSURI = 0xC00CEF03;
constexpr std::uint32_t WR_E_DUPLICATEATTRIBUTE = 0xC00CEF04;
constexpr std::uint32_t WR_E_NAMESPACEUNDECLARED = 0xC00CEF09;
constexpr std::uint32_t WR_E_INVALIDACTION = 0xC00CEF0B;
constexpr std::uint32_t WR_E_INVALIDSURROGATEPAIR = 0xC00CEF0C;

constexpr std::uint32_t E_FAIL_HR = 0x80004005;
constexpr std::uint32_t E_OUTOFMEMORY_HR = 0x8007000E;

} // namespace QVXml
