#pragma once

#include <functional>

// The unit of work handed between threads: a copyable callable with no argument and no result.
// A default-constructed closure is empty and is never called.
using Closure = std::function<void()>;
