#include "options.h"

#include "design.h"
#include "render_mode.h"
#include "scan_field.h"
#include "utf8_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Searching backwards from position 0 can only match at the start, so the rest of the string is
// not scanned.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string str_or_empty(const char* s) { return s ? std::string(s) : std::string(); }

// A null entry inside argc is malformed; it reads as an empty argument.
std::string arg_at(const char* const* argv, int i) { return str_or_empty(argv[i]); }

// `arg` is the option itself or its "=" form.
bool is_option(const std::string& arg, const char* name) {
  // The size test comes first so that arg[n] is a real character. "--logging" and
  // "--logging=a.csv" match, "--loggings" does not.
  std::size_t n = std::strlen(name);
  return arg == name || (arg.size() > n && arg.compare(0, n, name) == 0 && arg[n] == '=');
}

// The value is what follows the first "=", else the next argument whatever
// it looks like. False when there is neither.
bool take_value(const std::string& arg, int& i, int argc, const char* const* argv, std::string& value) {
  // An option ending in "=" yields an empty value and still returns true, so callers that need
  // text test for emptiness themselves.
  std::size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
    return true;
  }
  // Advancing the caller's index consumes the value, so the main loop does not read it again as an
  // option: "--logging --quiet" logs to a file named "--quiet".
  if (i + 1 < argc) {
    value = arg_at(argv, ++i);
    return true;
  }
  return false;
}

// What scanf's %d accepts; values beyond the int range saturate, which every
// range check here rejects.
bool scan_int(const std::string& s, std::size_t& pos, long long& value) {
  const char* p = s.c_str() + pos;
  const BxScanField f = bx_scan_field(p);
  // The position moves even when the scan fails; callers must look at the result before using it.
  pos = static_cast<std::size_t>(p - s.c_str());
  if (!f.ok) return false;
  // The clamp to 2147483648 is done on the unsigned magnitude, so neither the cast to long long
  // nor the negation below can overflow.
  constexpr uint64_t kSaturate = static_cast<uint64_t>(INT32_MAX) + 1;
  value = static_cast<long long>(f.magnitude < kSaturate ? f.magnitude : kSaturate);
  if (f.negative) value = -value;
  return true;
}

bool theme_lookup(const std::string& key, BxOptions& opts, std::string& err) {
  const BxTheme* t = bx_theme_find(key.c_str());
  // A failed lookup leaves opts.theme null, while the active theme keeps its earlier value.
  opts.theme = t;
  if (t) {
    bx_theme_active_ref() = t;
    return true;
  }
  err += "error: unknown theme '" + key + "'\n" + bx_theme_list_text();
  return false;
}

// "200x150..7680x4320", as the help and the error show the bounds.
std::string geometry_range() {
  return std::to_string(kBxMinWidth) + "x" + std::to_string(kBxMinHeight) + ".." + std::to_string(kBxMaxWidth) + "x" +
         std::to_string(kBxMaxHeight);
}

// "immediate|dirty|retained", the names --render-mode takes besides "prerender".
std::string render_mode_choices() {
  std::string text;
  for (const char* name : xf::kRenderModeNames) text += (text.empty() ? "" : "|") + std::string(name);
  return text;
}

// What the command line left open, from the environment: BREVIX_THEME when
// there is no --theme (BREVIX_RENDER_MODE is read where the render-mode state
// starts). Read only once the command line is parsed and answered nothing.
bool theme_from_environment(BxOptions& opts, std::string& err) {
  if (opts.theme) return true;
  const char* env = std::getenv("BREVIX_THEME");
  return !env || !*env || theme_lookup(env, opts, err);
}

// A parsed command line takes effect: the theme and its design, the render mode.
bool apply_parsed(BxOptions& opts, std::string& err) {
  if (!theme_from_environment(opts, err)) return false;
  if (!opts.render_mode.empty() || opts.prerender) {
    if (opts.prerender || opts.render_mode == "prerender") {
      xf::render_mode_state() = xf::kRenderRetained;
      xf::prerender_state() = true;
    } else {
      xf::render_mode_state() = xf::render_mode_from_name(opts.render_mode.c_str());
    }
  }
  bx_apply_design(opts.theme);
  return true;
}

}  // namespace

// Both outputs are written only on success. For "800x600" the first scan stops at position 3 on
// the 'x', the second starts at 4 and must end at 7, the size of the string.
bool bx_parse_geometry(const std::string& value, int& width, int& height) {
  std::size_t pos = 0;
  long long w = 0;
  long long h = 0;
  if (!scan_int(value, pos, w)) return false;
  if (pos >= value.size() || value[pos] != 'x') return false;
  ++pos;
  if (!scan_int(value, pos, h)) return false;
  if (pos != value.size()) return false;  // trailing text
  // The range is checked in long long, before narrowing, because a saturated value does not fit an
  // int.
  if (w < kBxMinWidth || w > kBxMaxWidth || h < kBxMinHeight || h > kBxMaxHeight) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool bx_parse_interval(const std::string& value, double& seconds) {
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  // Text without a number makes strtod return 0, which the second test rejects. Writing it as !(v
  // > 0.0) also rejects NaN, which v <= 0.0 would let through.
  if (*end != '\0' || !(v > 0.0)) return false;
  seconds = v;
  return true;
}

std::string bx_theme_list_text() {
  std::string text = "Available themes (--theme <name> or BREVIX_THEME=<name>):\n";
  for (const BxTheme& t : kBxThemes) {
    std::string key = t.name;
    // Pads names to 20 characters so the descriptions line up; a longer name is kept whole.
    if (key.size() < 20) key.append(20 - key.size(), ' ');
    text += "  " + key + " " + t.description + " (" + (t.dark ? "dark" : "light") + ")\n";
  }
  return text;
}

std::string bx_options_usage(const char* app, const char* app_usage, const std::vector<std::string>& log_columns) {
  std::string text = "usage: " + str_or_empty(app) + " [common options] [app options]\n";
  if (app_usage && *app_usage) text += std::string(app_usage) + "\n";
  text +=
      "common options:\n"
      "  --help                 show this help and exit 0 (no GUI)\n"
      "  --version              print app name + version and exit 0\n"
      "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
      "  --theme=<name>         same; BREVIX_THEME env fallback, CLI wins\n"
      "  --geometry WxH         window size, " +
      geometry_range() +
      "\n"
      "  --fullscreen           fullscreen window\n"
      "  --screenshot FILE.png  capture own window after settle, then exit\n"
      "  --verbose / --quiet    log verbosity\n"
      "  --render-mode MODE     " +
      render_mode_choices() +
      " (default retained;\n"
      "                         BREVIX_RENDER_MODE env fallback)\n"
      "  --prerender            retained + warm caches on first frame\n";
  // The same condition makes the parser refuse --logging and --interval, so help and behaviour
  // must change together.
  if (log_columns.empty()) {
    text +=
        "  --logging/--interval   not supported by this app: one-shot file/content\n"
        "operation, no sampled state (see README)\n";
  } else {
    text += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& c : log_columns) text += "," + c;
    text += ")\n";
    text += "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
  }
  return text;
}

int bx_options_parse_to(int argc, const char* const* argv, const char* app, const char* version, const char* app_usage,
                        const std::vector<std::string>& app_options, const std::vector<std::string>& log_columns,
                        BxOptions& opts, std::string& out, std::string& err) {
  auto fail = [&](const std::string& message) {
    err += "error: " + message + "\n" + bx_options_usage(app, app_usage, log_columns);
    return kBxParseError;
  };
  if (!argv) argc = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = arg_at(argv, i);
    std::string value;

    if (arg == "--logic") {
      for (; i < argc; ++i) opts.rest.push_back(arg_at(argv, i));
      break;
    }
    if (arg == "--help" || arg == "-h") {
      out += bx_options_usage(app, app_usage, log_columns);
      return kBxParseAnswered;
    }
    if (arg == "--version") {
      out += str_or_empty(app) + " " + str_or_empty(version) + "\n";
      return kBxParseAnswered;
    }
    if (arg == "--theme") {
      if (i + 1 >= argc || starts_with(arg_at(argv, i + 1), "--")) {
        out += bx_theme_list_text();
        return kBxParseAnswered;
      }
      if (!theme_lookup(arg_at(argv, ++i), opts, err)) return kBxParseError;
      continue;
    }
    if (starts_with(arg, "--theme=")) {
      if (!theme_lookup(arg.substr(8), opts, err)) return kBxParseError;
      continue;
    }

    if (is_option(arg, "--geometry")) {
      if (!take_value(arg, i, argc, argv, value)) return fail("--geometry needs WxH");
      if (!bx_parse_geometry(value, opts.width, opts.height))
        return fail("invalid --geometry '" + value + "' (want WxH, " + geometry_range() + ")");
    } else if (arg == "--fullscreen") {
      opts.fullscreen = true;
    } else if (is_option(arg, "--screenshot")) {
      if (!take_value(arg, i, argc, argv, value) || value.empty()) return fail("--screenshot needs a file");
      opts.screenshot = value;
    } else if (arg == "--verbose") {
      opts.verbosity = 1;
    } else if (arg == "--quiet") {
      opts.verbosity = -1;
    } else if (is_option(arg, "--logging")) {
      if (log_columns.empty()) return fail("--logging not supported by this app");
      if (!take_value(arg, i, argc, argv, value) || value.empty()) return fail("--logging needs a file");
      opts.logging = value;
    } else if (is_option(arg, "--interval")) {
      if (log_columns.empty()) return fail("--interval not supported by this app (logging is N/A, see README)");
      if (!take_value(arg, i, argc, argv, value)) return fail("--interval needs seconds");
      if (!bx_parse_interval(value, opts.interval))
        return fail("invalid --interval '" + value + "' (must be a number > 0)");
    } else if (arg == "--prerender") {
      opts.prerender = true;
    } else if (is_option(arg, "--render-mode")) {
      if (!take_value(arg, i, argc, argv, value) || value.empty())
        return fail("--render-mode needs " + render_mode_choices());
      if (!xf::render_mode_known(value.c_str()))
        return fail("invalid --render-mode '" + value + "' (want " + render_mode_choices() + ")");
      opts.render_mode = value;
    } else if (starts_with(arg, "--")) {
      bool accepted = false;
      for (const std::string& o : app_options)
        if (arg == o || (!o.empty() && o.back() == '=' && starts_with(arg, o.c_str()))) accepted = true;
      if (!accepted) return fail("unknown option " + arg);
      opts.rest.push_back(arg);
    } else {
      opts.rest.push_back(arg);
    }
  }

  return apply_parsed(opts, err) ? kBxParseOk : kBxParseError;
}

int bx_options_parse(int argc, const char* const* argv, const char* app, const char* version, const char* app_usage,
                     const std::vector<std::string>& app_options, const std::vector<std::string>& log_columns,
                     BxOptions& opts) {
  std::string out;
  std::string err;
  int result = bx_options_parse_to(argc, argv, app, version, app_usage, app_options, log_columns, opts, out, err);
  if (!out.empty()) {
    bx_write_text(stdout, out);
    std::fflush(stdout);
  }
  if (!err.empty()) {
    bx_write_text(stderr, err);
    std::fflush(stderr);
  }
  return result;
}
