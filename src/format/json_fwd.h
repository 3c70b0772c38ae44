#pragma once

// The name of the JSON value type without the whole JSON library: headers that only pass values
// through declarations include this one, and the sources that read or build values include
// json.h. Keeps the library out of most of the build.
#include <nlohmann/json_fwd.hpp>

// Ordered so that what we write keeps its key order, and distinct integer/float kinds so that
// 12 and 12.0 stay apart.
using Json = nlohmann::ordered_json;
