/*
 * Takes the factor from a table up to 30 degrees of freedom and from a series in 1/nu above that.
 */
#include "measure/StudentT.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kolebnik::measure {

double StudentT95(std::size_t DegreesOfFreedom) {
    static constexpr std::array<double, 30> table = {
        12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
        2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
        2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    if (DegreesOfFreedom <= table.size()) {
        // Raising 0 to 1 first keeps the unsigned subtraction from wrapping round; 10 degrees read
        // table[9], 2.228.
        return table[std::max<std::size_t>(DegreesOfFreedom, 1) - 1];
    }
    // Beyond the table the expansion about the normal quantile is good to 1e-4.
    const double z = 1.959964;
    const double nu = static_cast<double>(DegreesOfFreedom);
    // For nu = 31 the terms are 1.9600 + 0.0765 + 0.0029 = 2.0394, just below the table's last
    // entry, 2.042.
    return z + (z * z * z + z) / (4.0 * nu) +
           (5.0 * std::pow(z, 5) + 16.0 * z * z * z + 3.0 * z) / (96.0 * nu * nu);
}

}  // namespace kolebnik::measure
