#pragma once

// The window's texts are read with zyn::translated, which lives beside the translator.
#include "common/Translator.h"
