// The common option parser over any argument vector and BREVIX_THEME and
// BREVIX_ROUNDED values. The input is split at NUL bytes: the first two
// pieces are the two variables (empty: unset), the rest are the arguments.
// Every outcome must be one of the three results with its own channel.
#include "fuzz_check.h"
#include "options.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kColumns = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                           "cpu_iowait_jiffies"};

void set_env(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  pieces.resize(pieces.size() < 2 ? 2 : pieces.size());
  set_env("BREVIX_THEME", pieces[0]);
  set_env("BREVIX_ROUNDED", pieces[1]);
  std::vector<const char*> argv = {"vorpane"};
  for (size_t i = 2; i < pieces.size(); ++i) argv.push_back(pieces[i].c_str());
  argv.push_back(nullptr);
  // Half of the runs without application columns, where logging is refused.
  const std::vector<std::string> none;
  const bool with_columns = size == 0 || (data[size - 1] & 1) == 0;

  BxOptions opts;
  std::string out, err;
  const int argc = static_cast<int>(argv.size() - 1);
  const int result =
      bx_options_parse_to(argc, argv.data(), "vorpane", "1.0.0", "app options: none (GUI app; common options above)",
                          {}, with_columns ? kColumns : none, opts, out, err);
  switch (result) {
    case kBxParseOk:
      FUZZ_CHECK(out.empty() && err.empty());
      FUZZ_CHECK(opts.interval > 0.0);
      FUZZ_CHECK((opts.width == 0 && opts.height == 0) ||
                 (opts.width >= 200 && opts.width <= 7680 && opts.height >= 150 && opts.height <= 4320));
      FUZZ_CHECK(opts.render_mode.empty() || opts.render_mode == "immediate" || opts.render_mode == "dirty" ||
                 opts.render_mode == "retained" || opts.render_mode == "prerender");
      FUZZ_CHECK(!opts.theme || (opts.theme >= kBxThemes && opts.theme < kBxThemes + kBxThemeCount));
      FUZZ_CHECK(with_columns || opts.logging.empty());
      FUZZ_CHECK(opts.rest.size() <= static_cast<size_t>(argc));
      break;
    case kBxParseAnswered:
      FUZZ_CHECK(!out.empty() && err.empty());
      FUZZ_CHECK(out.back() == '\n');
      break;
    case kBxParseError: FUZZ_CHECK(out.empty() && starts_with(err, "error: ") && err.back() == '\n'); break;
    default: FUZZ_CHECK(false && "result outside 0..2");
  }
  return 0;
}
