# Sourced by the script tests: a scratch directory of the test's own in
# $work, its own temporary directory and its own shared block, all removed
# when the script ends. Usage: zrt_scratch NAME
zrt_scratch() {
  work=$(mktemp -d)
  zrt_shared="zrt-test-$1-$$"
  trap 'rm -rf "$work"; rm -f "/dev/shm/$zrt_shared"' EXIT
  mkdir "$work/tmp"
  export TMPDIR="$work/tmp"
  export ZRT_SHARED_NAME="/$zrt_shared"
}
