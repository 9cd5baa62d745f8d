#pragma once
// How the benchmarks take and print their figures.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace benchsupport {

// The median of `rounds` runs of measure.
template <class F>
double Median(int rounds, F&& measure) {
    std::vector<double> v;
    for (int i = 0; i < rounds; ++i) {
        v.push_back(measure());
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Prints "name: value unit" on stdout, at once.
inline void Print(const char* name, double value, const char* unit) {
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

}  // namespace benchsupport
