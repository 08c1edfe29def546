/*
 * Makes the locale object once, on the first call, and hands that same object to later callers.
 */
#include "platform/CLocale.h"

namespace zyn::platform {

locale_t cLocale()
{
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
        if (!l)
            l = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return l;
    }();
    return loc;
}

} // namespace zyn::platform
