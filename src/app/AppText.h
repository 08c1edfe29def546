#pragma once

#include "common/Translator.h"

#include <QString>

namespace zyn {

// The translation of a text key (the key itself before a language file is loaded).
inline QString translated(const char* key)
{
    return Translator::instance().translate(key);
}

} // namespace zyn
