// What an application hands the framework, for the framework's own tests:
// vorpane's name and columns, and values that are the same every time.
#include <iterator>

#include "app_identity.h"
#include "app_contract.h"

BxOptions g_opts;
const char* const kBxAppName = kAppName;
const std::vector<std::string> kBxLogColumns(std::begin(kAppLogColumns), std::end(kAppLogColumns));
std::vector<std::string> bx_log_values() { return bx_log_row(kAppLogColumns, "1", "2", "3", "4"); }
