// GoogleTest comes first: the Xlib headers behind render_mode.h define None.
#include <gtest/gtest.h>

#include "design.h"
#include "expected_theme_list.h"
#include "expected_log.h"
#include "options.h"

#include "env_guard.h"
#include "render_mode.h"
#include "themes.h"
#include "utf8_io.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Expected texts, written out in full; the common options are the same
// for every application.
const std::string kCommonOptions =
    "common options:\n"
    "  --help                 show this help and exit 0 (no GUI)\n"
    "  --version              print app name + version and exit 0\n"
    "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
    "  --theme=<name>         same; BREVIX_THEME env fallback, CLI wins\n"
    "  --geometry WxH         window size, 200x150..7680x4320\n"
    "  --fullscreen           fullscreen window\n"
    "  --screenshot FILE.png  capture own window after settle, then exit\n"
    "  --verbose / --quiet    log verbosity\n"
    "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
    "                         BREVIX_RENDER_MODE env fallback)\n"
    "  --prerender            retained + warm caches on first frame\n";

// The application's paragraph stands between the usage line and the common options, and the two
// logging lines come last. They appear only for an application that has log columns; kLogHeader is
// spliced in, so a changed header must show up in the help as well.
const std::string kVorpaneUsage =
    "usage: vorpane [common options] [app options]\n"
    "app options: none (GUI app; common options above)\n" +
    kCommonOptions + "  --logging FILE.csv     CSV log (append; header " + kLogHeader +
    ")\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// The same help for an application without log columns and without its own paragraph: the common
// options follow the usage line directly, and one note replaces both logging lines.
const std::string kNoLogUsage = "usage: tool [common options] [app options]\n" + kCommonOptions +
                                "  --logging/--interval   not supported by this app: one-shot file/content\n"
                                "operation, no sampled state (see README)\n";

// A usage error is followed by the complete help, here that of vorpane. It therefore fits only
// runs whose App keeps the default name, usage and columns; LoggingRefusedWithoutColumns builds
// its own text for that reason.
std::string usage_error(const std::string& message) { return "error: " + message + "\n" + kVorpaneUsage; }
// An unknown theme is answered with the list of themes instead of the help, so it does not go
// through usage_error.
std::string theme_error(const std::string& key) { return "error: unknown theme '" + key + "'\n" + kThemeList; }
std::string geometry_error(const std::string& value) {
  return usage_error("invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)");
}
std::string interval_error(const std::string& value) {
  return usage_error("invalid --interval '" + value + "' (must be a number > 0)");
}

// Read before any test: the render mode's first use takes BREVIX_RENDER_MODE.
const int g_mode_at_first_use = [] {
  // The guard has to be in place before render_mode_state() is called, because only the first call
  // takes the variable. Initializing a namespace-scope constant puts that call ahead of every
  // SetUp, whose reset would otherwise be the first use.
  EnvGuard env("BREVIX_RENDER_MODE", "dirty");
  // The state comes back as a reference, but the lambda returns a plain int, so later resets
  // cannot change the value kept here.
  return xf::render_mode_state();
}();

// What one parser call produced. The tables expect 0, 1 or 2 as the return code, so -1 stands out
// as a code that was not set.
struct Parsed {
  int rc = -1;
  std::string out;
  std::string err;
  BxOptions opts;
};

// What an application passes to the parser besides its arguments. The defaults describe vorpane; a
// test overrides just the members it is about, for example empty columns to turn logging off.
struct App {
  const char* name = "vorpane";
  const char* version = "1.0.0";
  const char* usage = kAppUsage;
  std::vector<std::string> options;
  std::vector<std::string> columns = kLogColumns;
};

// Builds a C-style argument vector and parses it. The pointers refer to the strings in args, which
// must stay alive until the call returns.
Parsed run(const std::vector<std::string>& args, const App& app = App{}) {
  std::vector<const char*> argv = {"/usr/bin/vorpane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  // The closing null is not part of the count: {"--theme", "nord"} gives four entries with argc 3,
  // the program name included.
  argv.push_back(nullptr);
  Parsed r;
  r.rc = bx_options_parse_to(static_cast<int>(args.size() + 1), argv.data(), app.name, app.version, app.usage,
                             app.options, app.columns, r.opts, r.out, r.err);
  return r;
}

void expect_fields(const BxOptions& got, const BxOptions& want) {
  // Themes are compared by address, so the expected one must come from bx_theme_find as well; the
  // name is printed only to make a mismatch readable.
  EXPECT_EQ(got.theme, want.theme) << (got.theme ? got.theme->name : "null");
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.fullscreen, want.fullscreen);
  EXPECT_EQ(got.screenshot, want.screenshot);
  EXPECT_EQ(got.verbosity, want.verbosity);
  EXPECT_EQ(got.logging, want.logging);
  EXPECT_DOUBLE_EQ(got.interval, want.interval);
  EXPECT_EQ(got.render_mode, want.render_mode);
  EXPECT_EQ(got.prerender, want.prerender);
  EXPECT_EQ(got.rest, want.rest);
}

const BxTheme* theme(const char* key) { return bx_theme_find(key); }

// Every test starts from the process state a fresh program has.
class OptionsTest : public ::testing::Test {
 protected:
  // Theme, design, render mode and prerender flag belong to the process, not to the test.
  // Resetting them on both sides keeps leftovers away from this test and from later ones,
  // including those that do not use this fixture.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    bx_theme_active_ref() = nullptr;
    xf::design_ref() = xf::Design{};
    // Clearing the environment variable would not bring the mode back, since it is read on first
    // use only; the value has to be assigned.
    xf::render_mode_state() = xf::kRenderRetained;
    xf::prerender_state() = false;
  }
  // As members, the guards are built before SetUp and destroyed after TearDown, so the variables
  // stay unset for the whole test unless a guard inside it sets one.
  EnvGuard theme_env_{"BREVIX_THEME", nullptr};
  EnvGuard rounded_env_{"BREVIX_ROUNDED", nullptr};
  EnvGuard mode_env_{"BREVIX_RENDER_MODE", nullptr};
};

// One table row: the arguments without the program name, and the complete expected result. The
// code is 0 when the program may go on, 1 when the options asked for a text that is now in out,
// and 2 for an error described in err.
struct Case {
  std::vector<std::string> args;
  int rc;
  std::string out;
  std::string err;
  std::function<void(BxOptions&)> fields = {};  // changes from the defaults
  const char* theme_env = nullptr;              // BREVIX_THEME, unset when null
};

// Runs one row and compares code, both texts and every option field. Only the active theme is
// cleared between rows; design, render mode and prerender state may carry over, which does no harm
// because just the returned values are compared.
void check(const Case& c, const App& app = App{}) {
  std::string label;
  // Some rows pass arguments of a megabyte, so each is cut to 60 characters in the failure label.
  for (const std::string& a : c.args) label += "[" + a.substr(0, 60) + "] ";
  if (c.theme_env) label += "BREVIX_THEME=" + std::string(c.theme_env);
  SCOPED_TRACE(label);
  EnvGuard env("BREVIX_THEME", c.theme_env);
  bx_theme_active_ref() = nullptr;
  Parsed r = run(c.args, app);
  EXPECT_EQ(r.rc, c.rc);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  // The fields are checked after errors too. A row's function therefore has to name whatever was
  // set before the parser stopped, and a row without one expects all defaults.
  BxOptions want;
  if (c.fields) c.fields(want);
  expect_fields(r.opts, want);
}

}  // namespace

TEST(OptionsUsage, VorpaneHelpText) { EXPECT_EQ(bx_options_usage("vorpane", kAppUsage, kLogColumns), kVorpaneUsage); }

TEST(OptionsUsage, WithoutLogColumnsOrAppParagraph) {
  EXPECT_EQ(bx_options_usage("tool", nullptr, {}), kNoLogUsage);
  EXPECT_EQ(bx_options_usage("tool", "", {}), kNoLogUsage);
  // A paragraph given without a line end still gets a line of its own before the common options.
  // One column is enough to bring in the logging lines, and it is appended to the fixed
  // timestamp,app,event part of the header.
  const std::string one = bx_options_usage("tool", "x", {"a"});
  EXPECT_NE(one.find("\nx\ncommon options:\n"), std::string::npos);
  EXPECT_NE(one.find("header timestamp,app,event,a)\n  --interval SECONDS"), std::string::npos);
}

// Arguments are handled from left to right, and the first answer or error ends the parse. "--help
// --bogus" gives the help with code 1, the reverse order gives the error with code 2, and in
// "--fullscreen -h --geometry=1x1" the flag is kept while the bad size is not looked at.
TEST_F(OptionsTest, AnswersAndTheirOrder) {
  const Case cases[] = {
      {{}, 0, "", ""},
      {{"--help"}, 1, kVorpaneUsage, ""},
      {{"-h"}, 1, kVorpaneUsage, ""},
      {{"--help", "--bogus"}, 1, kVorpaneUsage, ""},
      {{"--bogus", "--help"}, 2, "", usage_error("unknown option --bogus")},
      {{"--fullscreen", "-h", "--geometry=1x1"}, 1, kVorpaneUsage, "", [](BxOptions& o) { o.fullscreen = true; }},
      {{"--version"}, 1, "vorpane 1.0.0\n", ""},
      {{"--version", "--help"}, 1, "vorpane 1.0.0\n", ""},
      {{"--logic", "--help"},
       0,
       "",
       "",
       [](BxOptions& o) {
         // --logic ends the common parsing: it and everything after it go to rest unchanged, so
         // this --help is not answered.
         o.rest = {"--logic", "--help"};
       }},
      {{"a", "--logic", "--bogus", "--theme=x"},
       0,
       "",
       "",
       [](BxOptions& o) {
         o.rest = {"a", "--logic", "--bogus", "--theme=x"};
       }},
      {{"one", "-x", "-", "two"},
       0,
       "",
       "",
       [](BxOptions& o) {
         // A single dash does not make an unknown option: "-x" and "-" are kept as ordinary
         // arguments, whereas unknown names with two dashes are errors.
         o.rest = {"one", "-x", "-", "two"};
       }},
      {{"--frobnicate"}, 2, "", usage_error("unknown option --frobnicate")},
      {{"--"}, 2, "", usage_error("unknown option --")},
      {{"--themes"}, 2, "", usage_error("unknown option --themes")},
      {{"--fullscreen=1"}, 2, "", usage_error("unknown option --fullscreen=1")},
      {{"--HELP"}, 2, "", usage_error("unknown option --HELP")},
      {{"--verbose", "--quiet"}, 0, "", "", [](BxOptions& o) { o.verbosity = -1; }},
      {{"--quiet", "--verbose"}, 0, "", "", [](BxOptions& o) { o.verbosity = 1; }},
      {{"--fullscreen", "--prerender"},
       0,
       "",
       "",
       [](BxOptions& o) {
         o.fullscreen = true;
         // Only the flag is recorded here, and the render mode text keeps its default. The change
         // to retained mode happens in the process state, which
         // FinalStepsSetRenderModeAndPrerender checks.
         o.prerender = true;
       }},
  };
  for (const Case& c : cases) check(c);
}

// A bare --theme, or one followed by an argument starting with two dashes, lists the themes; "-x"
// and the empty string are taken as names and fail. The value starts after the first "=", so
// "--theme==nord" looks up "=nord", and keys are case-sensitive. BREVIX_THEME counts only when no
// theme is given on the command line, which is why "bogus" there passes unnoticed beside
// --theme=dracula; an empty variable acts like an unset one.
TEST_F(OptionsTest, Themes) {
  const Case cases[] = {
      {{"--theme"}, 1, kThemeList, ""},
      {{"--theme", "--fullscreen"}, 1, kThemeList, ""},
      {{"--theme", "--"}, 1, kThemeList, ""},
      {{"--theme", "-x"}, 2, "", theme_error("-x")},
      {{"--theme", ""}, 2, "", theme_error("")},
      {{"--theme", "nord"}, 0, "", "", [](BxOptions& o) { o.theme = theme("nord"); }},
      {{"--theme=dracula"}, 0, "", "", [](BxOptions& o) { o.theme = theme("dracula"); }},
      {{"--theme="}, 2, "", theme_error("")},
      {{"--theme=Nord"}, 2, "", theme_error("Nord")},
      {{"--theme==nord"}, 2, "", theme_error("=nord")},
      {{"--theme=nord", "--theme=bad"}, 2, "", theme_error("bad")},  // resets theme to null
      {{"--theme=nord", "--theme", "monokai"}, 0, "", "", [](BxOptions& o) { o.theme = theme("monokai"); }},
      // The environment is a fallback only.
      {{}, 0, "", "", [](BxOptions& o) { o.theme = theme("nord"); }, "nord"},
      {{"--theme=dracula"}, 0, "", "", [](BxOptions& o) { o.theme = theme("dracula"); }, "nord"},
      {{"--theme=dracula"}, 0, "", "", [](BxOptions& o) { o.theme = theme("dracula"); }, "bogus"},
      {{}, 2, "", theme_error("bogus"), {}, "bogus"},
      {{}, 0, "", "", {}, ""},
      // An error before the final steps never reaches the variable.
      {{"--bogus"}, 2, "", usage_error("unknown option --bogus"), {}, "bogus"},
  };
  for (const Case& c : cases) check(c);
}

// Both bounds are inclusive. Blanks, a plus sign and leading zeros may precede either number, but
// nothing may stand between the width and the "x" or after the height. The following argument is
// taken as the value even if it looks like an option. Two of the large rows are 800 in disguise:
// 4294968096 is 2^32 + 800 and -4294966496 is -2^32 + 800, so a conversion that wraps at 32 bits
// would accept both.
TEST_F(OptionsTest, Geometry) {
  // The returned lambda outlives this call, so it holds copies of the two numbers.
  auto size = [](int w, int h) { return [w, h](BxOptions& o) { o.width = w, o.height = h; }; };
  const Case cases[] = {
      {{"--geometry", "200x150"}, 0, "", "", size(200, 150)},
      {{"--geometry=7680x4320"}, 0, "", "", size(7680, 4320)},
      {{"--geometry= 800x\t600"}, 0, "", "", size(800, 600)},
      {{"--geometry=+800x+600"}, 0, "", "", size(800, 600)},
      {{"--geometry=000800x0600"}, 0, "", "", size(800, 600)},
      {{"--geometry"}, 2, "", usage_error("--geometry needs WxH")},
      {{"--geometry="}, 2, "", geometry_error("")},
      {{"--geometry", "--fullscreen"}, 2, "", geometry_error("--fullscreen")},
      {{"--geometry=199x150"}, 2, "", geometry_error("199x150")},
      {{"--geometry=200x149"}, 2, "", geometry_error("200x149")},
      {{"--geometry=7681x600"}, 2, "", geometry_error("7681x600")},
      {{"--geometry=200x4321"}, 2, "", geometry_error("200x4321")},
      {{"--geometry=800x600px"}, 2, "", geometry_error("800x600px")},
      {{"--geometry=800x600 "}, 2, "", geometry_error("800x600 ")},
      {{"--geometry=800X600"}, 2, "", geometry_error("800X600")},
      {{"--geometry=800 x600"}, 2, "", geometry_error("800 x600")},
      {{"--geometry=-800x600"}, 2, "", geometry_error("-800x600")},
      {{"--geometry=800x"}, 2, "", geometry_error("800x")},
      {{"--geometry=x600"}, 2, "", geometry_error("x600")},
      {{"--geometry=+x600"}, 2, "", geometry_error("+x600")},
      {{"--geometry=800"}, 2, "", geometry_error("800")},
      // Beyond the int range: rejected, never wrapped into range.
      {{"--geometry=99999999999x600"}, 2, "", geometry_error("99999999999x600")},
      {{"--geometry=800x99999999999"}, 2, "", geometry_error("800x99999999999")},
      {{"--geometry=4294968096x600"}, 2, "", geometry_error("4294968096x600")},
      {{"--geometry=-4294966496x600"}, 2, "", geometry_error("-4294966496x600")},
      {{"--geometry=800x" + std::string(5000, '9')}, 2, "", geometry_error("800x" + std::string(5000, '9'))},
      // Full-width digits and letter x are no ASCII ones, whatever a code
      // page conversion might make of them.
      {{"--geometry=８００x６００"}, 2, "", geometry_error("８００x６００")},
      {{"--geometry", "１０２４ｘ７６８"}, 2, "", geometry_error("１０２４ｘ７６８")},
      {{"--geometry=800x６００"}, 2, "", geometry_error("800x６００")},
      // A failed value keeps the earlier size.
      {{"--geometry=800x600", "--geometry=1x1"}, 2, "", geometry_error("1x1"), size(800, 600)},
      {{"--geometry=800x600", "--geometry=1024x768"}, 0, "", "", size(1024, 768)},
  };
  for (const Case& c : cases) check(c);
}

#ifdef _WIN32
// The Windows program hands its wide command line to the parser as UTF-8.
TEST_F(OptionsTest, WideCommandLineReachesTheParserAsUtf8) {
  struct WideCase {
    std::vector<std::wstring> args;
    Case parsed;  // its args are filled from the conversion
  };
  // The first row keeps an ASCII "x" between full-width digits. In the second, \xd83d\xde00 is a
  // surrogate pair that has to become the single character U+1F600 in UTF-8, not two separate
  // sequences.
  const WideCase cases[] = {
      {{L"--geometry", L"\xff18\xff10\xff10x\xff16\xff10\xff10"}, {{}, 2, "", geometry_error("８００x６００")}},
      {{L"--screenshot", L"\x65e5\x672c\xd83d\xde00.png"},
       {{}, 0, "", "", [](BxOptions& o) { o.screenshot = "日本\U0001F600.png"; }}},
  };
  for (const WideCase& c : cases) {
    std::vector<std::wstring> storage = {L"vorpane.exe"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<wchar_t*> wargv;
    // The pointers are taken only once storage is complete, because adding strings to it could
    // move the earlier ones.
    for (std::wstring& w : storage) wargv.push_back(w.data());
    const std::vector<std::string> args = bx_utf8_args(static_cast<int>(wargv.size()), wargv.data());
    Case parsed = c.parsed;
    // The converted list still starts with the program name, and run() adds its own, so the first
    // entry is dropped.
    parsed.args.assign(args.begin() + 1, args.end());
    check(parsed);
  }
}
#endif

// Within the int range the scanner agrees with "%dx%d%c" exactly.
TEST(OptionsGeometry, AgreesWithScanfWithinTheIntRange) {
  // The values stay within the int range because sscanf has no defined result for a %d that does
  // not fit.
  const char* values[] = {"800x600",   " 800x600",  "\t\n800x600", "800x 600",  "800x\v600", "+800x+600",
                          "800x600\n", "800x600 ",  "800 x600",    "800X600",   "0800x600",  "0x800x600",
                          "8 00x600",  "+ 800x600", "++800x600",   "-+800x600", "800x600x",  "800x",
                          "x600",      "",          " ",           "800",       "1024x768y", "800x-600",
                          "199x150",   "7680x4320", "7681x4320",   "200x150",   "200x149",   "-0x600"};
  for (const char* v : values) {
    int w = 0;
    int h = 0;
    char c = 0;
    // The closing %c detects trailing text: "800x600" converts two items, "800x600\n" three, and
    // "800x" only one. "0x800x600" is read as 0 by 800 with an "x" left over, while "-0x600"
    // converts two items and fails on the width.
    bool want = std::sscanf(v, "%dx%d%c", &w, &h, &c) == 2 && w >= 200 && w <= 7680 && h >= 150 && h <= 4320;
    // Starting from -1, which is no valid size, shows that a refused value leaves both outputs
    // untouched.
    int gw = -1;
    int gh = -1;
    EXPECT_EQ(bx_parse_geometry(v, gw, gh), want) << "[" << v << "]";
    if (want) {
      EXPECT_EQ(gw, w) << v;
      EXPECT_EQ(gh, h) << v;
    } else {
      EXPECT_EQ(gw, -1) << v;
      EXPECT_EQ(gh, -1) << v;
    }
  }
}

// Any non-empty text is a file name, even "--verbose" or "-", and only the first "=" separates it
// from the option. A missing and an empty file name get the same message, but --interval tells
// them apart: "needs seconds" against "invalid ''". The interval must be a number to its last
// character and above zero, which also rules out nan. After a failure the earlier interval stays,
// 3 in the last row.
TEST_F(OptionsTest, FilesAndInterval) {
  const Case cases[] = {
      {{"--screenshot", "a.png"}, 0, "", "", [](BxOptions& o) { o.screenshot = "a.png"; }},
      {{"--screenshot=a=b.png"}, 0, "", "", [](BxOptions& o) { o.screenshot = "a=b.png"; }},
      {{"--screenshot=a.png", "--screenshot", "b.png"}, 0, "", "", [](BxOptions& o) { o.screenshot = "b.png"; }},
      {{"--screenshot", "-"}, 0, "", "", [](BxOptions& o) { o.screenshot = "-"; }},
      {{"--screenshot"}, 2, "", usage_error("--screenshot needs a file")},
      {{"--screenshot="}, 2, "", usage_error("--screenshot needs a file")},
      {{"--screenshot", ""}, 2, "", usage_error("--screenshot needs a file")},
      {{"--logging", "--verbose"}, 0, "", "", [](BxOptions& o) { o.logging = "--verbose"; }},
      {{"--logging=log.csv"}, 0, "", "", [](BxOptions& o) { o.logging = "log.csv"; }},
      {{"--logging"}, 2, "", usage_error("--logging needs a file")},
      {{"--logging="}, 2, "", usage_error("--logging needs a file")},
      {{"--logging", ""}, 2, "", usage_error("--logging needs a file")},
      {{"--interval", "0.5"}, 0, "", "", [](BxOptions& o) { o.interval = 0.5; }},
      {{"--interval=2"}, 0, "", "", [](BxOptions& o) { o.interval = 2.0; }},
      {{"--interval= 1e1"}, 0, "", "", [](BxOptions& o) { o.interval = 10.0; }},
      {{"--interval"}, 2, "", usage_error("--interval needs seconds")},
      {{"--interval="}, 2, "", interval_error("")},
      {{"--interval", ""}, 2, "", interval_error("")},
      {{"--interval=0"}, 2, "", interval_error("0")},
      {{"--interval=-1"}, 2, "", interval_error("-1")},
      {{"--interval=5s"}, 2, "", interval_error("5s")},
      {{"--interval=5 "}, 2, "", interval_error("5 ")},
      {{"--interval=nan"}, 2, "", interval_error("nan")},
      {{"--interval", "--verbose"}, 2, "", interval_error("--verbose")},
      {{"--interval=3", "--interval=0"}, 2, "", interval_error("0"), [](BxOptions& o) { o.interval = 3.0; }},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(OptionsTest, LoggingRefusedWithoutColumns) {
  App tool;
  // run() still passes a path ending in vorpane as the first argument, so the answer "tool 1.0.0"
  // shows that the printed name comes from this parameter.
  tool.name = "tool";
  tool.usage = nullptr;
  // Empty columns are what refuses logging. The refusal comes before the value is examined, so a
  // bare --logging is reported as unsupported, not as lacking a file.
  tool.columns = {};
  auto refused = [](const std::string& m) { return "error: " + m + "\n" + kNoLogUsage; };
  const Case cases[] = {
      {{"--logging=x.csv"}, 2, "", refused("--logging not supported by this app")},
      {{"--logging"}, 2, "", refused("--logging not supported by this app")},
      {{"--interval=5"}, 2, "", refused("--interval not supported by this app (logging is N/A, see README)")},
      {{"--interval"}, 2, "", refused("--interval not supported by this app (logging is N/A, see README)")},
      {{"--help"}, 1, kNoLogUsage, ""},
      {{"--version"}, 1, "tool 1.0.0\n", ""},
  };
  for (const Case& c : cases) check(c, tool);
}

TEST_F(OptionsTest, ApplicationOptions) {
  App app;
  // An entry is matched as a whole unless it ends in "=", which accepts any value after it:
  // "--bar=1" and "--bar=" pass, "--bar" and "--foobar" do not. The empty entry and "-" must not
  // act as prefixes, or "--" and "--foobar" would be let through.
  app.options = {"--foo", "--bar=", "", "-"};
  const Case cases[] = {
      {{"--foo", "x", "--bar=1", "--bar="},
       0,
       "",
       "",
       [](BxOptions& o) {
         // Accepted application options are handed on unsplit and in order, together with ordinary
         // arguments such as "x"; the application has to read their values itself.
         o.rest = {"--foo", "x", "--bar=1", "--bar="};
       }},
      {{"--bar"}, 2, "", usage_error("unknown option --bar")},
      {{"--foo=1"}, 2, "", usage_error("unknown option --foo=1")},
      {{"--foobar"}, 2, "", usage_error("unknown option --foobar")},
      {{"--"}, 2, "", usage_error("unknown option --")},
      // Common options are taken before the application's list is consulted.
      {{"--fullscreen"}, 0, "", "", [](BxOptions& o) { o.fullscreen = true; }},
  };
  for (const Case& c : cases) check(c, app);
  App dashes;
  // Once listed, "--" is an option like the others and ends nothing: both of them arrive in rest.
  dashes.options = {"--"};
  check({{"--", "--"}, 0, "", "", [](BxOptions& o) { o.rest = {"--", "--"}; }}, dashes);
}

TEST_F(OptionsTest, RenderModeValues) {
  // The pre argument stays false even for the mode "prerender". The parser records that name as
  // text only; the prerender state is switched on in the final steps.
  auto mode = [](const char* m, bool pre = false) {
    return [m, pre](BxOptions& o) {
      o.render_mode = m;
      o.prerender = pre;
    };
  };
  const Case cases[] = {
      {{"--render-mode", "immediate"}, 0, "", "", mode("immediate")},
      {{"--render-mode=dirty"}, 0, "", "", mode("dirty")},
      {{"--render-mode=retained"}, 0, "", "", mode("retained")},
      {{"--render-mode=prerender"}, 0, "", "", mode("prerender")},
      {{"--render-mode"}, 2, "", usage_error("--render-mode needs immediate|dirty|retained")},
      {{"--render-mode="}, 2, "", usage_error("--render-mode needs immediate|dirty|retained")},
      {{"--render-mode", ""}, 2, "", usage_error("--render-mode needs immediate|dirty|retained")},
      {{"--render-mode=Immediate"},
       2,
       "",
       usage_error("invalid --render-mode 'Immediate' (want immediate|dirty|retained)")},
      {{"--render-mode", "--prerender"},
       2,
       "",
       usage_error("invalid --render-mode '--prerender' (want immediate|dirty|retained)")},
  };
  for (const Case& c : cases) check(c);
}

TEST(RenderModeState, FirstUseReadsTheEnvironment) {
  // Dirty is not the default mode, so finding it here proves that the variable was read.
  EXPECT_EQ(g_mode_at_first_use, xf::kRenderDirty);
  struct {
    const char* value;
    int mode;
  } cases[] = {{"immediate", 0}, {"dirty", 1}, {"retained", 2}, {"prerender", 2},
               {"Dirty", 2},     {"", 2},      {"junk", 2},     {nullptr, 2}};
  // Names from the environment are handled more leniently than on the command line: wrong case,
  // empty, unknown and null all fall back to retained (2), where --render-mode=Immediate is an
  // error.
  for (const auto& c : cases) EXPECT_EQ(xf::render_mode_from_name(c.value), c.mode) << (c.value ? c.value : "null");
}

TEST_F(OptionsTest, FinalStepsSetRenderModeAndPrerender) {
  struct {
    std::vector<std::string> args;
    int before;  // state left by the environment default
    // Expected afterwards: 0 is immediate, 1 dirty, 2 retained. Prerendering forces 2 whatever
    // mode is named and in whichever order the options come.
    int mode;
    bool prerender;
  } cases[] = {
      {{}, 0, 0, false},  // neither option: untouched
      {{}, 1, 1, false},
      {{"--render-mode=dirty"}, 0, 1, false},  // command line wins over BREVIX_RENDER_MODE=immediate
      {{"--render-mode=immediate"}, 2, 0, false},
      {{"--render-mode=retained"}, 0, 2, false},
      {{"--render-mode=prerender"}, 0, 2, true},
      {{"--render-mode=immediate", "--prerender"}, 0, 2, true},
      {{"--prerender", "--render-mode=dirty"}, 0, 2, true},
      {{"--prerender"}, 0, 2, true},
      {{"--render-mode=dirty", "--bogus"}, 0, 0, false},  // an error skips the final steps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EnvGuard env("BREVIX_RENDER_MODE", "immediate");
    // The first use is long past, so the guard above no longer changes the mode and the starting
    // state is set by hand. The row that starts and ends at 1 shows this: the variable says
    // immediate, yet the state stays dirty.
    xf::render_mode_state() = c.before;
    xf::prerender_state() = false;
    run(c.args);
    EXPECT_EQ(xf::render_mode_state(), c.mode);
    EXPECT_EQ(xf::prerender_state(), c.prerender);
  }
}

TEST_F(OptionsTest, FinalStepsPublishThemeAndDesign) {
  // Without a theme nothing is published: the design stays disabled with its built-in card colour.
  Parsed none = run({});
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(bx_theme_active_ref(), nullptr);
  EXPECT_FALSE(xf::design_ref().enabled);
  EXPECT_EQ(xf::design_ref().card_bg, (Srgb{13, 17, 23}));

  Parsed light = run({"--theme", "github-light"});
  EXPECT_EQ(light.rc, 0);
  EXPECT_EQ(bx_theme_active_ref(), theme("github-light"));
  EXPECT_TRUE(xf::design_ref().enabled);
  // This strength and card colour differ from those expected for nord below, 0.45 and {46, 52,
  // 64}, so a design that ignored the theme could not pass both.
  EXPECT_DOUBLE_EQ(xf::design_ref().shadow_strength, 0.18);
  EXPECT_EQ(xf::design_ref().card_bg, (Srgb{255, 255, 255}));

  // The published theme and design outlive a run. Without this reset the next checks could pass on
  // leftovers.
  reset();
  {
    EnvGuard env("BREVIX_THEME", "nord");
    EXPECT_EQ(run({}).rc, 0);
  }
  EXPECT_EQ(bx_theme_active_ref(), theme("nord"));
  EXPECT_DOUBLE_EQ(xf::design_ref().shadow_strength, 0.45);
  EXPECT_EQ(xf::design_ref().card_bg, (Srgb{46, 52, 64}));

  reset();
  {
    // Turning rounding off affects only the design; the theme is still published.
    EnvGuard rounded("BREVIX_ROUNDED", "off");
    EXPECT_EQ(run({"--theme=nord"}).rc, 0);
  }
  EXPECT_EQ(bx_theme_active_ref(), theme("nord"));
  EXPECT_FALSE(xf::design_ref().enabled);

  // A later error leaves the active theme set but never applies the design.
  reset();
  EXPECT_EQ(run({"--theme=nord", "--bogus"}).rc, 2);
  EXPECT_EQ(bx_theme_active_ref(), theme("nord"));
  EXPECT_FALSE(xf::design_ref().enabled);
}

TEST_F(OptionsTest, BadInputGetsTheOrdinaryAnswer) {
  const std::string big(1 << 20, 'a');
  // Not valid UTF-8: 0xff and 0xfe do not occur in it, 0x80 is a lone continuation byte, and 0xc3
  // lacks the one it needs. Such bytes must come through unchanged, in the fields as well as in
  // the messages.
  const std::string bytes = "\xff\xfe\x80 \xc3(";
  const Case cases[] = {
      {{""}, 0, "", "", [](BxOptions& o) { o.rest = {""}; }},
      {{"", "", "--fullscreen"},
       0,
       "",
       "",
       [](BxOptions& o) {
         // An empty argument is an ordinary one and does not stop the parse, so the flag after it
         // still counts.
         o.rest = {"", ""};
         o.fullscreen = true;
       }},
      {{bytes}, 0, "", "", [&](BxOptions& o) { o.rest = {bytes}; }},
      {{"--" + bytes}, 2, "", usage_error("unknown option --" + bytes)},
      {{"--theme=" + bytes}, 2, "", theme_error(bytes)},
      {{"--geometry=" + bytes}, 2, "", geometry_error(bytes)},
      {{"--screenshot=" + bytes}, 0, "", "", [&](BxOptions& o) { o.screenshot = bytes; }},
      {{big}, 0, "", "", [&](BxOptions& o) { o.rest = {big}; }},
      {{"--" + big}, 2, "", usage_error("unknown option --" + big)},
      {{"--theme", big}, 2, "", theme_error(big)},
      {{"--logging", big}, 0, "", "", [&](BxOptions& o) { o.logging = big; }},
      {{"--interval=" + big}, 2, "", interval_error(big)},
      {{"--interval=" + std::string(100000, '9')}, 0, "", "", [](BxOptions& o) { o.interval = HUGE_VAL; }},
      // "=" and nothing after it, for every option.
      {{"--help="}, 2, "", usage_error("unknown option --help=")},
      {{"--version="}, 2, "", usage_error("unknown option --version=")},
      {{"--logic="}, 2, "", usage_error("unknown option --logic=")},
      {{"--fullscreen="}, 2, "", usage_error("unknown option --fullscreen=")},
      {{"--verbose="}, 2, "", usage_error("unknown option --verbose=")},
      {{"--quiet="}, 2, "", usage_error("unknown option --quiet=")},
      {{"--prerender="}, 2, "", usage_error("unknown option --prerender=")},
      {{"--theme="}, 2, "", theme_error("")},
      {{"--geometry="}, 2, "", geometry_error("")},
      {{"--screenshot="}, 2, "", usage_error("--screenshot needs a file")},
      {{"--logging="}, 2, "", usage_error("--logging needs a file")},
      {{"--interval="}, 2, "", interval_error("")},
      {{"--render-mode="}, 2, "", usage_error("--render-mode needs immediate|dirty|retained")},
  };
  for (const Case& c : cases) check(c);

  // Malformed vectors: no argv, or a null entry inside argc.
  std::string out;
  std::string err;
  BxOptions opts;
  // A null vector counts as having no arguments, whatever argc says.
  EXPECT_EQ(bx_options_parse_to(3, nullptr, "vorpane", "1.0.0", kAppUsage, {}, kLogColumns, opts, out, err), 0);
  // With argc 4, the null at index 1 is read as an empty argument and ends up in rest, and the one
  // after --theme becomes an empty theme name, which fails. The fifth entry is only the
  // terminator.
  const char* holes[] = {"vorpane", nullptr, "--theme", nullptr, nullptr};
  EXPECT_EQ(bx_options_parse_to(4, holes, nullptr, nullptr, nullptr, {}, kLogColumns, opts, out, err), 2);
  EXPECT_EQ(opts.rest, std::vector<std::string>{""});
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, theme_error(""));
  out.clear();
  const char* version[] = {"x", "--version", nullptr};
  EXPECT_EQ(bx_options_parse_to(2, version, nullptr, nullptr, nullptr, {}, {}, opts, out, err), 1);
  // A null name and version print as empty text, leaving just the separating blank and the line
  // end.
  EXPECT_EQ(out, " \n");
}

// The printing entry point sends each text to its own channel.
TEST_F(OptionsTest, PrintsOnStandardOutputAndStandardError) {
  struct {
    std::vector<std::string> args;
    int rc;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--version"}, 1, "vorpane 1.0.0\n", ""},
      {{"--help"}, 1, kVorpaneUsage, ""},
      {{"--theme"}, 1, kThemeList, ""},
      {{"--theme=x"}, 2, "", theme_error("x")},
      {{"--geometry"}, 2, "", usage_error("--geometry needs WxH")},
      {{"--fullscreen"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<const char*> argv = {"vorpane"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    BxOptions opts;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int rc = bx_options_parse(static_cast<int>(c.args.size() + 1), argv.data(), "vorpane", "1.0.0", kAppUsage, {},
                              kLogColumns, opts);
    // Both captures end before the checks below, so that a failure message is not swallowed by
    // them.
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}
