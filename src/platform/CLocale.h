#pragma once

#include <locale.h>

namespace zyn::platform {

// A locale object with the "C" rules for numbers and case and UTF-8 for multibyte text
// ("C.UTF-8", or plain "C" where that is missing). Created once, never freed.
locale_t cLocale();

// Switches the calling thread to cLocale() for its lifetime and back afterwards.
class ScopedCLocale
{
public:
    ScopedCLocale() : m_previous(uselocale(cLocale())) {}
    ~ScopedCLocale() { uselocale(m_previous); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};

} // namespace zyn::platform
