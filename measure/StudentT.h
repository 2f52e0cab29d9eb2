#pragma once

#include <cstddef>

namespace kolebnik::measure {

// The two-sided 95 % factor of Student's t distribution; 0 degrees of freedom count as 1.
double StudentT95(std::size_t DegreesOfFreedom);

}  // namespace kolebnik::measure
