#!/usr/bin/env bash
# The file step check itself: a tiny engine whose path steps are all named
# in its list passes, and each kind of step planted in a copy of it fails
# with its file, line and function.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tree_check.bash" check-file-steps

clean="$work/clean"
put "$clean/engine/run/Run.cpp" '#include "platform/Fs.h"
// platform::deleteFile(x) in a comment, and /* SysUtilsW::DeleteFileW(x) */
namespace {

bool dropTemporary(const QString& Path) {
    return platform::deleteFile(Path);
}

} // namespace

int tRun::readSource(const QString& Path) {
    const char* text = "platform::moveFile(a, b, 0)";
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    const int fd = platform::openFile(Path,
                                      o);
    const int in = HandleFile::OpenByMode(Path, 0x40);
    platform::FileDevice f;
    f.openFile(Path, platform::FileDevice::Mode::Read);
    platform::renameNoReplaceAt(3, "a", 3, "b");
    Pinned.setAttributes(0);
    Dst->WriteTimes(*Stat);
    return fd + in;
}

void tRun::keepAside(const QString& Path, const QString& Held) {
    platform::OpenOptions w;
    w.access = platform::Access::Write;
    platform::openFile(Held, w);
    Krutils::MoveFileWithRetry(Held, Held + ".$1$", false);
}'
put "$clean/engine/prepare/Prep.h" '#pragma once
class tPrep {
    void f() { int x = 0; }
};'
put "$clean/scripts/file-steps.allowed" '# caller   reason
engine/run/Run.cpp:dropTemporary   the private temporary folder

engine/run/Run.cpp:tRun::keepAside   a held path'

out=$("$check" "$clean" 2>&1) || fail "the clean tree fails: $out"
[[ $out == "file step check passed (2 files, 2 allowed callers)" ]] || fail "unexpected output on the clean tree: $out"
out=$("$check" --list "$clean" 2>&1) || fail "the clean tree fails with --list: $out"
grep -qF 'engine/run/Run.cpp:6: dropTemporary: calls platform::deleteFile() -- allowed: the private temporary folder' \
    <<< "$out" || fail "--list does not name the allowed call: $out"

# planted text (line 2 of engine/run/Bad.cpp, in function planted) | what the report must say
cases=(
    '    platform::deleteFile(Path);|calls platform::deleteFile()'
    '    SysUtilsW::DeleteFileW(Path);|calls SysUtilsW::DeleteFileW()'
    '    if (!::SysUtilsW::RenameFileW(Path, Other)) return;|calls SysUtilsW::RenameFileW()'
    '    Krutils::MoveFileWithRetry(Path, Other, false);|calls Krutils::MoveFileWithRetry()'
    '    WqFileOp::DeleteToRecycleBin(Path);|calls WqFileOp::DeleteToRecycleBin()'
    '    platform::deleteItem(Path, true);|calls platform::deleteItem()'
    '    platform::setFileTimes(Path, 0, 0, Time);|calls platform::setFileTimes()'
    '    SyncFileStuff::ForceFolders(Path, created);|calls SyncFileStuff::ForceFolders()'
    '    CopyTemporary::Reserve(Path, temp);|calls CopyTemporary::Reserve()'
    '    const auto step = &platform::moveFile;|calls platform::moveFile()'
    '    platform::OpenOptions o; o.disposition = platform::Disposition::CreateNew; platform::openFile(Path, o);|opens by path to write or create (platform::openFile())'
    '    platform::openFile(Path, exclusive(platform::Disposition::OpenExisting));|opens by path to write or create (platform::openFile())'
    '    platform::openFile(Path, Options);|opens by path to write or create (platform::openFile())'
    '    f.openFile(Path, platform::FileDevice::Mode::Rewrite);|opens by path to write or create (.openFile())'
    '    HandleFile::OpenByMode(Path, 0x12);|opens by path to write (HandleFile::OpenByMode())'
    '    platform::ReplacementFile out;|uses platform::ReplacementFile, which creates its file by path'
    '    Dst->Delete();|calls .Delete() of a file object, by the path in its FileName'
    '    File.OpenReadWrite();|calls .OpenReadWrite() of a file object, by the path in its FileName'
    'using namespace platform;|using namespace platform hides the file functions from this check'
    'namespace fs = SysUtilsW;|namespace fs = SysUtilsW hides the file functions from this check'
    'using Krutils::MoveFileLong;|using Krutils::MoveFileLong hides the file functions from this check'
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r text want <<< "$c"
    n=$((n + 1))
    tree="$work/case$n"
    cp -r "$clean" "$tree"
    put "$tree/engine/run/Bad.cpp" "void planted(const QString& Path, const QString& Other) {
$text
}"
    set +e
    out=$("$check" "$tree" 2>/dev/null)
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || fail "case $n ($text) gave exit code $rc: $out"
    grep -F -- "engine/run/Bad.cpp:2: planted: " <<< "$out" | grep -qF -- "$want" ||
        fail "case $n ($text) reported: $out"
    [ "$(wc -l <<< "$out")" -eq 1 ] || fail "case $n ($text) reported more than its line: $out"
done

# The list stays as short as the code: an entry whose caller no longer
# steps by path, and one without a reason, are refused.
tree="$work/stale"
cp -r "$clean" "$tree"
printf '%s\n' 'engine/run/Run.cpp:tRun::readSource   reads only' 'engine/run/Run.cpp:tRun::gone' \
    >> "$tree/scripts/file-steps.allowed"
set +e
out=$("$check" "$tree" 2>/dev/null)
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "stale entries gave exit code $rc: $out"
grep -qF 'scripts/file-steps.allowed:5: engine/run/Run.cpp:tRun::readSource: allowed, but calls no file step by path' \
    <<< "$out" || fail "the stale entry is not reported: $out"
grep -qF 'scripts/file-steps.allowed:6: write an entry as engine/FILE:FUNCTION and its reason' <<< "$out" ||
    fail "the entry without a reason is not reported: $out"
echo "file step check: clean tree passes, $n planted steps and the stale entries fail"
