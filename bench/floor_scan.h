// The least any scan of /proc must do: list the directory and read the stat
// file of every numeric entry once. Plain C, so that a program of it alone
// carries no C++ runtime.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The number of stat files read under `root` (laid out like /proc); -1 when
// `root` cannot be listed.
int floor_scan_dir(const char* root);
int floor_scan(void);  // floor_scan_dir over /proc

#ifdef __cplusplus
}
#endif
