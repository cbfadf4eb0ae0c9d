#pragma once
// Every column of a parsed log as JSON: i64 values as decimal texts, NaN as "NaN", texts
// byte by byte with \u00XX escapes, so native and wasm output compare value for value.
#include <string>

#include "lib/store.hpp"

std::string columns_json(const qp::ParsedLog& log);
