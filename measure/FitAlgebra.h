#pragma once
// The small linear algebra of the harmonic fits: symmetric matrices, their solution by Cholesky,
// and sums of products that do not wait for each other.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kolebnik::fine {

// A symmetric matrix of Size x Size, row by row.
struct TMatrix {
    std::size_t Size = 0;
    std::vector<double> Values;

    explicit TMatrix(std::size_t size) : Size(size), Values(size * size, 0.0) {}
    double& operator()(std::size_t row, std::size_t column) { return Values[row * Size + column]; }
    double operator()(std::size_t row, std::size_t column) const {
        return Values[row * Size + column];
    }
};

// Solves A x = b for a symmetric positive definite A by Cholesky; nullopt when A is not.
inline std::optional<std::vector<double>> Solve(const TMatrix& A, std::vector<double> b) {
    const std::size_t n = A.Size;
    TMatrix L(n);
    for (std::size_t j = 0; j < n; ++j) {
        double diagonal = A(j, j);
        for (std::size_t k = 0; k < j; ++k) {
            diagonal -= L(j, k) * L(j, k);
        }
        if (!(diagonal > 0.0)) {
            return std::nullopt;
        }
        L(j, j) = std::sqrt(diagonal);
        for (std::size_t i = j + 1; i < n; ++i) {
            double value = A(i, j);
            for (std::size_t k = 0; k < j; ++k) {
                value -= L(i, k) * L(j, k);
            }
            L(i, j) = value / L(j, j);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            b[i] -= L(i, k) * b[k];
        }
        b[i] /= L(i, i);
    }
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = i + 1; k < n; ++k) {
            b[i] -= L(k, i) * b[k];
        }
        b[i] /= L(i, i);
    }
    return b;
}

// Four sums side by side: a single running sum waits for each addition to finish.
inline double Dot(std::span<const double> a, std::span<const double> b) {
    const std::size_t n = a.size();
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t m = 0;
    for (; m + 4 <= n; m += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            sums[lane] += a[m + lane] * b[m + lane];
        }
    }
    for (; m < n; ++m) {
        sums[0] += a[m] * b[m];
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

inline double Quadratic(const TMatrix& M, const std::vector<double>& x) {
    double sum = 0.0;
    for (std::size_t i = 0; i < M.Size; ++i) {
        for (std::size_t j = 0; j < M.Size; ++j) {
            sum += x[i] * M(i, j) * x[j];
        }
    }
    return sum;
}

}  // namespace kolebnik::fine
