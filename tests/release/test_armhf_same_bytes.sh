#!/usr/bin/env bash
# The 32-bit ARM release binary under the user-mode emulator, alone in an
# empty root, against the x86_64 development build: the same exit status,
# result.txt and err.txt byte for byte on the units whose primes, bounds and
# counters pass 2^32, with findings and failures
# (tests/support/cross_build.sh); and the checkpoint exchange both ways, the
# ARM side being the checkpoint-always build made beside the release binary.
# The whole-unit reference units run as release_arm-unknown-linux-gnueabihf.*.
# Needs root (chroot).
source "$(dirname "$0")/packaged.sh"
source "$ABUNDIA_SOURCE_DIR/tests/support/cross_build.sh"
trap clean_work_root EXIT
platform=arm-unknown-linux-gnueabihf
linux_bin=${ABUNDIA_BIN:?}
linux_checkpoint_always_bin=${ABUNDIA_CHECKPOINT_ALWAYS_BIN:?}
arm_bin=$(packaged_binary "$ABUNDIA_RELEASE_FOLDERS/$platform") || { fail "no $platform folder"; end_test; }
arm_checkpoint_always_bin=${ABUNDIA_RELEASE_DIR:?}/build-$platform/abundia_checkpoint_always
[ "$(id -u)" = 0 ] || { fail "chroot needs root"; end_test; }
[ -x "$arm_checkpoint_always_bin" ] ||
  { fail "no $arm_checkpoint_always_bin (cmake --build ${arm_checkpoint_always_bin%/*} --target abundia_checkpoint_always)"; end_test; }

# Runs the development build here, or an ARM build in DIR as its empty root.
run_in() {  # BINARY DIR
  local status=0
  case "$1" in
    "$arm_bin" | "$arm_checkpoint_always_bin") run_in_empty_root "$platform" "$1" "$2" || status=$? ;;
    *) status=$(run_native "$1" "$2") ;;
  esac
  echo "$status"
}

compare_cases "$linux_bin" "$arm_bin" armhf "${cross_build_cases[@]}"
exchange_checkpoints "$linux_bin" "$linux_checkpoint_always_bin" "$arm_bin" "$arm_checkpoint_always_bin" armhf
end_test
