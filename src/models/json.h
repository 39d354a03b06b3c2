#pragma once
// The record layer's JSON type and format error; they live in core so that core code can read
// JSON without depending on the records.
#include "core/json.h"
