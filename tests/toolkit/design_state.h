// Saves what decides the widgets' look (design record, active theme) for one
// test, starts it without BREVIX_ROUNDED and restores everything afterwards.
#pragma once

#include "design.h"
#include "themes.h"
#include "x11_test_env.h"

namespace bx_test {

struct DesignState {
  DesignState() : design(xf::design_ref()), theme(bx_theme_active_ref()) {
    bx_theme_active_ref() = nullptr;
    bx_test_set_env("BREVIX_ROUNDED", nullptr);
  }
  ~DesignState() {
    xf::design_ref() = design;
    bx_theme_active_ref() = theme;
    bx_test_set_env("BREVIX_ROUNDED", nullptr);
  }
  DesignState(const DesignState&) = delete;
  DesignState& operator=(const DesignState&) = delete;

  xf::Design design;
  const BxTheme* theme;
};

}  // namespace bx_test
