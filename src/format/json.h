#pragma once

#include <nlohmann/json.hpp>

// Ordered so that what we write keeps its key order, and distinct integer/float kinds so that
// 12 and 12.0 stay apart.
using Json = nlohmann::ordered_json;
