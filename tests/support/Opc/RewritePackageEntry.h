#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace QVTest
{

// Rewrites the zip archive at `path` with the entry `name` changed by `mutate`, or dropped when
// `mutate` is empty. Every other entry is copied unchanged. Fails the test when there is no such
// entry.
void RewritePackageEntry(const std::u16string& path, std::u16string_view name,
                         const std::function<void(std::vector<std::uint8_t>&)>& mutate);

} // namespace QVTest
