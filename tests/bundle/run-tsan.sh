#!/usr/bin/env bash
# Builds the VST 3 bundle and the stress host with ThreadSanitizer (GCC) and
# runs the stress host for a bounded time. Fails on any report that names the
# plug-in's own code; reports inside the framework alone are listed.
#   run-tsan.sh <source dir> <build dir> [seconds] [jobs]
set -euo pipefail

root="$1"
build="$2"
seconds="${3:-60}"
jobs="${4:-2}"

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
    -DRIVULEN_TSAN=ON -DRIVULEN_BUILD_TESTS=ON >/dev/null
# Only the VST 3 bundle and the host: the other formats and the tests add
# build time and nothing to this run.
cmake --build "$build" --parallel "$jobs" --target RivulenV2_VST3 rivulen-stress-host

log="$build/stress-host-tsan.log"
host="$build/tests/bundle/rivulen-stress-host"
status=0
export TSAN_OPTIONS="halt_on_error=0 report_signal_unsafe=0 exitcode=0 history_size=4"
# Without address randomisation: ThreadSanitizer cannot map its shadow memory
# under the large randomisation of newer kernels.
run=(setarch "$(uname -m)" -R "$host" "$seconds")
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "${run[@]}" >"$log" 2>&1 || status=$?
else
    "${run[@]}" >"$log" 2>&1 || status=$?
fi

grep '^stress host:' "$log" || true

# A report is ours when any of its stacks runs through the plug-in's sources.
awk '
    /^WARNING: ThreadSanitizer:/ { inReport = 1; ours = 0; next }
    inReport && /^ +#[0-9]+ / && /(korvalis::|KorvalisTemplate|\/source\/(shell|parameters|engine|state|presets|editor)\/)/ { ours = 1 }
    inReport && /^SUMMARY: ThreadSanitizer:/ {
        sub(/^SUMMARY: ThreadSanitizer: /, "")
        if (ours) { ourCount++; print "  in our code: " $0 } else { frameworkCount++; print "  framework only: " $0 }
        inReport = 0
    }
    END {
        printf "ThreadSanitizer: %d report(s) naming our code, %d inside the framework only\n", ourCount, frameworkCount
        exit ourCount > 0 ? 1 : 0
    }
' "$log" || status=1

if [ "$status" -ne 0 ]; then
    echo "ThreadSanitizer job failed; the whole log is $log"
fi
exit "$status"
