// What the framework library leaves to the application: every program of
// the family defines these four once (vorpane in vorpane/app.cpp, the
// framework's tests in tests/framework/app_supply.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "options.h"

// The parsed command line, read-only once the options are parsed.
extern BxOptions g_opts;
// The name in messages and in the log's app column.
extern const char* const kBxAppName;
// The log's counter columns, after timestamp, app and event.
extern const std::vector<std::string> kBxLogColumns;
// One value per counter column, for one sample row.
std::vector<std::string> bx_log_values();

// A row of values for the columns `names`, counted by the compiler: a column
// without its value, or a value without its column, does not build (the log
// would otherwise shift or pad the row silently).
template <std::size_t N, class... Values>
std::vector<std::string> bx_log_row(const char* const (&names)[N], Values... values) {
  static_assert(sizeof...(Values) == N, "one value per log column");
  (void)names;
  return {std::string(values)...};
}
