// What an application hands the framework, for the framework's own tests:
// vorpane's name, the tests' own columns, and values that are the same
// every time.
#include "app_supply.h"

#include <iterator>

#include "app_contract.h"
#include "app_identity.h"

BxOptions g_opts;
const char* const kBxAppName = kAppName;
const std::vector<std::string> kBxLogColumns(std::begin(kSupplyLogColumns), std::end(kSupplyLogColumns));
std::vector<std::string> bx_log_values() { return bx_log_row(kSupplyLogColumns, "1", "2", "3", "4"); }
