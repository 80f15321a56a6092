// The command line shared by every application of the family.
#pragma once

#include "themes.h"

#include <string>
#include <vector>

struct BxOptions {
  const BxTheme* theme = nullptr;  // a row of kBxThemes; null: no theme, flat look
  int width = 0;                   // from --geometry; 0: not given
  int height = 0;
  bool fullscreen = false;
  std::string screenshot;   // PNG path; empty: no screenshot
  int verbosity = 0;        // 1 --verbose, -1 --quiet, last one wins
  std::string logging;      // CSV path; empty: no logging
  double interval = 5.0;    // seconds, > 0 after a successful parse
  std::string render_mode;  // as typed; empty: not given
  bool prerender = false;
  std::vector<std::string> rest;  // handed on to the application, in order
};

// Results of bx_options_parse.
enum : int { kBxParseOk = 0, kBxParseAnswered = 1, kBxParseError = 2 };

// Parses argv[1..argc-1] into `opts` (which must hold the defaults), answers
// --help, --version and the bare --theme listing, applies the environment
// fallbacks, sets the active theme, the render mode and the design record.
// Returns 0 to go on, 1 when a request was answered on standard output, 2
// after an error on standard error.
int bx_options_parse(int argc, const char* const* argv, const char* app, const char* version, const char* app_usage,
                     const std::vector<std::string>& app_options, const std::vector<std::string>& log_columns,
                     BxOptions& opts);

// The same, with what would go to standard output and standard error
// appended to `out` and `err` instead of printed.
int bx_options_parse_to(int argc, const char* const* argv, const char* app, const char* version, const char* app_usage,
                        const std::vector<std::string>& app_options, const std::vector<std::string>& log_columns,
                        BxOptions& opts, std::string& out, std::string& err);

// The complete help text; ends with a newline.
std::string bx_options_usage(const char* app, const char* app_usage, const std::vector<std::string>& log_columns);

// The header line and one line per row of kBxThemes.
std::string bx_theme_list_text();

// Validators of the option values, exposed for their own tests.
// The window sizes --geometry accepts, both ends included.
inline constexpr int kBxMinWidth = 200;
inline constexpr int kBxMinHeight = 150;
inline constexpr int kBxMaxWidth = 7680;
inline constexpr int kBxMaxHeight = 4320;
bool bx_parse_geometry(const std::string& value, int& width, int& height);
bool bx_parse_interval(const std::string& value, double& seconds);
