#pragma once

#include <string>
#include <string_view>

namespace Opc
{

// A part name as the archive stores it: one leading "/" removed.
std::u16string_view StripLeadingSlash(std::u16string_view name);

// The name under which a new part is stored: leading "/" removed, every "\" turned into "/".
std::u16string NormalizeNewPartName(std::u16string_view name);

// The extension after the last "." of the file name, without the dot; empty when there is none.
std::u16string_view GetExtension(std::u16string_view name);

// Relationship and signature parts, which only a verified open checks.
bool IsSpecialPart(std::u16string_view name);

// "folder/_rels/file.rels" for the part "folder/file".
std::u16string RelationshipsPartName(std::u16string_view partName);

// The file name without folder and extension ("a/b/c.psdsxs" gives "c").
std::u16string_view GetFileStem(std::u16string_view name);

} // namespace Opc
