#pragma once
// Expected failures travel as values: a Result holds either a value or a Failure whose message is shown
// to the user unchanged.

#include "vesk_base/expected.h"

namespace db_client {

using Failure = vesk::Error;

template <class T>
using Result = vesk::Result<T>;

}  // namespace db_client
