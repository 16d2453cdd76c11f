#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace QVDeployment
{

// A message digest fed on a thread of its own, one block at a time, so that whoever reads the
// blocks works on the next one (reading it, its CRC-32) while the last is hashed: the two take two
// cores instead of one after the other.
//
// Hash hands a block over and returns once the block before it is hashed; the caller keeps a block
// unchanged and alive until the next Hash or Finish returns (two buffers used in turn suffice). A
// failure of the digest is raised by the next Hash or Finish. Destroying the object waits for the
// block in hand.
class CBackgroundHash
{
public:
    // The algorithm by its provider name, as CHashAlgorithm takes it.
    explicit CBackgroundHash(std::u16string_view algorithmName);
    CBackgroundHash(const CBackgroundHash&) = delete;
    CBackgroundHash& operator=(const CBackgroundHash&) = delete;
    ~CBackgroundHash();

    void Hash(const std::uint8_t* data, std::size_t length);
    // Waits for the blocks handed over and returns the digest; afterwards only destruction is left.
    std::vector<std::uint8_t> Finish();

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVDeployment
