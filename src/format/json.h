#pragma once

#include "json_fwd.h"

#include <nlohmann/json.hpp>
