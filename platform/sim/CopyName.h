#pragma once
// Names go into the fixed character fields of the capability and mixer
// records, cut to fit and always terminated.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace kolebnik::sim {

template <std::size_t N>
void CopyName(char (&field)[N], const std::string& name) {
    const std::size_t n = std::min(N - 1, name.size());
    std::memcpy(field, name.data(), n);
    std::memset(field + n, 0, N - n);
}

}  // namespace kolebnik::sim
