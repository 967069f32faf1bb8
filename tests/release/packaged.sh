# shellcheck shell=bash
# Helpers of the release tests: the app-version folders that
# scripts/release.sh made, and how to run their binaries here. Sourced.
: "${ABUNDIA_SOURCE_DIR:?}" "${ABUNDIA_RELEASE_FOLDERS:?}"
. "$ABUNDIA_SOURCE_DIR/packaging/package.sh"

# The platforms of the release, one folder each under $ABUNDIA_RELEASE_FOLDERS.
# shellcheck disable=SC2034  # read by the scripts that source this
release_platforms=(x86_64-pc-linux-gnu aarch64-unknown-linux-gnu arm-unknown-linux-gnueabihf)

# packaged_binary FOLDER: the path of the folder's main program.
packaged_binary() {
  local phys logical main
  while read -r phys logical main; do
    if [ "$main" = 1 ]; then printf '%s\n' "$1/$phys"; return 0; fi
  done < <(app_version_files "$1")
  echo "no main program in $1/version.xml" >&2
  return 1
}

# emulator_for PLATFORM: the user-mode emulator that runs the platform's
# binaries on this machine (nothing when it runs them natively).
emulator_for() {
  case "$1" in
    aarch64-unknown-linux-gnu) [ "$(uname -m)" = aarch64 ] || command -v qemu-aarch64-static ;;
    arm-unknown-linux-gnueabihf) [[ "$(uname -m)" == armv7* ]] || command -v qemu-arm-static ;;
    x86_64-pc-linux-gnu) [ "$(uname -m)" = x86_64 ] || command -v qemu-x86_64-static ;;
  esac
}

# run_in_empty_root PLATFORM BINARY DIR: runs BINARY with DIR as both its
# root and its working directory (chroot: no C library, no loader, no /proc,
# no /etc), under the platform's emulator when this machine needs one. The
# binary and the emulator are copied into DIR for the run only. Returns the
# exit status. Needs root.
run_in_empty_root() {
  local platform=$1 bin=$2 dir=$3 emulator status=0
  local command=(/.abundia)
  cp "$bin" "$dir/.abundia"
  emulator=$(emulator_for "$platform")
  if [ -n "$emulator" ]; then
    cp "$emulator" "$dir/.emulator"
    command=(/.emulator /.abundia)
  fi
  chroot "$dir" "${command[@]}" </dev/null >/dev/null 2>&1 || status=$?
  rm -f "$dir/.abundia" "$dir/.emulator"
  return "$status"
}
