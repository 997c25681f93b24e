#!/usr/bin/env bash
# Builds the test programs that run threads with ThreadSanitizer (in
# build-tsan) and runs their threaded tests: TThread and the synchronize
# queue, messages posted from workers, the animated-picture painters, the
# fading buttons, the thumbnail browser, the image library's I/O
# workers and the thumbnail view's background loads. A reported race fails
# the run.
#   ./scripts/tsan.sh            build and run
#   JOBS=2 ./scripts/tsan.sh     fewer parallel compiles
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TSAN_BUILD_DIR:-build-tsan}
# The compiler cache serves this build from any checkout, as it does the
# sanitizer build (their objects differ: each has its own instrumentation).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-3}" --target test_rtl test_vcl test_pictures test_components test_imagelib

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

status=0
run() {
  local program=$1 filter=$2
  echo "== $program $filter"
  if ! "$build/tests/${program#test_}/$program" --gtest_brief=1 --gtest_filter="$filter"; then
    echo "FAILED: $program $filter"
    status=1
  fi
}
run test_rtl 'Threads.*:Clock.*:Lists.ThreadList*'
run test_vcl 'AppTest.*:AppWake.*'
run test_pictures 'AnimGifPainter.*'
run test_components 'LbButtonTest.*:BrowserTest.*'
run test_imagelib 'IORoadView.*:PictorIO.Asynchronous*:SourceCodeTest.RunsOnTheWorker*:MViewTest.MView*Load*:MViewTest.MViewScrolling*:MViewTest.MViewPages*'
exit $status
