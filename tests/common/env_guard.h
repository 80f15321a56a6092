// Test helpers: set or remove an environment variable the way the process's
// own getenv sees it, and restore the previous value afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

inline void bx_test_set_env(const char* name, const char* value) {
#ifdef _WIN32
  // The C runtime's copy is what getenv reads; an empty value removes it.
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    bx_test_set_env(name, value);
  }
  ~EnvGuard() { bx_test_set_env(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};
