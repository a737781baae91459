#!/usr/bin/env bash
# The check of file steps itself, on a copy of our tree: the copy passes,
# and each way of reaching a file by path, planted in a file of engine/, is
# refused by scripts/check-layers (the sources), by the compiler (the
# poisoned names of engine/FileStepsPoison.h) or by
# scripts/check-file-steps --objects on the planted file's object, built
# alone with the engine's flags. No function of engine/ is let through: a
# path call added to one that does held steps is refused as any other.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tree_check.bash" check-file-steps
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
layers="$root/scripts/check-layers"

tree="$work/tree"
mkdir -p "$tree"
tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$tree" -xf -

# The engine's compile command (from the build's compile_commands.json, or
# the build folder of the programs under test); without a build, the same
# flags by hand.
build=${TMX_BUILD_DIR:-}
if [ -z "$build" ] && [ -n "${TMXPROBE:-}" ]; then
    build=$(dirname "$TMXPROBE")
    while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
fi
compiler=()
if [ -n "$build" ] && [ -f "$build/compile_commands.json" ]; then
    mapfile -d '' compiler < <(python3 - "$build/compile_commands.json" <<'EOF'
import json, shlex, sys
for e in json.load(open(sys.argv[1])):
    if e["file"].endswith("/engine/run/SyncProfileRunVersions.cpp"):
        args = shlex.split(e["command"])
        out = []
        skip = False
        for a in args:
            if skip:
                skip = False
                continue
            if a in ("-o", "-c"):
                skip = True
                continue
            out.append(a)
        sys.stdout.write("\0".join(out) + "\0")
        break
EOF
    )
    [ ${#compiler[@]} -gt 0 ] || fail "no engine/run file in $build/compile_commands.json"
else
    # shellcheck disable=SC2207
    compiler=(c++ -std=c++20 -fPIC -g -O0 -I"$root" $(pkg-config --cflags Qt6Core Qt6Network libzip)
        -ffunction-sections -include "$root/engine/FileStepsPoison.h")
fi
printf '%s\n' "${compiler[@]}" | grep -qx -- -ffunction-sections || fail "the engine is not built with -ffunction-sections"
printf '%s\n' "${compiler[@]}" | grep -q 'FileStepsPoison.h' || fail "the engine is not built with the poison header"
# compile SOURCE OBJECT: the object of one file, alone; its messages in OBJECT.log.
compile() {
    mkdir -p "$(dirname "$2")"
    (cd "${build:-$root}" && "${compiler[@]}" -w -o "$2" -c "$1") > "$2.log" 2>&1 && [ -f "$2" ]
}

out=$("$layers" "$tree" 2>&1) || fail "the copy of the tree fails: $out"

# stages that must refuse it (layers, compiler, objects) | file-scope text | function body | what the report says
# \n in the texts is a line break; A~B says A in the sources, B in the others.
cases=(
    'layers,objects||    platform::deleteFile(Path);|platform::deleteFile'
    'layers,objects||    platform::moveFile(Path, Other, 0);|platform::moveFile'
    'layers,objects||    platform:: deleteFile(Path);|platform::deleteFile'
    'layers,objects||    platform::\n        deleteFile(Path);|platform::deleteFile'
    'layers,objects|#include <cstdio>|    ::rename(Path.toUtf8().constData(), Other.toUtf8().constData());|rename'
    'layers,compiler||    ::unlink(Path.toUtf8().constData());|unlink'
    'layers,compiler||    ::unlinkat(AT_FDCWD, Path.toUtf8().constData(), 0);|unlinkat'
    'layers,compiler||    ::chmod(Path.toUtf8().constData(), 0644);|chmod'
    'layers,objects||    ::open(Path.toUtf8().constData(), O_WRONLY bitor O_CREAT, 0600);|open'
    'layers,objects||    ::open(Path.toUtf8().constData(), O_RDONLY);|open'
    'layers,compiler|#include <cstdio>|    std::fopen(Path.toUtf8().constData(), "w");|fopen'
    'layers,compiler|#include <cstdio>|    std::fopen(Path.toUtf8().constData(), "r");|fopen'
    'layers,objects|#include <cstdio>|    std::remove(Path.toUtf8().constData());|remove'
    'layers,objects|#include <cstdio>|    std::rename(Path.toUtf8().constData(), Other.toUtf8().constData());|rename'
    'layers,compiler||    unlink(Path.toUtf8().constData());|unlink'
    'layers,objects||    remove(Path.toUtf8().constData());|remove'
    'layers,objects|#include <filesystem>|    std::filesystem::remove(Path.toStdString());|std::filesystem'
    'layers,compiler|#include <fstream>|    std::ifstream in(Path.toStdString());|ifstream'
    'layers,objects|#include <QFile>|    QFile::remove(Path);|QFile'
    'layers,objects|#include <QFile>|    QFile::rename(Path, Other);|QFile'
    'layers,objects|#include <QFile>|    QFile f(Path);\n    f.open(QIODevice::WriteOnly);|QFile'
    'layers,objects|#include <QFile>|    QFile f(Path);\n    f.open(QIODevice::ReadOnly);|QFile'
    'layers,compiler|#include <QDir>|    QDir().rmdir(Path);|QDir~rmdir'
    'layers,objects|#include <QSaveFile>|    QSaveFile f(Path);|QSaveFile'
    'layers,objects|#include <zip.h>|    int err = 0;\n    zip_open(Path.toUtf8().constData(), ZIP_CREATE, &err);|zip_open'
    'layers,objects|#include <zip.h>|    zip_source_file(nullptr, Path.toUtf8().constData(), 0, -1);|zip_source_file'
    'layers,objects||    platform::FileInfo info;\n    platform::statPath(Path, info);|platform::statPath'
    'layers,objects||    platform::OpenOptions o;\n    platform::OpenOptions* w = &o;\n    w->access = platform::Access::Write;\n    platform::openFile(Path, *w);|platform::openFile'
    'layers,objects||    platform::openFile(Path, platform::OpenOptions{});|platform::openFile'
    'layers,objects|#include "base/KrutilsFiles.h"|    FileTime64 t = 0;\n    Krutils::GetFileSizeAndTime(Path, t);|Krutils::GetFileSizeAndTime'
    'layers,objects|#include "base/KrFileSecurity.h"|    KrFileSecurity::KrFileSecurityObject sec;\n    KrFileSecurity::ReadSecurity(sec, Path);|KrFileSecurity::ReadSecurity'
    'layers,objects|#include "base/WinFile64.h"|    auto Src = WinFile64::NewWinFile();\n    Src->FileName = Path;\n    Src->GetStat(false);|GetStat~WinFile64::NewWinFile'
    'layers|#include "base/KrFile.h"\nvoid given(KrFile::tKrFile* Src, const QString& Path) {\n    Src->FileName = Path;\n    Src->OpenRead(false);\n}|    (void)Path;|OpenRead'
    'layers,objects||    bool (*step)(const QString&) = &platform::deleteFile;\n    step(Path);|platform::deleteFile'
    'layers,objects|#include "base/SysUtilsW.h"|    if (SysUtilsW::FileExistsW(Path)) return;|SysUtilsW::FileExistsW'
    'layers,objects|#include "base/SysUtilsW.h"|    if (SysUtilsW::DirectoryExistsW(Path)) return;|SysUtilsW::DirectoryExistsW'
    'layers,objects|#include "base/KrutilsFiles.h"|    if (Krutils::DirectoryExistsW(Path)) return;|Krutils::DirectoryExistsW'
    'layers,objects|#include "base/KrutilsFiles.h"|    if (Krutils::CanOpenForReading(Path)) return;|Krutils::CanOpenForReading'
    'layers,objects|#include "profile/SyncFileStuffHelpers.h"|    if (SyncFileStuff::FolderExists(Path)) return;|SyncFileStuff::FolderExists'
    'layers,objects|#include "profile/SyncFileStuffHelpers.h"|    if (SyncFileStuff::FolderExistsW(Path)) return;|SyncFileStuff::FolderExistsW'
    'objects|#define STEP(Space, Name) Space::Name|    STEP(platform, deleteFile)(Path);|platform::deleteFile'
    'layers||    SysUtilsW::DeleteFileW(Path);|calls SysUtilsW::DeleteFileW()'
    'layers||    if (!::SysUtilsW::RenameFileW(Path, Other)) return;|calls SysUtilsW::RenameFileW()'
    'layers||    Krutils::MoveFileWithRetry(Path, Other, false);|calls Krutils::MoveFileWithRetry()'
    'layers||    WqFileOp::DeleteToRecycleBin(Path);|calls WqFileOp::DeleteToRecycleBin()'
    'layers||    platform::deleteItem(Path, true);|calls platform::deleteItem()'
    'layers||    platform::setFileTimes(Path, 0, 0, Time);|calls platform::setFileTimes()'
    'layers||    SyncFileStuff::ForceFolders(Path, created);|calls SyncFileStuff::ForceFolders()'
    'layers||    CopyTemporary::Reserve(Path, temp);|calls CopyTemporary::Reserve()'
    'layers||    platform::openFile(Path, exclusive(platform::Disposition::OpenExisting));|opens by path (platform::openFile())'
    'layers||    f.openFile(Path, platform::FileDevice::Mode::Read);|opens by path (.openFile() of a file device)'
    'layers||    HandleFile::OpenByMode(Path, 0x40);|opens by path (HandleFile::OpenByMode())'
    'layers||    platform::ReplacementFile out;|uses platform::ReplacementFile'
    'layers||    Dst->Delete();|calls .Delete() of a file object'
    'layers||    File.OpenReadWrite();|calls .OpenReadWrite() of a file object'
    'layers|using namespace platform;|    (void)Path;|using namespace platform hides the file functions'
    'layers|namespace fs = SysUtilsW;|    (void)Path;|namespace fs = SysUtilsW hides the file functions'
    'layers|using Krutils::MoveFileLong;|    (void)Path;|using Krutils::MoveFileLong hides the file functions'
)
# Each case in a file of its own, engine/run/PlantedN.cpp in function
# plantedN; for the objects, all their cases in one more file too (a
# function stays apart in its object), built once.
n=0
objectSource="$work/planted/engine/run/PlantedAll.cpp"
mkdir -p "$(dirname "$objectSource")"
: > "$objectSource"
poisonCases=()
for c in "${cases[@]}"; do
    IFS='|' read -r stages top body want <<< "$c"
    n=$((n + 1))
    text=$(printf '%b' "${top:+$top\n}void planted$n(const QString& Path, const QString& Other) {\n$body\n}")
    printf '%s\n' '#include "platform/Fs.h"' '#include <QString>' "$text" > "$tree/engine/run/Planted$n.cpp"
    case $stages in
    *compiler*) poisonCases+=("$n") ;;
    *objects*)
        [ -s "$objectSource" ] || printf '%s\n' '#include "platform/Fs.h"' '#include <QString>' > "$objectSource"
        printf '%s\n' "$text" >> "$objectSource"
        ;;
    esac
done

# A new call inside a function that does held steps, and a definition
# indented right after it, in a copy of the file that holds it.
held=engine/run/SyncProfileRunHeldReads.cpp
signature='^platform::HeldName tSyncProfileRun::HeldNameOf\(const QString& Base, const QString& Folder, const QString& Path\) \{$'
grep -qE "$signature" "$tree/$held" || fail "$held: HeldNameOf() is not where this check expects it"
awk -v signature="$signature" '
$0 ~ signature { print; print "    platform::deleteFile(Path + QStringLiteral(\".old\"));"; inHeld = 1; next }
inHeld && /^\}$/ { print; print "    bool sneak(const QString& Path) { return platform::deleteFile(Path); }"; inHeld = 0; next }
{ print }' "$root/$held" > "$tree/$held"

# The sources: every planted case that the layer check must refuse.
set +e
out=$("$layers" "$tree" 2>/dev/null)
set -e
for ((i = 1; i <= n; i++)); do
    IFS='|' read -r stages top body want <<< "${cases[i - 1]}"
    case $stages in *layers*) ;; *) continue ;; esac
    want=${want%%~*}
    grep -F -- "engine/run/Planted$i.cpp:" <<< "$out" | grep -qF -- "$want" ||
        fail "case $i ($body) is not refused by the layer check with \"$want\": $(grep -F "Planted$i.cpp:" <<< "$out")"
done
grep -F "$held:" <<< "$out" | grep -qF "tSyncProfileRun::HeldNameOf: calls platform::deleteFile()" ||
    fail "the new call in a function of held steps is not refused by the layer check: $out"

# The compiler and the objects: each poisoned case alone, the others in one
# file, and the copy of the file of held steps, four at a time.
objects="$work/objects"
compile "$objectSource" "$objects/engine/run/PlantedAll.cpp.o" &
planted=$!
compile "$tree/$held" "$objects/$held.o" &
heldBuild=$!
running=()
for i in "${poisonCases[@]}"; do
    compile "$tree/engine/run/Planted$i.cpp" "$objects/poisoned/Planted$i.cpp.o" &
    running+=($!)
    if [ ${#running[@]} -ge 2 ]; then wait "${running[0]}" || true; running=("${running[@]:1}"); fi
done
for p in "${running[@]}"; do wait "$p" || true; done
wait "$heldBuild" || fail "the copy of $held does not compile: $(cat "$objects/$held.o.log")"
wait "$planted" || fail "the planted cases do not compile: $(cat "$objects/engine/run/PlantedAll.cpp.o.log")"
set +e
out=$("$check" --objects "$objects" "$tree" 2>/dev/null)
set -e
for ((i = 1; i <= n; i++)); do
    IFS='|' read -r stages top body want <<< "${cases[i - 1]}"
    want=${want#*~}
    case $stages in
    *compiler*)
        log="$objects/poisoned/Planted$i.cpp.o.log"
        [ ! -f "$objects/poisoned/Planted$i.cpp.o" ] || fail "case $i ($body) compiles"
        grep -qF "attempt to use poisoned \"$want\"" "$log" || fail "case $i ($body) fails otherwise: $(cat "$log")"
        ;;
    *objects*)
        grep -E -- "^engine/run/PlantedAll.cpp: planted$i: reaches " <<< "$out" | grep -qF -- "$want" ||
            fail "case $i ($body) is not refused in its object with \"$want\": $(grep -F "planted$i:" <<< "$out")"
        ;;
    esac
done
grep -qF "$held: tSyncProfileRun::HeldNameOf: reaches platform::deleteFile (platform::deleteFile(QString const&)): a file reached by path" \
    <<< "$out" || fail "the new call in a function of held steps is not refused in its object: $out"
grep -qF "$held: sneak: reaches platform::deleteFile (platform::deleteFile(QString const&)): a file reached by path" \
    <<< "$out" || fail "the indented definition is not refused: $out"
[ "$(grep -c "^$held: " <<< "$out")" -eq 2 ] ||
    fail "the rest of $held is refused too: $(grep -F "$held" <<< "$out")"
echo "file step check: the tree passes, ${#cases[@]} planted ways and 2 in a function of held steps fail"
