# shellcheck shell=bash
# Sourced by the scripts: starts one Xvfb on a free display and exports
# DISPLAY; bx_stop_xvfb tears it down (called from an EXIT trap).
# bx_start_xvfb [WxHxDEPTH]: the screen, 1280x1024x24 unless given.
# -noreset: the tests connect one process at a time, and a server that resets
# whenever its last client leaves refuses the next one during the reset.
bx_start_xvfb() {
  local fdfile screen="${1:-1280x1024x24}"
  fdfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  BX_XVFB_PID=$!
  local _
  # The server reports its number once it listens; a loaded machine may
  # take seconds.
  for _ in $(seq 1 300); do
    [[ -s "$fdfile" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$fdfile" ]]; then
    echo "Xvfb did not start" >&2
    rm -f "$fdfile"
    return 1
  fi
  DISPLAY=":$(head -n1 "$fdfile" | tr -d '[:space:]')"
  export DISPLAY
  rm -f "$fdfile"
}

bx_stop_xvfb() {
  if [[ -n "${BX_XVFB_PID:-}" ]]; then
    kill "$BX_XVFB_PID" 2>/dev/null || true
    wait "$BX_XVFB_PID" 2>/dev/null || true
    BX_XVFB_PID=""
  fi
}
