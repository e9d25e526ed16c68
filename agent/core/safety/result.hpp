#pragma once
// What the safety layer gives back: a value, or the error that says why there is none.

#include "error.hpp"
#include "../result.hpp"

namespace velloran_core::safety {

template <class T>
using Result = velloran_core::Result<T, error::VelloranError>;

}  // namespace velloran_core::safety
