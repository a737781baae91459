#!/usr/bin/env bash
# The layer check itself: a tiny tree that keeps the rule passes, and each
# kind of violation planted in a copy of it fails with its file and line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tree_check.bash" check-layers

clean="$work/clean"
put "$clean/platform/Fs.h" '#include <unistd.h>
#include <QFile>
inline int closeIt(int fd) { return ::close(fd); }'
put "$clean/base/Basics.h" '#include "platform/Fs.h"
#include <QString>
// A QFile would lose names; ::open( is for the platform. #include <unistd.h>
/* QDir and
   ::unlink( in a block comment */
inline const char* text() { return "QDir ::stat( \"QFile\""; }
inline const int big = 1'"'"'000'"'"'000; inline const char quote = '"'"'"'"'"'; inline const char* q = "QDir";'
put "$clean/kit/Progress.h" '#include "base/Basics.h"'
put "$clean/profile/Profile.h" '#include "kit/Progress.h"
#include <base/Basics.h>'
put "$clean/remote/RemoteErrors.h" '#include "profile/Profile.h"'
put "$clean/remote/ftp/Ftp.cpp" '#include "../RemoteErrors.h"
#include "Ftp.h"'
put "$clean/remote/ftp/Ftp.h" '#pragma once'
put "$clean/engine/prepare/Prep.h" '#include "remote/RemoteErrors.h"'
put "$clean/engine/run/Run.h" '#include "engine/prepare/Prep.h"'
put "$clean/app/App.h" '#include "engine/run/Run.h"'
put "$clean/service/Service.h" '#include "app/App.h"'
put "$clean/ui/widgets/Button.h" '#include "kit/Progress.h"
#include "app/App.h"'
put "$clean/ui/main/MainWindow.h" '#include "ui/widgets/Button.h"
#include "engine/run/Run.h"'
put "$clean/app/TallowmereDE.cpp" '#include "ui/main/MainWindow.h"
int main(int argc, char** argv) { return 0; }'
put "$clean/tests/base/test_x.cpp" '#include <sys/stat.h>
#include <QFile>
#include "service/Service.h"
#include "ui/main/MainWindow.h"'
put "$clean/bench/bench_x.cpp" '#include <unistd.h>
#include <QDir>'

out=$("$check" "$clean" 2>&1) || fail "the clean tree fails: $out"
[[ $out == "layer check passed"* ]] || fail "unexpected output on the clean tree: $out"

# file | planted text (line 2 of the file) | what the report must say
cases=(
    'base/Bad.cpp|#include <sys/stat.h>|includes <sys/stat.h>: system headers belong in platform/'
    'profile/Bad.cpp|#include <pwd.h>|includes <pwd.h>: system headers'
    'profile/Bad.cpp|static bool x = QFileInfo("a").exists();|uses QFileInfo: Qt file classes belong in platform/'
    'engine/run/Bad.cpp|#include <QDir>|uses QDir:'
    'remote/Bad.cpp|void f() { ::unlink("x"); }|calls ::unlink(): system calls belong in platform/'
    'platform/Bad.h|#include "base/Basics.h"|includes "base/Basics.h": upward, platform may not include base'
    'base/Bad.cpp|#include "../profile/Profile.h"|includes "../profile/Profile.h": upward, base may not include profile'
    'profile/Bad.cpp|#include <remote/RemoteErrors.h>|includes <remote/RemoteErrors.h>: upward, profile may not include remote'
    'engine/prepare/Bad.cpp|#include "engine/run/Run.h"|upward, engine/prepare may not include engine/run'
    'app/Bad.cpp|#include "service/Service.h"|upward, app may not include service'
    'platform/Bad.cpp|#include "kit/Progress.h"|upward, platform may not include kit'
    'base/Bad.cpp|#include <kit/Progress.h>|upward, base may not include kit'
    'kit/Bad.cpp|#include "profile/Profile.h"|upward, kit may not include profile'
    'kit/Bad.h|#include "engine/run/Run.h"|upward, kit may not include engine/run'
    'engine/run/Bad.cpp|#include "ui/main/MainWindow.h"|only the windows and the programs'"'"' main files include the windows'
    'app/Helper.cpp|#include "ui/widgets/Button.h"|only the windows and the programs'"'"' main files include the windows'
    'ui/main/Bad.cpp|#include "service/Service.h"|the windows never include the service'
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r file text want <<< "$c"
    n=$((n + 1))
    tree="$work/case$n"
    cp -r "$clean" "$tree"
    put "$tree/$file" "#pragma once
$text"
    set +e
    out=$("$check" "$tree" 2>/dev/null)
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "case $n ($file: $text) gave exit code $rc: $out"
    grep -F -- "$file:2: " <<< "$out" | grep -qF -- "$want" || fail "case $n ($file: $text) reported: $out"
    # The file step check that follows adds its own line when it passes.
    [ "$(grep -c ':[0-9]*: ' <<< "$out")" -eq 1 ] || fail "case $n ($file: $text) reported more than its line: $out"
done
echo "layer check: clean tree passes, $n planted violations fail"
