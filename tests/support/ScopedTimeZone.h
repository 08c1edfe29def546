#pragma once

// The process's time zone set to a TZ rule while the object lives, and put back (TZ unset again
// when it was unset) when it ends; tzset() runs both times. A rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3" needs no zone database.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zyn::test {

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* rule)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace zyn::test
