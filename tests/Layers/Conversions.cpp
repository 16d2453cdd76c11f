// Compiled with a layer's own options: a signed value silently taken as a size, and a name that
// hides another, must both be reported.
#include <cstddef>

std::size_t AsSize(int value)
{
    return value;
}

int Hidden(int value)
{
    int sum = value;
    {
        int value = 2;
        sum += value;
    }
    return sum;
}
