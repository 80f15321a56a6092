// The least any scan of /proc must do: list /proc and read the stat file of
// every numeric entry once. Plain C, so that a program of it alone carries no
// C++ runtime.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The number of stat files read; -1 when /proc cannot be listed.
int floor_scan(void);

#ifdef __cplusplus
}
#endif
