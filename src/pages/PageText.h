#pragma once

#include "common/Translator.h"

#include <QString>

namespace zyn {

// A key's text in the current language, as every page shows its labels and messages.
inline QString pageText(const char* key)
{
    return Translator::instance().translate(key);
}

} // namespace zyn
