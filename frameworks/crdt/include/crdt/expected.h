#pragma once
// The document store's results are the shared value-or-error type.

#include "vesk_base/expected.h"

namespace crdt {

using vesk::Error;
using vesk::Expected;
using vesk::Result;
using vesk::Status;

}  // namespace crdt
