#pragma once

#include "ErrorReport.h"
#include "QVPackager.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qvpkg
{

// What became of one package.
struct CBuildOutcome
{
    std::optional<CErrorReport> error; // none: built
    std::uintmax_t size = 0;
};

struct CBuildWork
{
    std::size_t count = 0; // items 0 .. count-1
    unsigned jobs = 1;     // threads at most
    // Another initialised packager, for a thread of its own.
    std::function<QVPackager::TPackagerPtr<IPackager4>()> makePackager;
    // Builds one item; what it throws is that item's failure.
    std::function<CBuildOutcome(IPackager4&, std::size_t)> build;
    std::function<bool()> stopped;
    // As each item ends, in the order they end.
    std::function<void(const CBuildOutcome&)> ended;
    // Every begun item, in item order, once the items before it have ended.
    std::function<void(std::size_t, const CBuildOutcome&)> inOrder;
};

// Builds the items on up to `work.jobs` threads. A packager runs one call at a time, so each thread
// has a packager of its own: the calling thread `first`, every other one made by `makePackager`.
// Items begin in order, and none once `stopped` says so; the items in hand finish. Until one item
// is built they are built one at a time on the calling thread: the first package built into a
// folder places files beside it, and takes them away again if it fails, while another build may
// already count on them. The callbacks run under one lock. Returns why threads that could not make
// their packager built nothing (the others built their share).
std::vector<CErrorReport> BuildInOrder(IPackager4& first, const CBuildWork& work);

} // namespace qvpkg
