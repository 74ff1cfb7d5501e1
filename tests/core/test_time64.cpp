// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/log_time.hpp"

// The board build (32-bit ARM) gets these widths only from _TIME_BITS=64 and
// _FILE_OFFSET_BITS=64; without them the log stamp wraps to 1901 in 2038.
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits");
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits");

namespace corvane {
namespace {

// Local time is UTC while it lives; the earlier TZ comes back afterwards.
class UtcZone {
public:
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone() {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

TEST(Time64, LogTimeFormatsTimesAcrossThe32BitLimits) {
    const UtcZone utc;
    struct Case {
        long long t;
        const char* want;
    };
    const Case cases[] = {
        {2147483647LL, "Tue Jan 19 03:14:07 2038"},  // last second of a signed 32-bit time_t
        {2147483648LL, "Tue Jan 19 03:14:08 2038"},  // first second past it
        {2208988800LL, "Sun Jan  1 00:00:00 2040"},
        {4294967296LL, "Sun Feb  7 06:28:16 2106"},  // past an unsigned 32-bit count too
    };
    for (const Case& c : cases) {
        LogTime out;
        log_time(out, static_cast<std::time_t>(c.t));
        EXPECT_STREQ(out, c.want) << "t = " << c.t;
    }
}

}  // namespace
}  // namespace corvane
