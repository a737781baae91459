#!/bin/bash
# A stored profile shown in the profile pages and taken back, as the window
# does before a save, keeps its option record outside the columns that the
# window's change test ignores (next run, last run, database and computer).
set -u
fail() { echo "FAIL: $*" >&2; exit 1; }

# One byte a line, without the ignored columns.
kept_columns() {
    tr ' ' '\n' <<<"$1" | awk '!((NR>=1757&&NR<=1766)||(NR>=1737&&NR<=1752)||(NR>=1702&&NR<=1735)||
        (NR>=1249&&NR<=1253)||(NR>=1088&&NR<=1107)||(NR>=1026&&NR<=1030))'
}

# Profiles as the pages save them: dates of the time filter as whole days,
# the moved-files side and the versions folder set.
common=(LeftPath=/data/links RightPath=/data/rechts LeftToRight=1 IncludeSubfolders=1
    MinDate=43831 MaxDate=47848.99999 MovedFileMode=0 VersionsFolder=Older
    NextRun=73051.5 ScheduleStart=73051.5)
ini="$TALLOWMERE_HOME/Tallowmere.ini"
for store in "--ini $ini" "--registry"; do
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save $store Einfach "${common[@]}" || fail "save Einfach into $store"
    # shellcheck disable=SC2086
    "$TMXPROBE" profile save $store 'Täglich = Backup' "${common[@]}" 'FileMasks=*.txt;*.doc' \
        'ExcludeMasks=*.tmp' Scheduled=1 RepeatSchedule=1 RepeatDays=1 SimplifiedScheduling=1 Weekdays=31 \
        RightToLeft=1 DetectMoved=1 SmartTracking=1 SmartTrackingCopy1=1 SmartTrackingCopy2=1 MovedFileMode=2 \
        BothChangedMode=3 DeletionMode=2 MoveDeletedFiles=1 DeletedFilesFolderLeft=/data/geloescht \
        DeletedFilesFolderRight=/data/geloescht-r 'ExecuteBefore=echo vorher' FilterSizes=1 MaxSize=1048576 \
        KeepMultipleVersions=1 MaxVersions=3 UseVersionsFolder=1 ObeySpeedLimit=1 SpeedLimit=2.5 \
        EncryptionMethod=2 EncryptionPassword=satz UseZipPackages=1 ZipNameWithProfile=1 FilesPerPackage=500 \
        SecurityFlags=211 SecurityOptions=45 ShareFlags=11 TargetDomain=ZIEL EmailRecipients=a@b.de \
        WarnDeletingFilesLimit=-25 VolumeShadowing=2 RightVolumeLabel=BACKUP1 ||
        fail "save Täglich into $store"
    for name in Einfach 'Täglich = Backup'; do
        # shellcheck disable=SC2086
        stored=$("$TMXPROBE" profile record $store "$name") || fail "record of $name"
        # shellcheck disable=SC2086
        taken=$("$TMXPROBE" pages roundtrip $store "$name") || fail "roundtrip of $name from $store"
        [ "$(wc -w <<<"$taken")" = 2046 ] || fail "$name: the taken record is not 2046 bytes"
        diff <(kept_columns "$stored") <(kept_columns "$taken") >"$TALLOWMERE_HOME/diff" ||
            fail "$store $name: the record changed: $(head -5 "$TALLOWMERE_HOME/diff")"
    done
    # shellcheck disable=SC2086
    if "$TMXPROBE" pages roundtrip $store Fehlt 2>/dev/null; then fail "a missing profile went round"; fi
done
echo ok
