#pragma once

// What the benchmarks against a large simulated fleet print beside their ratios: the median of a
// run's passes, and how loaded the machine was.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The first three fields of /proc/loadavg ("1.00 0.80 0.50"), or "unknown".
inline std::string loadAverage()
{
    double one = 0, five = 0, fifteen = 0;
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    const bool read = f && std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    if (f)
        std::fclose(f);
    if (!read)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// A counter of the "Udp:" lines of /proc/net/snmp in this network namespace ("RcvbufErrors":
// datagrams dropped because a receiver's buffer was full), or -1.
inline long long udpCounter(const std::string& name)
{
    std::ifstream in("/proc/net/snmp");
    std::string names, values;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Udp: ", 0) != 0)
            continue;
        (names.empty() ? names : values) = line;
    }
    std::istringstream n(names), v(values);
    for (std::string key, value; n >> key && v >> value;)
        if (key == name)
            return std::stoll(value);
    return -1;
}

} // namespace zyn::bench
