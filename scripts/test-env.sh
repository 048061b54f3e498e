# The environment the test programs run in, sourced by test.sh and scripts/stress.sh from the
# project's folder.
# A static library linked into several of the shared libraries a process loads registers its
# globals once per library, at one address: reported only when the sizes differ (a real clash).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_odr_violation=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The suppressions' path is quoted: the options are split at spaces, and the clone's path may have one.
export LSAN_OPTIONS="suppressions=\"$PWD/cmake/lsan.supp\":print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
